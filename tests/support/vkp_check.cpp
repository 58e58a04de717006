// The VKP check, written from the file format alone.
#include "support/vkp_check.h"

namespace testing_support {
namespace {

// Walks the text line by line at each CR LF, skips comments, and hands the other lines to a check
// of address and bytes; the first problem found ends the walk and is returned with its line
// number. An empty string means no problem at both levels. The digit test accepts empty text, so
// its callers check lengths themselves.
bool isUpperHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Empty when `line` is a patch line, else why not.
std::string patchLineProblem(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return "no \": \"";
  const std::string_view address = line.substr(0, colon);
  if (address.empty() || address.size() > 8 || !isUpperHex(address)) return "bad address";
  // A lone "0" passes, "0A" does not.
  if (address.size() > 1 && address[0] == '0') return "address with a leading zero";
  const std::string_view bytes = line.substr(colon + 2);
  const std::size_t space = bytes.find(' ');
  if (space == std::string_view::npos) return "no space between old and new bytes";
  const std::string_view oldHex = bytes.substr(0, space);
  const std::string_view newHex = bytes.substr(space + 1);
  if (!isUpperHex(oldHex) || !isUpperHex(newHex)) return "bytes that are not upper-case hex";
  if (oldHex.size() != newHex.size()) return "old and new bytes differ in number";
  // The lengths are equal by now, so testing the old bytes covers the new ones.
  if (oldHex.empty() || oldHex.size() % 2 != 0 || oldHex.size() > 32) return "not 1 to 16 whole bytes";
  return {};
}

}  // namespace

std::string vkpProblem(std::string_view text) {
  if (text.empty()) return "empty file";
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    const std::size_t end = text.find("\r\n", start);
    const std::string where = "line " + std::to_string(number) + ": ";
    if (end == std::string_view::npos) return where + "no CR LF at its end";
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;
    if (line.find_first_of("\r\n") != std::string_view::npos) return where + "a bare CR or LF";
    // This has to come before the comment skip, because a directive starts with ';' too and would
    // be passed over.
    if (line.starts_with(";pAtChFiLe=") && number != 1) return where + "directive after the first line";
    if (line.starts_with(";")) continue;
    if (const std::string problem = patchLineProblem(line); !problem.empty()) {
      return where + problem + ": " + std::string(line);
    }
  }
  return {};
}

}  // namespace testing_support
