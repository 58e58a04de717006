// The system's reason on Windows: GetLastError, in the system's own words.
#include "platform/system_win32.h"

#include "platform/internal.h"

namespace platform {

int reportedErrorNumber(int errorNumber) { return errorNumber; }

SystemError lastSystemError() {
  const DWORD error = GetLastError();
  SystemError found{SystemError::Kind::Other, static_cast<int>(error), {}};
  // The system's own words, without the line end and full stop it adds.
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' ||
                        text[length - 1] == ' ')) {
    --length;
  }
  found.message.assign(text, length);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      found.kind = SystemError::Kind::NotFound;
      break;
    case ERROR_ACCESS_DENIED:
      found.kind = SystemError::Kind::AccessDenied;
      break;
    default:
      break;
  }
  return found;
}

}  // namespace platform
