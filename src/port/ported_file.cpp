// Writing a ported patch file from the original's text.
#include "port/ported_file.h"

#include <map>
#include <vector>

namespace brenvik {
namespace {

// Walks the nibbles from the top one down. Unpadded text drops leading zeros but keeps the last
// digit, so 0x00001000 gives "1000" and 0 gives "0"; padded text has all eight digits.
std::string hexAddress(std::uint32_t address, bool padded) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const char digit = kDigits[(address >> shift) & 15];
    if (padded || !text.empty() || digit != '0' || shift == 0) text += digit;
  }
  return text;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The text lines of `text`, without their line ends (CR LF, LF or CR).
std::vector<std::string_view> textLines(std::string_view text) {
  // Lines must be split just as the reader counts them, since VkpWrite::line is looked up by
  // position here. CR LF is one end, so "a\r\n\r\nb" gives "a", "" and "b"; an end that closes the
  // text adds no empty line after it.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a "/*" on the line is still open at its end.
bool opensComment(std::string_view line) {
  const std::size_t open = line.rfind("/*");
  return open != std::string_view::npos && line.find("*/", open + 2) == std::string_view::npos;
}

}  // namespace

std::string portedFileText(std::string_view original, const VkpFile& patch, const PortedPatch& ported) {
  // A line maps to a list of indexes into `patch.writes`, which also index `ported.records`.
  std::map<std::uint32_t, std::vector<std::size_t>> writesOn;  // by text line
  for (std::size_t w = 0; w < patch.writes.size(); ++w) writesOn[patch.writes[w].line].push_back(w);
  const std::vector<std::string_view> lines = textLines(original);
  std::string text;
  bool inComment = false;  // inside a /* comment that a record's line opened
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (inComment) {
      text += "; ";
      text += line;
      text += "\r\n";
      inComment = line.find("*/") == std::string_view::npos;
      continue;
    }
    // `i` counts from 0, VkpWrite::line from 1.
    const auto on = writesOn.find(static_cast<std::uint32_t>(i + 1));
    if (on == writesOn.end()) {
      const std::string_view t = trimmed(line);
      const bool offset = t.size() >= 2 && (t[0] == '+' || t[0] == '-') && isHexDigit(t[1]);
      // The reader has already added the offset to each write's address; a live "+1000" line would
      // shift the written records a second time.
      if (offset) text += "; ";
      text += line;
      text += "\r\n";
      continue;
    }
    for (const std::size_t w : on->second) {
      // Throws when `ported` has fewer records than the patch has writes.
      const PortedRecord& record = ported.records.at(w);
      text += "; from " + hexAddress(record.from, true) + "\r\n";
      text += hexAddress(record.to.value_or(record.from), false) + ": " + hexBytes(record.oldBytes) + " " +
              hexBytes(record.newBytes) + "\r\n";
    }
    // The text lines the record goes on in.
    std::size_t last = i;
    while (last + 1 < lines.size() && !trimmed(lines[last]).empty() && trimmed(lines[last]).back() == '\\') ++last;
    inComment = opensComment(lines[last]);
    i = last;
  }
  return text;
}

}  // namespace brenvik
