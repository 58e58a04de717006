// Patch files against the firmware and against each other, in one pass
// over their writes in address order.
#include "check/patch_check.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "patch/address_resolver.h"
#include "patch/old_bytes.h"

namespace brenvik {
namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// A write's new bytes over addresses [first, end) that do not wrap: a
// write that runs past 0xFFFFFFFF is two of these, the second from 0 on.
struct Interval {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  const std::uint8_t* bytes = nullptr;  // the new byte at `first`
  std::uint32_t offset = 0;             // of `first` in the write's new bytes
  ConflictSide side;
};

bool before(const Interval& a, const Interval& b) {
  return std::tie(a.first, a.side.patch, a.side.write, a.offset) <
         std::tie(b.first, b.side.patch, b.side.write, b.offset);
}

void addIntervals(std::vector<Interval>& out, std::uint32_t address, std::span<const std::uint8_t> bytes,
                  ConflictSide side) {
  const std::uint64_t count = bytes.size();
  if (count == 0) return;
  const std::uint64_t upTo = std::min<std::uint64_t>(count, kAddressSpace - address);
  out.push_back({address, address + upTo, bytes.data(), 0, side});
  if (upTo < count) {
    out.push_back({0, count - upTo, bytes.data() + upTo, static_cast<std::uint32_t>(upTo), side});
  }
}

// The writes of every file as intervals, in address order.
std::vector<Interval> intervalsOf(std::span<const VkpFile* const> files) {
  std::vector<Interval> intervals;
  std::size_t writes = 0;
  for (const VkpFile* file : files) writes += file->writes.size();
  intervals.reserve(writes);
  for (std::size_t p = 0; p < files.size(); ++p) {
    const VkpFile& file = *files[p];
    for (std::size_t w = 0; w < file.writes.size(); ++w) {
      addIntervals(intervals, file.writes[w].address, file.newBytes(file.writes[w]),
                   {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(w)});
    }
  }
  std::sort(intervals.begin(), intervals.end(), before);
  return intervals;
}

// The bytes written so far, as disjoint pieces in address order, each of
// the write that first put bytes there. Intervals are offered in address
// order: each is compared with the pieces it overlaps, and may add the
// part of it past the last piece. An interval costs the pieces it overlaps
// (at most its bytes) and its bytes.
class Overlay {
 public:
  void compare(const Interval& in, std::vector<CheckConflict>& out) {
    while (low_ < pieces_.size() && pieces_[low_].end <= in.first) ++low_;
    for (std::size_t k = low_; k < pieces_.size() && pieces_[k].first < in.end; ++k) {
      const Interval& piece = pieces_[k];
      const std::uint64_t from = std::max(in.first, piece.first);
      const std::uint64_t to = std::min(in.end, piece.end);
      if (from >= to) continue;
      const std::uint8_t* mine = in.bytes + (from - in.first);
      const std::uint8_t* theirs = piece.bytes + (from - piece.first);
      const auto count = static_cast<std::size_t>(to - from);
      const auto differs = std::mismatch(mine, mine + count, theirs);
      if (differs.first == mine + count) continue;
      std::size_t last = count - 1;
      while (mine[last] == theirs[last]) --last;
      out.push_back({piece.side, in.side, static_cast<std::uint32_t>(from + static_cast<std::size_t>(differs.first - mine)),
                     static_cast<std::uint32_t>(from + last)});
    }
  }

  void extend(const Interval& in) {
    const std::uint64_t covered = pieces_.empty() ? 0 : pieces_.back().end;
    if (in.end <= covered) return;
    Interval piece = in;
    if (piece.first < covered) {
      piece.bytes += covered - piece.first;
      piece.offset += static_cast<std::uint32_t>(covered - piece.first);
      piece.first = covered;
    }
    pieces_.push_back(piece);
  }

  // Compares from the lowest address again.
  void rewind() { low_ = 0; }

 private:
  std::vector<Interval> pieces_;
  std::size_t low_ = 0;  // pieces below it end at or below the last interval's start
};

// Reads the firmware's bytes at phone addresses through the walk's
// resolver and old byte source: whether a block holds each, and what the
// file gives there.
class PhoneBytes {
 public:
  explicit PhoneBytes(const FirmwareBlockTable& blocks) : blocks_(blocks), resolver_(blocks), source_(0xFF) {}

  // Reads `count` bytes from `address` on (wrapping past 0xFFFFFFFF) into
  // `out`, and sets held[i] when a block holds byte i and its file gives
  // it (the others are left as the fill byte the source gives).
  void read(std::uint32_t address, std::size_t count, std::uint8_t* out, bool* held) {
    for (std::size_t done = 0; done < count;) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(done);  // wraps as addresses do
      const AddressRun& run = resolver_.addressRunAt(at);
      const std::size_t part = static_cast<std::size_t>(
          std::min<std::uint64_t>({std::uint64_t{count - done}, std::uint64_t{kMaxBytesPerLine}, std::uint64_t{run.last} - at + 1}));
      if (run.block != nullptr && !source_.isInCurrentFile(*run.block)) {
        // A file that cannot be opened again gives no byte: it holds none.
        static_cast<void>(source_.openFileOf(*run.block, blocks_.sourcePath(*run.block)));
      }
      const OldByteSource::Taken taken = source_.takePart(run, at, part, out + done);
      for (std::size_t i = 0; i < part; ++i) {
        held[done + i] = run.block != nullptr && i < taken.held && ((taken.pastFileEnd >> i) & 1u) == 0;
      }
      done += part;
    }
  }

 private:
  const FirmwareBlockTable& blocks_;
  AddressResolver resolver_;
  OldByteSource source_;
};

// What the firmware pass finds of one write, before its verdict.
struct WriteFindings {
  std::uint32_t outsideOffset = UINT32_MAX;  // the first byte no firmware file holds
  std::uint32_t oldOffset = UINT32_MAX;      // the first byte that differs from its old byte
  bool newDiffers = false;
};

void readWrites(std::span<const VkpFile* const> files, const std::vector<Interval>& intervals,
                const FirmwareBlockTable& blocks, std::vector<std::vector<WriteFindings>>& findings) {
  PhoneBytes reader(blocks);
  std::array<std::uint8_t, kMaxBytesPerLine> bytes{};
  std::array<bool, kMaxBytesPerLine> held{};
  for (const Interval& in : intervals) {
    const VkpFile& file = *files[in.side.patch];
    const VkpWrite& write = file.writes[in.side.write];
    const auto old = file.oldBytes(write);
    WriteFindings& found = findings[in.side.patch][in.side.write];
    for (std::uint64_t at = in.first; at < in.end;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBytesPerLine, in.end - at));
      reader.read(static_cast<std::uint32_t>(at), count, bytes.data(), held.data());
      const auto base = static_cast<std::uint32_t>(in.offset + (at - in.first));
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = base + static_cast<std::uint32_t>(i);
        if (!held[i]) {
          found.outsideOffset = std::min(found.outsideOffset, offset);
          continue;
        }
        if (bytes[i] != in.bytes[at - in.first + i]) found.newDiffers = true;
        if (offset < old.size() && bytes[i] != old[offset]) found.oldOffset = std::min(found.oldOffset, offset);
      }
      at += count;
    }
  }
}

// The verdict of a file read without error, against the firmware.
void judge(const VkpFile& file, const std::vector<WriteFindings>& findings, CheckedPatch& patch) {
  std::optional<std::size_t> outside, other, unknown;
  for (std::size_t w = 0; w < file.writes.size(); ++w) {
    const WriteFindings& found = findings[w];
    WriteInFirmware& in = patch.writes[w];
    const VkpWrite& write = file.writes[w];
    if (found.outsideOffset != UINT32_MAX) {
      in.outside = true;
      in.at = write.address + found.outsideOffset;
      if (!outside) outside = w;
      continue;
    }
    const bool oldKnown = write.old != VkpOld::None;
    in.fresh = !found.newDiffers;
    in.old = oldKnown && found.oldOffset == UINT32_MAX;
    in.other = oldKnown && !in.old && !in.fresh;
    if (in.other) {
      in.at = write.address + found.oldOffset;
      if (!other) other = w;
    }
    if (!oldKnown && !in.fresh && !unknown) unknown = w;
    if (in.old && !in.fresh && !patch.firstOld) patch.firstOld = w;
    if (in.fresh && !in.old && !patch.firstNew) patch.firstNew = w;
  }
  if (outside) {
    patch.verdict = CheckVerdict::OutsideFirmware;
    patch.firstProblem = outside;
  } else if (other) {
    patch.verdict = CheckVerdict::DoesNotFit;
    patch.firstProblem = other;
  } else if (unknown) {
    patch.verdict = CheckVerdict::OldBytesUnknown;
    patch.firstProblem = unknown;
  } else if (patch.firstOld && patch.firstNew) {
    patch.verdict = CheckVerdict::PartlyApplied;
  } else if (patch.firstOld) {
    patch.verdict = CheckVerdict::Applies;
  } else {
    patch.verdict = CheckVerdict::Applied;
  }
}

}  // namespace

std::string_view checkVerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Valid: return "valid";
    case CheckVerdict::Invalid: return "invalid";
    case CheckVerdict::Applies: return "applies";
    case CheckVerdict::Applied: return "applied";
    case CheckVerdict::PartlyApplied: return "partly applied";
    case CheckVerdict::DoesNotFit: return "does not fit";
    case CheckVerdict::OutsideFirmware: return "outside the firmware";
    case CheckVerdict::OldBytesUnknown: return "old bytes unknown";
  }
  return "";
}

PatchCheck checkPatches(std::span<const VkpFile* const> files, const FirmwareBlockTable* firmware) {
  PatchCheck check;
  const std::vector<Interval> intervals = intervalsOf(files);

  Overlay overlay;
  for (const Interval& in : intervals) {
    overlay.compare(in, check.conflicts);
    overlay.extend(in);
  }

  std::vector<std::vector<WriteFindings>> findings(files.size());
  if (firmware != nullptr) {
    for (std::size_t p = 0; p < files.size(); ++p) findings[p].resize(files[p]->writes.size());
    readWrites(files, intervals, *firmware, findings);
  }

  check.patches.resize(files.size());
  std::optional<PhoneBytes> reread;
  for (std::size_t p = 0; p < files.size(); ++p) {
    const VkpFile& file = *files[p];
    CheckedPatch& patch = check.patches[p];
    for (const VkpWrite& write : file.writes) patch.newBytes += write.newEnd - write.newBegin;
    if (firmware != nullptr) patch.writes.resize(file.writes.size());
    if (file.hasError()) {
      // What the firmware holds at its writes is still told; the verdict
      // is the error's.
      if (firmware != nullptr) judge(file, findings[p], patch);
      patch = {CheckVerdict::Invalid, patch.newBytes, std::move(patch.writes), {}, {}, {}, {}, {}};
      continue;
    }
    if (firmware == nullptr) {
      patch.verdict = CheckVerdict::Valid;
      continue;
    }
    judge(file, findings[p], patch);
    if (patch.verdict != CheckVerdict::DoesNotFit) continue;
    // What the write expects where it first differs, and what is there.
    const VkpWrite& write = file.writes[*patch.firstProblem];
    const std::uint32_t offset = patch.writes[*patch.firstProblem].at - write.address;
    const auto old = file.oldBytes(write);
    const std::size_t count =
        std::min<std::size_t>(kShownCheckBytes, (write.newEnd - write.newBegin) - std::size_t{offset});
    const auto shown = old.subspan(offset, count);
    patch.expected.assign(shown.begin(), shown.end());
    patch.found.resize(count);
    std::array<bool, kShownCheckBytes> held{};
    if (!reread) reread.emplace(*firmware);
    reread->read(write.address + offset, count, patch.found.data(), held.data());
  }
  return check;
}

std::vector<CheckConflict> conflictsWithSegments(const SegmentMap& segments, std::span<const VkpFile* const> files) {
  std::vector<CheckConflict> conflicts;
  std::vector<Interval> own;
  for (const Segment& segment : segments) {
    addIntervals(own, segment.loadAddress, segment.bytes, {ConflictSide::kNewPatch, segment.entry});
  }
  std::sort(own.begin(), own.end(), before);
  Overlay overlay;
  for (const Interval& in : own) {
    overlay.compare(in, conflicts);
    overlay.extend(in);
  }
  overlay.rewind();
  for (const Interval& in : intervalsOf(files)) overlay.compare(in, conflicts);
  return conflicts;
}

}  // namespace brenvik
