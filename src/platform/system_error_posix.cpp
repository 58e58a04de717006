// The system's reason on POSIX systems: errno.
#include <cerrno>

#include "platform/internal.h"

namespace platform {

SystemError lastSystemError() { return systemErrorFrom(errno); }

}  // namespace platform
