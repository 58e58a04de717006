// The test seams (test_seams.h), and how the parts read them (internal.h).
// Compiled only into the platform library built for the test programs.
#include "platform/test_seams.h"

#include "platform/internal.h"

#if !defined(BRENVIK_TEST_SEAMS)
#error "test_seams.cpp belongs to the platform library built with BRENVIK_TEST_SEAMS"
#endif

namespace platform {
namespace {

bool mapping = true;
std::size_t streamBound = kLargestStream;
std::size_t streamsBound = kLargestStreams;

OutputFaultHook& outputFaultHook() {
  static OutputFaultHook hook;
  return hook;
}

}  // namespace

void setMappingEnabled(bool enabled) { mapping = enabled; }
bool mappingEnabled() { return mapping; }

void setStreamBound(std::size_t bound) { streamBound = bound; }
void setStreamsBound(std::size_t bound) { streamsBound = bound; }
std::size_t largestStream() { return streamBound; }
std::size_t largestStreams() { return streamsBound; }

void setOutputFaultHook(OutputFaultHook hook) { outputFaultHook() = std::move(hook); }

bool outputStepFails(OutputStep step) {
  const OutputFaultHook& hook = outputFaultHook();
  return hook && hook(step);
}

}  // namespace platform
