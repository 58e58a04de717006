// The map of an invocation: recording spans and their console text.
#include "patch/patch_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "patch/vkp_line.h"

namespace brenvik {

// Joins the parts of lines that reached a patch file into spans of consecutive addresses, then
// turns the spans into console text. Parts come in the order written, and a changed opening number
// adds a file entry before any span refers to it. Spans keep an index into that list, which
// formatPatchMap looks up again for the names on each line.
void PatchMapRecorder::record(std::size_t opening, const platform::NativeString& patchFile,
                              const platform::NativeString& firmwareFile, std::size_t segment,
                              std::span<const LinePart> bytes, std::size_t taken) {
  if (taken == 0) return;
  if (opening != lastOpening_) {
    map_->files.push_back({patchFile, firmwareFile});
    lastOpening_ = opening;
  }
  const std::size_t file = map_->files.size() - 1;
  auto& spans = map_->spans;
  for (const LinePart& all : bytes) {
    if (taken == 0) break;
    // Only a batch is ever cut short, and its bytes are all read or all fill.
    const std::size_t count = std::min(all.count, taken);
    // A cut part keeps its kind: of 64 bytes all read with 40 taken, 40 count as read; with none
    // read, all 40 count as fill.
    const LinePart part{all.first, count, std::min(all.read, count)};
    taken -= count;
    const auto last = static_cast<std::uint32_t>(part.first + (part.count - 1));
    // The test for 0xFFFFFFFF must come before the addition, whose 32-bit sum would wrap to 0 and
    // join a part at address 0. A span ending at 100F grows with a part at 1010.
    if (!spans.empty() && spans.back().file == file && spans.back().segment == segment &&
        spans.back().last != 0xFFFFFFFFu && spans.back().last + 1 == part.first) {
      spans.back().last = last;
    } else {
      spans.push_back({file, segment, part.first, last, 0, 0});
    }
    spans.back().read += part.read;
    spans.back().fill += part.count - part.read;
  }
}

platform::NativeString formatPatchMap(const PatchMap& map) {
  platform::NativeString text;
  // Characters are pushed one at a time: GCC 12 warns falsely (-Wrestrict)
  // on short string literals assigned or appended here.
  const auto put = [&text](std::string_view ascii) {
    for (const char c : ascii) text.push_back(static_cast<platform::NativeChar>(c));
  };
  const auto putAddress = [&put](std::uint32_t address) {
    std::array<char, 8> digits{};
    put({digits.data(), static_cast<std::size_t>(putAddressDigits(digits.data(), address) - digits.data())});
  };
  const auto putDecimal = [&put](std::uint64_t value) {
    // Twenty digits hold the largest 64-bit value, so to_chars cannot run out of room and its
    // error code needs no check.
    std::array<char, 20> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  };
  for (const auto& span : map.spans) {
    const PatchMap::File& file = map.files.at(span.file);
    text += file.patchFile;
    put(" ");
    putAddress(span.first);
    put("-");
    putAddress(span.last);
    put(" ");
    // Widened before the subtraction, so that a span from 0 to FFFFFFFF counts 4294967296 bytes
    // and not 0.
    putDecimal(std::uint64_t{span.last} - span.first + 1);
    put(" bytes, ");
    putDecimal(span.read);
    put(" read, ");
    putDecimal(span.fill);
    put(" fill, ");
    text += file.firmwareFile;
    put("\n");
  }
  return text;
}

}  // namespace brenvik
