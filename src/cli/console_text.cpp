// The map of --map.
#include "cli/console_text.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "cli/display.h"
#include "patch/vkp_line.h"
#include "platform/console.h"

namespace brenvik {

using platform::NativeString;

// Renders the spans of a recorded walk as text, one line for each in the order recorded. A span
// holds only the index of its opening, and the opening gives the patch file's name and the index
// of the firmware file. Both indexes go through at(), so one out of range throws instead of
// reading past the end.
NativeString mapText(const RunOutcome& outcome) {
  NativeString text;
  // Characters are pushed one at a time: GCC 12 warns falsely (-Wrestrict)
  // on short string literals assigned or appended here.
  const auto put = [&text](std::string_view ascii) {
    for (const char c : ascii) text.push_back(static_cast<platform::NativeChar>(c));
  };
  const auto putAddress = [&put](std::uint32_t address) {
    // Eight characters hold any 32-bit address, FFFFFFFF being the longest. The returned end
    // pointer gives the length, as nothing here relies on a terminator.
    std::array<char, 8> digits{};
    put({digits.data(), static_cast<std::size_t>(putAddressDigits(digits.data(), address) - digits.data())});
  };
  const auto putDecimal = [&put](std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room.
    std::array<char, 20> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  };
  const WalkRecord& record = outcome.walk.record;
  for (std::size_t i = 0; i < record.spans.size(); ++i) {
    const PatchSpan& span = record.spans[i];
    const PatchOpening& opening = record.openings.at(span.opening);
    text += escapeControls(opening.patchFile);
    put(" ");
    putAddress(span.first);
    put("-");
    putAddress(span.last);
    put(" ");
    // Both ends belong to the span, so 10 to 1F is 16 bytes. Widening before the subtraction lets
    // 0 to FFFFFFFF count as 4294967296 and not wrap to 0.
    const std::uint64_t count = std::uint64_t{span.last} - span.first + 1;
    putDecimal(count);
    put(count == 1 ? " byte, " : " bytes, ");
    putDecimal(span.read);
    put(" read, ");
    putDecimal(span.fill);
    put(" fill, ");
    text += escapeControls(outcome.firmwareFiles.at(opening.firmware));
    if (!span.name.empty()) {
      put(", ");
      text += escapeControls(platform::oemToWide(span.name));
    }
    put("\n");
  }
  return text;
}

}  // namespace brenvik
