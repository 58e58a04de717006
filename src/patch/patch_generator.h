// Turns the ELF segments into VKP patch lines, one patch file per firmware
// file that the walk reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "patch/patch_file_writer.h"
#include "patch/walk_record.h"
#include "platform/native_string.h"
#include "platform/paths.h"
#include "platform/system_error.h"

namespace brenvik {

// What the walk goes over: the tables and what the run learnt loading them.
struct WalkInputs {
  const SegmentMap& segments;
  const FirmwareBlockTable& blocks;
  std::uint8_t fillByte = kFillByteFlash;
  std::int32_t firmwareCount = 0;
  // Files the walk must never write over (the ELF and firmware files).
  const std::vector<platform::FileIdentity>& inputFiles;
};

// How the patch files are written, and whether the walk is recorded.
struct WalkOptions {
  bool addVersionTrailer = false;
  PatchFileOptions files;
  bool record = false;  // fill WalkOutcome::record
};

// Why the walk stopped.
struct PatchStop {
  enum class Kind {
    None,                // it did not stop
    NoPatchFile,         // a line with no patch file open (see `cannotCreate`)
    FirmwareUnreadable,  // a firmware file could not be opened again
    WouldOverwrite,      // a patch file name names an input file
    WriteFailed,         // a patch file could not be written
  };
  Kind kind = Kind::None;
  // NoPatchFile: the line, as the console shows it ("A0001230: FF 00"),
  // its first address and its byte pairs.
  std::string line;
  std::uint32_t address = 0;
  std::size_t count = 0;
  // NoPatchFile: true when the change of file before the line chose a patch
  // file that the system would not create; false when no block claims any
  // byte of the line since the last change of file (the line lies in no
  // firmware file).
  bool cannotCreate = false;
  // The patch file concerned, as written, with its directory:
  //   NoPatchFile: the one that could not be created (with `cannotCreate`;
  //     otherwise empty, as no patch file was tried before the line);
  //   WouldOverwrite: the name that names an input file;
  //   WriteFailed: the file that could not be written whole (it is gone).
  // Empty for FirmwareUnreadable.
  platform::NativeString patchFile;
  // FirmwareUnreadable: the firmware file that could not be opened again,
  // by its path exactly as it followed -f; empty for every other kind.
  platform::NativeString firmwareFile;
  // Why the system refused: NoPatchFile with `cannotCreate`, the reason
  // the file could not be created; WriteFailed, the reason the first
  // write, flush or close failed, where the system gave one (none for a
  // failed move to the name, a failed reopening or a temporary file that
  // could not be made). Empty otherwise.
  platform::SystemError system;
};

// How a walk ended and, when asked for, what it did.
struct WalkOutcome {
  PatchStop stop;
  WalkRecord record;
  // Every patch file that took its name, in the order named.
  std::vector<WrittenPatchFile> written;

  bool stopped() const { return stop.kind != PatchStop::Kind::None; }
  // 0 when every line was written and every patch file closed intact.
  int status() const { return stopped() ? 1 : 0; }
};

// Walks every byte of every segment in ascending address order, 16 bytes to
// a line, resolves each address to a firmware block, reads the old byte from
// that block's file (or takes the fill byte) and writes the lines to the
// patch file of the firmware file the walk is on. It stops at a line with no
// patch file to go to, a firmware file that can no longer be read, a patch
// file name that names an input file, or an error while writing a patch
// file; it prints nothing. Firmware files are only read.
[[nodiscard]] WalkOutcome generatePatches(const WalkInputs& inputs, const WalkOptions& options);

}  // namespace brenvik
