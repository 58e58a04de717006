// Checking patch files as read (vkp/): each write against the firmware
// files' bytes, and every write against the others, of all the files
// checked and of a patch being made. The results are values; cli/ makes
// notes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

// What a check finds of one patch file. Without firmware files only Valid
// and Invalid; with them, Invalid or what the firmware holds.
enum class CheckVerdict : std::uint8_t {
  Valid,            // no error (no firmware files given)
  Invalid,          // an error
  Applies,          // every write finds its old bytes
  Applied,          // every write finds its new bytes
  PartlyApplied,    // some writes find their old bytes, others their new bytes
  DoesNotFit,       // a write finds neither
  OutsideFirmware,  // a write reaches an address no firmware file holds
  OldBytesUnknown,  // a write gives no old bytes and does not find its new bytes
};

// The verdict as the console and the JSON form write it: "partly applied".
std::string_view checkVerdictName(CheckVerdict verdict);

// Whether a run whose patch files end so may end with status 0.
inline bool checkVerdictPasses(CheckVerdict verdict) {
  return verdict == CheckVerdict::Valid || verdict == CheckVerdict::Applies || verdict == CheckVerdict::Applied;
}

// What the firmware holds at one write.
struct WriteInFirmware {
  bool old = false;      // its old bytes (known, or FF assumed)
  bool fresh = false;    // its new bytes
  bool other = false;    // bytes that are neither (its old bytes known)
  bool outside = false;  // an address that no firmware file holds
  // The first address (wrapped) at which its old bytes differ from the
  // firmware's (`other`), or that no firmware file holds (`outside`).
  std::uint32_t at = 0;
};

// The most bytes a check shows of a write that does not fit.
inline constexpr std::size_t kShownCheckBytes = 16;

struct CheckedPatch {
  CheckVerdict verdict = CheckVerdict::Valid;
  std::uint64_t newBytes = 0;            // of all its writes
  std::vector<WriteInFirmware> writes;   // with firmware files: one per write, in file order
  // Indexes of writes, in file order: the first that finds its old bytes
  // only, the first that finds its new bytes only, and the first that
  // decides the verdict (DoesNotFit, OutsideFirmware, OldBytesUnknown).
  std::optional<std::size_t> firstOld, firstNew, firstProblem;
  // DoesNotFit: from firstProblem's `at` on, at most kShownCheckBytes of
  // what the write expects there (its old bytes) and of what the firmware holds.
  std::vector<std::uint8_t> expected, found;
};

// One side of a conflict: a write of a patch file checked, or a segment of
// the patch being made (`patch` is kNewPatch, `write` the segment's index).
struct ConflictSide {
  static constexpr std::uint32_t kNewPatch = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t patch = 0;
  std::uint32_t write = 0;
  bool isNewPatch() const { return patch == kNewPatch; }
  friend bool operator==(const ConflictSide&, const ConflictSide&) = default;
};

// Two writes that put different bytes at the same addresses: `first` is
// the one that wrote there first (the lower address, then the earlier
// file and line), `second` the one that differs from it. `firstAddress`
// and `lastAddress` are the first and the last address of their overlap
// where the bytes differ (wrapped as addresses are).
struct CheckConflict {
  ConflictSide first;
  ConflictSide second;
  std::uint32_t firstAddress = 0;
  std::uint32_t lastAddress = 0;
  friend bool operator==(const CheckConflict&, const CheckConflict&) = default;
};

// Every patch file's verdict and, against the firmware when given, what it
// holds at each write; and every conflict among the files' writes. A write
// that differs from several others at an address is named once, with the
// first of them. O(n log n) in the writes and linear in their bytes.
struct PatchCheck {
  std::vector<CheckedPatch> patches;
  std::vector<CheckConflict> conflicts;
};
PatchCheck checkPatches(std::span<const VkpFile* const> files, const FirmwareBlockTable* firmware);

// The conflicts of a patch being made (its segments) with itself and with
// the writes of `files`: every write of theirs that differs from a segment,
// and every segment that differs from another.
std::vector<CheckConflict> conflictsWithSegments(const SegmentMap& segments, std::span<const VkpFile* const> files);

}  // namespace brenvik
