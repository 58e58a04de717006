// Reading the header file and turning it into comment lines.
#include "patch/patch_header.h"

#include <algorithm>

#include "platform/file_bytes.h"

namespace brenvik {

HeaderRead readHeaderFile(const platform::NativeString& path) {
  HeaderRead header;
  platform::FileBytes file;
  // Of a stream, no more than tells a file too large is read.
  if (const auto opened = file.openWhole(path, {.readAtMost = kMaxHeaderBytes + 1, .magic = {}}); !opened) {
    header.kind = HeaderRead::Kind::CannotOpen;
    header.system = opened.refusal();
    return header;
  }
  // Read as far as the file goes, one byte more than allowed at most: that
  // byte tells a file that is too large.
  std::string text;
  for (std::uint64_t at = 0; text.size() <= kMaxHeaderBytes;) {
    const auto bytes = file.from(at);
    if (bytes.empty()) break;
    const std::size_t taken = std::min(bytes.size(), kMaxHeaderBytes + 1 - text.size());
    text.append(reinterpret_cast<const char*>(bytes.data()), taken);
    at += taken;
  }
  if (text.size() > kMaxHeaderBytes) {
    header.kind = HeaderRead::Kind::TooLarge;
    return header;
  }
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    header.kind = HeaderRead::Kind::NulByte;
    header.offset = nul;
    return header;
  }
  header.text = std::move(text);
  return header;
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
