// --apply= and --undo=: patch files applied to (or taken back off) copies
// of the firmware's raw images, each copy checked before it is kept; and
// --free: the erased runs no patch file writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "apply/patch_apply.h"
#include "cli/run_inputs.h"
#include "firmware/phone_memory.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace brenvik {

struct ApplyRun {
  std::vector<PatchFileRead> files;  // --apply and --undo, in the order given
  ApplyOutcome outcome;              // what became of each, up to the first refused
  enum class Refusal : std::uint8_t {
    None,
    Verdict,          // a file's verdict (outcome.files.back())
    WithElf,          // -e given too
    NoFirmware,       // no -f
    NotRaw,           // a firmware file to change is no raw image
    WouldOverwrite,   // the name of a copy is an input's
    CannotWrite,      // a copy could not be written
    ReadBackDiffers,  // a copy read back is not what was written
  };
  Refusal refusal = Refusal::None;
  platform::NativeString refusedPath;  // NotRaw: the firmware file; the others: the copy
  const char* format = "";             // NotRaw: what the firmware file is
  platform::SystemError system;        // CannotWrite
  std::uint64_t differsAt = 0;         // ReadBackDiffers: the file offset
  // Each copy written, in the order of the firmware files.
  struct Written {
    SourceIndex firmware = 0;
    platform::NativeString path;
    std::uint64_t changed = 0;  // bytes that differ from the firmware file's
  };
  std::vector<Written> written;
};

// Applies inputs.applied over `memory` and, unless refused, writes each
// firmware file changed as NAME.patched.EXT into the output directory.
ApplyRun applyAndWrite(bool elfGiven, RunInputs& inputs, PhoneMemory& memory);

// The name of a firmware file's patched copy: "firmware.bin" gives
// "firmware.patched.bin", "dump" gives "dump.patched".
platform::NativeString patchedName(const platform::NativeString& firmwarePath);

struct FreeSpace {
  std::uint64_t wanted = 0;   // --free=SIZE; 0 for --free
  std::vector<FreeRun> runs;  // --free: largest first; --free=SIZE: the lowest run that holds it, if any
  std::uint64_t largest = 0;  // the largest run's size
};

// The erased runs (aligned to 4, at least 64 bytes, or `wanted`) that no
// record of `patches` writes.
FreeSpace findFreeSpace(PhoneMemory& memory, const std::vector<const PatchFileRead*>& patches, std::uint64_t wanted);

}  // namespace brenvik
