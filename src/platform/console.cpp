// The console: what is the same on every system.
#include "platform/internal.h"

namespace platform {
namespace {
bool consoleFailed = false;
}  // namespace

void noteConsoleWriteFailure() { consoleFailed = true; }
bool consoleWriteFailed() { return consoleFailed; }

}  // namespace platform
