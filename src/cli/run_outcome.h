// A run's outcome: how it ended and what it found on the way, as one value.
// The console text, the notes of --explain, the map of --map and the JSON
// form of --outcome= each only render it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/patch_check.h"
#include "cli/apply_run.h"
#include "cli/command_line.h"
#include "cli/note.h"
#include "cli/run_inputs.h"
#include "firmware/firmware_block.h"
#include "patch/patch_generator.h"
#include "port/port_patch.h"
#include "platform/native_string.h"

namespace brenvik {

// What --check found: the patch files read, each one's verdict, where they
// leave different bytes (the console's lines are made from it as they are
// printed: checkLines).
struct CheckOutcome {
  std::vector<PatchFileRead> files;
  bool againstFirmware = false;  // -f given: the writes were read from the firmware
  // With -f: where the firmware files give bytes, as the walk finds them
  // (the addresses their blocks claim, up to each block's end), in
  // ascending order, neighbouring stretches of one file joined.
  std::vector<FirmwareStretch> firmware;
  PatchCheck check;  // the verdicts, and the conflicts among the files
  // By patch file: the block dropped for another file's (same base address)
  // that would hold the address its Outside problem names, if one would.
  std::vector<std::optional<DroppedBlock>> outsideDropped;
  // With -e: where the patch being made leaves other bytes than the files.
  FileConflicts withPatch;
  // The new patch's name (a section or symbol) at the first place of each
  // pair of withPatch; empty when the ELF file has none there.
  std::vector<std::string> pairNames;
};

// What --port= did: the patch file's verdict against the -f firmware and,
// when it fits, each record ported or refused; the ported file, when
// every record was ported.
struct PortOutcome {
  platform::NativeString patchPath;
  CheckVerdict verdict = CheckVerdict::Valid;
  PortedPatch ported;  // when the patch fits
  std::vector<std::uint32_t> lines;  // the text line of each record, in file order
  enum class Write : std::uint8_t { None, Written, OverInput, Failed };
  Write write = Write::None;
  platform::NativeString outFile;  // Written, OverInput, Failed
  platform::SystemError reason;    // Failed
};

struct RunOutcome {
  RunEnd end = RunEnd::Walked;
  int status = 1;

  // --outcome=: its file, and the patch file of this run it names, if it
  // names one (the walk done; the JSON form is then not written either).
  std::optional<platform::NativeString> outcomeFile;
  std::optional<platform::NativeString> outcomeOverPatchFile;
  // Walked, and refused to write over a patch file checked that brenvik
  // wrote itself (an earlier run's): that file.
  std::optional<platform::NativeString> staleOutput;
  PatchFileRead::Own staleBy = PatchFileRead::Own::No;  // what tells it brenvik's
  InputsLoad load;
  std::uint8_t fillByte = kFillByteFlash;
  // The firmware files by source index: their paths as given.
  std::vector<platform::NativeString> firmwareFiles;

  WalkOutcome walk;  // Walked: what the walk did (recorded when asked for);
                     // with --names, each span carries the name it lies in
  std::vector<DroppedBlock> dropped;  // from the block table
  std::optional<CheckOutcome> check;  // --check
  std::optional<ApplyRun> apply;      // --apply, --undo
  std::optional<FreeSpace> free;      // --free
  std::optional<PortOutcome> port;    // --port=
  // What --explain says, the JSON form lists and the page shows, in the
  // order said; gathered when the walk is recorded.
  std::vector<Note> notes;
};

}  // namespace brenvik
