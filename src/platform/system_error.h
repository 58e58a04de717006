// Why the system refused something, as every part of the platform layer
// tells it.
#pragma once

#include <string>

namespace platform {

// Why the system did not open (or write) a file.
struct SystemError {
  enum class Kind {
    NotFound,      // no such file, or a directory on the way is missing
    IsDirectory,   // a directory, where a file was wanted
    AccessDenied,  // no permission
    StreamTooLong, // a stream (a pipe, a device) that gives more than
                   // kLargestStream bytes: it is read into memory, and no
                   // further than that
    StreamsTooLong,// a stream that would take the bytes kept from all
                   // streams past kLargestStreams
    Other,         // any other reason; `code` tells it
  };
  Kind kind = Kind::Other;
  int code = 0;  // the system's own number for it (errno), 0 when none
  std::string message = {};  // the system's own words for it, taken when it happened; may be empty
};

}  // namespace platform
