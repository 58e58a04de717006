// Patch files applied to the phone memory, or taken back off it, one file
// after another: each must fit the memory as the files before it leave it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "check/patch_check.h"
#include "firmware/phone_memory.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

enum class ApplyDirection : std::uint8_t {
  Apply,  // each record's new bytes written where its old bytes stand, in file order
  Undo,   // each record's old bytes written back where its new bytes stand, in reverse order
};

struct ApplyRequest {
  const VkpFile* file = nullptr;
  ApplyDirection direction = ApplyDirection::Apply;
};

// What became of one file.
struct AppliedFile {
  enum class Action : std::uint8_t {
    Written,      // applied (its verdict was "applies") or undone (it was "applied")
    AlreadyDone,  // applied already, or (undoing) not applied: nothing written
    Refused,      // any other verdict: the run writes nothing
  };
  ApplyDirection direction = ApplyDirection::Apply;
  Action action = Action::Refused;
  // Against the memory as the files before it leave it: the verdict, and
  // the problems that make it.
  CheckedPatch before;
  // After it: "applied" once applied, "applies" once undone.
  CheckVerdict after = CheckVerdict::Valid;
  // Undo refused because a record gives no old bytes (or placeholders) to
  // write back: that record's index.
  std::optional<std::size_t> oldUnknown;
};

struct ApplyOutcome {
  std::vector<AppliedFile> files;  // in the order asked, up to the first refused
  bool refused() const { return !files.empty() && files.back().action == AppliedFile::Action::Refused; }
};

// Applies (or undoes) the files in order into `memory`'s written bytes, up
// to the first that is refused; what was written stays in `memory`, for
// the caller to keep or drop.
ApplyOutcome applyPatches(std::span<const ApplyRequest> requests, PhoneMemory& memory);

}  // namespace brenvik
