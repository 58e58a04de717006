// Applying and undoing patch files over the phone memory, with the check's
// verdicts deciding each file.
#include "apply/patch_apply.h"

namespace brenvik {
namespace {

// Passing a list of one keeps conflicts with other files out of it: the verdict depends only on
// this file and what `memory` holds now.
CheckedPatch verdictOf(const VkpFile& file, PhoneMemory& memory) {
  const VkpFile* files[] = {&file};
  return std::move(checkPatches(files, &memory).patches.front());
}

// The first record whose old bytes are not all given, if any: undoing it
// would have nothing to write back.
std::optional<std::size_t> firstWithoutOldBytes(const VkpFile& file) {
  for (std::size_t i = 0; i < file.writes.size(); ++i) {
    const VkpWrite& write = file.writes[i];
    // Old data longer than new is accepted, as only its first bytes, as many as the new ones, are
    // written back.
    if (write.old == VkpOld::None || write.oldEnd - write.oldBegin < write.newEnd - write.newBegin) return i;
    for (std::uint32_t b = write.oldBegin; b < write.oldBegin + (write.newEnd - write.newBegin); ++b) {
      if (!file.oldByteKnown(b)) return i;
    }
  }
  return std::nullopt;
}

}  // namespace

ApplyOutcome applyPatches(std::span<const ApplyRequest> requests, PhoneMemory& memory) {
  using Action = AppliedFile::Action;
  ApplyOutcome outcome;
  for (const ApplyRequest& request : requests) {
    const VkpFile& file = *request.file;
    // Starts as Refused, so an early return leaves this file last and `refused()` true.
    AppliedFile& applied = outcome.files.emplace_back();
    applied.direction = request.direction;
    applied.before = verdictOf(file, memory);
    const CheckVerdict verdict = applied.before.verdict;
    applied.after = verdict;
    if (request.direction == ApplyDirection::Apply) {
      if (verdict == CheckVerdict::Applied) {
        applied.action = Action::AlreadyDone;
      } else if (verdict == CheckVerdict::Applies) {
        for (const VkpWrite& write : file.writes) memory.write(write.address, file.newBytes(write));
        applied.action = Action::Written;
      } else {
        // Also reached by a file without records, whose verdict is "valid".
        return outcome;
      }
    } else {
      if (verdict == CheckVerdict::Applies) {
        applied.action = Action::AlreadyDone;
      } else if (verdict == CheckVerdict::Applied) {
        // Tested before the first write, so a refused undo leaves `memory` unchanged; index 0
        // still counts as found.
        if ((applied.oldUnknown = firstWithoutOldBytes(file))) return outcome;
        // Backwards for records that overlap: after 00 to 01, then 01 to 02 at one address,
        // undoing gives 01, then 00; forwards would end at 01.
        for (auto write = file.writes.rbegin(); write != file.writes.rend(); ++write) {
          memory.write(write->address, file.oldBytes(*write).first(write->newEnd - write->newBegin));
        }
        applied.action = Action::Written;
      } else {
        return outcome;
      }
    }
    if (applied.action == Action::Written) applied.after = verdictOf(file, memory).verdict;
  }
  return outcome;
}

}  // namespace brenvik
