// The comment lines before a patch line, one for each name that starts in it.
#include "patch/line_names.h"

#include <algorithm>
#include <array>

#include "patch/vkp_line.h"

namespace brenvik {
namespace {

// Writes a comment line for each name that starts in a patch line, adding the name's address when
// it is not the line's own. The cursor carries the position in the sorted names from line to line,
// and a line below the last one sets it anew by binary search.
void appendComment(const NamedAddress& named, std::uint32_t lineAddress, std::string& out) {
  out += "; ";
  for (const char c : named.name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out.append(&kHexPairs[2 * std::size_t{byte}], 2);
    } else {
      out += c;
    }
  }
  if (named.address != lineAddress) {
    std::array<char, 8> digits{};
    out += " at ";
    out.append(digits.data(), putAddressDigits(digits.data(), named.address));
  }
  out += kLineEnd;
}

}  // namespace

void appendLineNames(std::span<const NamedAddress> names, LineNamesCursor& cursor, std::uint32_t address,
                     std::size_t count, std::string& out) {
  const auto below = [](const NamedAddress& named, std::uint32_t a) { return named.address < a; };
  if (address < cursor.lineAddress) {
    const auto at = std::lower_bound(names.begin(), names.end(), address, below);
    cursor.next = static_cast<std::size_t>(at - names.begin());
  } else {
    while (cursor.next < names.size() && names[cursor.next].address < address) ++cursor.next;
  }
  cursor.lineAddress = address;

  const std::uint64_t end = std::uint64_t{address} + count;
  // The index is a copy, so the cursor stays at this line's first name and an overlapping next
  // line still finds its names.
  for (std::size_t i = cursor.next; i < names.size() && names[i].address < end; ++i) {
    appendComment(names[i], address, out);
  }
  // The addresses past 0xFFFFFFFF, from 0 on: the lowest names.
  constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
  if (end > kAddressSpace) {
    // A line of 16 at 0xFFFFFFF8 ends at 2^32 + 8, so names below 8 follow. The cap at address
    // keeps a huge count from writing a name twice.
    const std::uint64_t wrappedEnd = std::min<std::uint64_t>(end - kAddressSpace, address);
    for (std::size_t i = 0; i < names.size() && names[i].address < wrappedEnd; ++i) {
      appendComment(names[i], address, out);
    }
  }
}

}  // namespace brenvik
