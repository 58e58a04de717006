// The streams the process has read whole, kept by path and identity, so
// that opening the same pipe or FIFO again gives its bytes again.
#include <vector>

#include "platform/file_bytes_internal.h"
#include "platform/paths.h"

namespace platform {
namespace {

struct KeptStream {
  NativeString path;
  FileIdentity identity;
  std::shared_ptr<const StreamBuffer> buffer;
};

std::vector<KeptStream>& keptStreams() {
  static std::vector<KeptStream> kept;
  return kept;
}

std::size_t streamsKept = 0;  // bytes of the streams kept so far

}  // namespace

std::shared_ptr<const StreamBuffer> keptStream(const NativeString& path) {
  const auto identity = streamIdentity(path);
  if (!identity) return nullptr;
  for (const KeptStream& kept : keptStreams()) {
    if (kept.path == path && kept.identity == *identity) return kept.buffer;
  }
  return nullptr;
}

void keepStream(const NativeString& path, const std::shared_ptr<const StreamBuffer>& buffer) {
  if (const auto identity = streamIdentity(path)) keptStreams().push_back({path, *identity, buffer});
  streamsKept += buffer->size;
}

std::size_t keptStreamBytes() { return streamsKept; }

}  // namespace platform
