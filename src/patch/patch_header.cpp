// Reading the header file and turning it into comment lines.
#include "patch/patch_header.h"

#include <algorithm>

namespace brenvik {

std::optional<std::string> readHeaderFile(const platform::NativeString& path) {
  // A directory opens for reading on some systems and then reads as empty.
  if (platform::isDirectory(path)) return std::nullopt;
  platform::InputFile file;
  if (!file.open(path)) return std::nullopt;
  // One byte more than allowed tells a file that is too large.
  std::string text(kMaxHeaderBytes + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const std::size_t got = file.read(text.data() + length, text.size() - length);
    if (got == 0) break;
    length += got;
  }
  if (length > kMaxHeaderBytes) return std::nullopt;
  text.resize(length);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return text;
}

std::string formatHeaderComments(std::string_view text) {
  std::string comments;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (line.empty()) {
      comments += ";";
    } else {
      if (line.front() != ';') comments += "; ";
      comments += line;
    }
    comments += "\r\n";
    start = end;
    if (start < text.size()) {
      // CR LF is one line end; a lone CR or LF is one too.
      const bool crLf = text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n';
      start += crLf ? 2 : 1;
    }
  }
  return comments;
}

}  // namespace brenvik
