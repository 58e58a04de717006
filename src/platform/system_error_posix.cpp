// The system's reason on POSIX systems: errno.
#include <cerrno>

#include "platform/internal.h"

#ifdef __EMSCRIPTEN__
// npm/native/node_system.js.
extern "C" int brenvik_host_error_number(int errorNumber);
#endif

namespace platform {

SystemError lastSystemError() { return systemErrorFrom(errno); }

#ifdef __EMSCRIPTEN__
int reportedErrorNumber(int errorNumber) { return brenvik_host_error_number(errorNumber); }
#else
int reportedErrorNumber(int errorNumber) { return errorNumber; }
#endif

}  // namespace platform
