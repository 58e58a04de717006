// Checking patch files as read (vkp/): each file's records in order against
// the firmware files' bytes, and what each file leaves at an address
// against what the others leave there, of all the files checked and of a
// patch being made. The results are values; cli/ makes notes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/phone_memory.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

// What a check finds of one patch file. Without firmware files Valid,
// Invalid or DoesNotFit (a record contradicts the file's earlier ones);
// with them, Invalid or what the firmware holds. A file without records
// is Valid.
enum class CheckVerdict : std::uint8_t {
  Valid,            // no error (no firmware files given)
  Invalid,          // an error
  Applies,          // every record finds its old bytes
  Applied,          // the firmware holds what the file leaves
  PartlyApplied,    // some records find their old bytes, others their new bytes
  DoesNotFit,       // a record finds neither, or contradicts an earlier record of the file
  OutsideFirmware,  // a record reaches an address no firmware file holds
  OldBytesUnknown,  // a record gives no old bytes and does not find its new bytes
  OtherFirmware,    // a directive names a firmware file the run was not given
};

// The verdict as the console and the JSON form write it: "partly applied".
std::string_view checkVerdictName(CheckVerdict verdict);

// Whether a run whose patch files end so may end with status 0.
inline bool checkVerdictPasses(CheckVerdict verdict) {
  return verdict == CheckVerdict::Valid || verdict == CheckVerdict::Applies || verdict == CheckVerdict::Applied;
}

// What the firmware holds at one record, with the file's earlier records
// applied over it (records apply in file order).
struct WriteInFirmware {
  bool old = false;      // its old bytes (known, or FF assumed)
  bool fresh = false;    // its new bytes, where no later record of the file writes
  bool other = false;    // bytes that are neither (its old bytes known)
  bool outside = false;  // an address that no firmware file holds
  // The first address (wrapped) at which its old bytes differ from the
  // firmware's (`other`), or that no firmware file holds (`outside`).
  std::uint32_t at = 0;
};

// The most bytes a check shows of a record that does not fit.
inline constexpr std::size_t kShownCheckBytes = 16;

// One kind of problem a file has, at the first record that has it.
struct CheckProblem {
  enum class Kind : std::uint8_t {
    OtherFirmware,  // `write` is under directive `directive`, which names no firmware file given
    Outside,        // `at` lies in no firmware file
    Contradiction,  // at `at` the old bytes differ from what record `earlier` of the file leaves
    DoesNotFit,     // at `at` the old bytes differ from the firmware's
    OldUnknown,     // no old bytes, and the firmware does not hold the new ones
  };
  Kind kind = Kind::Outside;
  std::size_t write = 0;
  std::uint32_t at = 0;
  std::size_t earlier = 0;         // Contradiction
  std::uint32_t directive = 0;     // OtherFirmware: 1 + its index in VkpFile::directives
  // Contradiction, DoesNotFit: from `at` on, at most kShownCheckBytes of
  // what the record expects there (its old bytes) and of what is there.
  std::vector<std::uint8_t> expected, found;
};

struct CheckedPatch {
  CheckVerdict verdict = CheckVerdict::Valid;
  std::uint64_t newBytes = 0;            // of all its writes
  std::vector<WriteInFirmware> writes;   // with firmware files: one per write, in file order
  // Indexes of writes, in file order: the first that finds its old bytes
  // only, and the first that finds its new bytes only.
  std::optional<std::size_t> firstOld, firstNew;
  // Each kind of problem the file has, once, in the order of Kind; the
  // first decides the verdict.
  std::vector<CheckProblem> problems;
};

// One side of a conflict: a write of a patch file checked, or a segment of
// the patch being made (`patch` is kNewPatch, `write` the segment's
// program header).
struct ConflictSide {
  static constexpr std::uint32_t kNewPatch = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t patch = 0;
  std::uint32_t write = 0;
  bool isNewPatch() const { return patch == kNewPatch; }
  friend bool operator==(const ConflictSide&, const ConflictSide&) = default;
};

// A stretch of addresses where the files do not all leave the same bytes,
// with every write that leaves bytes there (PatchCheck::sides from
// `sidesBegin`, `sideCount` of them, one a file, in file order).
// `firstAddress` and `lastAddress` are the first and the last address of
// the stretch where bytes differ (wrapped as addresses are).
struct CheckConflict {
  std::uint32_t firstAddress = 0;
  std::uint32_t lastAddress = 0;
  std::uint32_t sidesBegin = 0;
  std::uint32_t sideCount = 0;
  friend bool operator==(const CheckConflict&, const CheckConflict&) = default;
};

// Two files (or a file and the patch being made) that leave different
// bytes at `places` addresses, the lowest `first`; `a` and `b` are the
// writes that leave them there, `a` of the earlier file.
struct ConflictPair {
  ConflictSide a;
  ConflictSide b;
  std::uint64_t places = 0;
  std::uint32_t first = 0;
  friend bool operator==(const ConflictPair&, const ConflictPair&) = default;
};

struct FileConflicts {
  std::vector<CheckConflict> stretches;  // in address order
  std::vector<ConflictSide> sides;
  std::vector<ConflictPair> pairs;  // by their files

  std::span<const ConflictSide> sidesOf(const CheckConflict& conflict) const {
    return std::span<const ConflictSide>(sides).subspan(conflict.sidesBegin, conflict.sideCount);
  }
  bool empty() const { return pairs.empty(); }
};

// Every patch file's verdict and, against the firmware when given, what it
// holds at each write; and where the files leave different bytes. Time
// O(n log n) in the writes and linear in their bytes (and in the pairs of
// files that overlap); memory linear in the writes.
struct PatchCheck {
  std::vector<CheckedPatch> patches;
  FileConflicts conflicts;
};
// `firmware` is the phone memory the files are checked against; none
// without firmware files.
PatchCheck checkPatches(std::span<const VkpFile* const> files, PhoneMemory* firmware);

// Where a patch being made (its segments, applied in program header order)
// leaves other bytes than the files `files` do: only stretches and pairs
// that involve it.
FileConflicts conflictsWithSegments(const SegmentMap& segments, std::span<const VkpFile* const> files);

}  // namespace brenvik
