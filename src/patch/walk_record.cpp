// Recording the walk as it goes.
#include "patch/walk_record.h"

#include <algorithm>

namespace brenvik {

// Records written parts as openings, address spans and ranges of fill bytes, joining neighbours as
// they arrive. For each part, record first extends or starts a span, then passes its fill bytes to
// addFill in address order, which lets adjoining ranges merge. A range grows only while reason,
// firmware and address all continue the last one; an empty range is dropped.
void WalkRecorder::addFill(std::uint32_t first, std::uint64_t count, FillReason reason, SourceIndex firmware) {
  if (count == 0) return;
  // With the firmware set to one value, adjoining NoBlock ranges merge even across firmware files.
  if (reason == FillReason::NoBlock) firmware = 0;
  auto& fills = record_->fills;
  if (!fills.empty()) {
    FillRange& last = fills.back();
    if (last.reason == reason && last.firmware == firmware &&
        std::uint64_t{last.first} + last.count == first) {
      last.count += count;
      return;
    }
  }
  fills.push_back({first, count, reason, firmware});
}

void WalkRecorder::record(const WhereWritten& where, std::span<const LinePart> bytes, std::size_t taken) {
  if (taken == 0) return;
  if (where.opening != lastOpening_) {
    record_->openings.push_back({where.patchFile, where.firmware});
    lastOpening_ = where.opening;
  }
  const std::size_t segment = where.segment;
  const SourceIndex firmware = where.firmware;
  const std::size_t openingIndex = record_->openings.size() - 1;
  auto& spans = record_->spans;
  for (const LinePart& all : bytes) {
    if (taken == 0) break;
    // Only a batch is ever cut short, and its bytes are all read or all fill.
    const std::size_t count = std::min(all.count, taken);
    const std::size_t read = std::min(all.read, count);
    const std::size_t held = std::min(all.held, count);
    taken -= count;
    const auto last = static_cast<std::uint32_t>(all.first + (count - 1));
    if (!spans.empty() && spans.back().opening == openingIndex && spans.back().segment == segment &&
        spans.back().last != 0xFFFFFFFFu && spans.back().last + 1 == all.first) {
      spans.back().last = last;
    } else {
      spans.push_back({openingIndex, segment, all.first, last, 0, 0, {}});
    }
    spans.back().read += read;
    spans.back().fill += count - read;
    // With first 100, count 6, held 4 and bits 2 and 3 set, addresses 102 and 103 become one
    // PastFileEnd range and 104 and 105 a NoBlock range.
    for (std::size_t i = 0; all.pastFileEnd != 0 && i < held; ++i) {
      if ((all.pastFileEnd >> i) & 1u) addFill(all.first + static_cast<std::uint32_t>(i), 1, FillReason::PastFileEnd, firmware);
    }
    addFill(all.first + static_cast<std::uint32_t>(held), count - held, FillReason::NoBlock, firmware);
  }
}

}  // namespace brenvik
