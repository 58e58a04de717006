// A run's outcome: how it ended and what it found on the way, as one value.
// The console text, the notes of --explain, the map of --map and the JSON
// form of --outcome= each only render it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/note.h"
#include "cli/run_inputs.h"
#include "firmware/firmware_block.h"
#include "patch/patch_generator.h"
#include "platform/native_string.h"

namespace brenvik {

struct RunOutcome {
  RunEnd end = RunEnd::Walked;
  int status = 1;

  // --outcome=: its file, and the patch file of this run it names, if it
  // names one (the walk done; the JSON form is then not written either).
  std::optional<platform::NativeString> outcomeFile;
  std::optional<platform::NativeString> outcomeOverPatchFile;
  InputsLoad load;
  std::int32_t firmwareCount = 0;
  std::uint8_t fillByte = kFillByteFlash;
  // The firmware files by source index: their paths as given.
  std::vector<platform::NativeString> firmwareFiles;

  WalkOutcome walk;  // Walked: what the walk did (recorded when asked for);
                     // with --names, each span carries the name it lies in
  std::vector<DroppedBlock> dropped;  // from the block table
  // What --explain says, the JSON form lists and the page shows, in the
  // order said; gathered when the walk is recorded.
  std::vector<Note> notes;
};

}  // namespace brenvik
