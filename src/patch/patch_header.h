// The header text that --header puts at the top of every patch file: read
// from a text file once per run, turned into VKP comment lines once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_string.h"
#include "platform/system_error.h"

namespace brenvik {

// The largest header file taken, in bytes.
inline constexpr std::size_t kMaxHeaderBytes = 65536;

// The header file read, or why it was not taken.
struct [[nodiscard]] HeaderRead {
  enum class Kind {
    Read,
    CannotOpen,  // `system` tells why (a directory included)
    TooLarge,    // larger than kMaxHeaderBytes
    NulByte,     // holds a NUL byte, at `offset`
  };
  Kind kind = Kind::Read;
  std::string text;  // Read: the bytes exactly as they are (no re-encoding)
  platform::SystemError system;
  std::uint64_t offset = 0;

  bool read() const { return kind == Kind::Read; }
};

// Reads the header file at `path`: at most kMaxHeaderBytes + 1 bytes,
// whatever the file's size.
HeaderRead readHeaderFile(const platform::NativeString& path);

// Turns header text into VKP comment lines, each ending in CR LF. Lines end
// at LF, CR LF or a lone CR, so no bare CR or LF reaches a patch file; a
// last line without an end counts, and an end at the very end adds no empty
// line. A line that starts with ';' stays as it is, an empty line becomes
// ";", any other line gets "; " in front. Empty text gives no line.
std::string formatHeaderComments(std::string_view text);

}  // namespace brenvik
