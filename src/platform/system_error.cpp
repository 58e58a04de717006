// The reason an errno value gives: the same on every system.
#include <cerrno>
#include <cstring>

#include "platform/internal.h"

namespace platform {

SystemError systemErrorFrom(int errorNumber) {
  SystemError error{SystemError::Kind::Other, reportedErrorNumber(errorNumber), std::strerror(errorNumber)};
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      error.kind = SystemError::Kind::NotFound;
      break;
    case EISDIR:
      error.kind = SystemError::Kind::IsDirectory;
      break;
    case EACCES:
    case EPERM:
      error.kind = SystemError::Kind::AccessDenied;
      break;
    default:
      break;
  }
  return error;
}

}  // namespace platform
