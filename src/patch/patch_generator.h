// Turns the ELF segments into VKP patch lines, one patch file per firmware
// file that the walk reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "patch/patch_file_writer.h"
#include "patch/patch_map.h"
#include "platform/platform.h"

namespace brenvik {

// Walks every byte of every segment in ascending address order, 16 bytes to
// a line, resolves each address to a firmware block, reads the old byte from
// that block's file (or takes `fillByte`) and writes the lines to the patch
// file of the firmware file the walk is on.
// Returns 0 when every line was written and every patch file closed intact,
// 1 when the walk stopped: a line with no patch file to go to, a firmware
// file that can no longer be read, a patch file name that names one of
// `inputFiles`, or an error while writing a patch file. The reason is
// printed on the console. Firmware files are only read.
// `fileOptions` go to the PatchFileWriter. With `map`, every line written
// to a patch file is recorded there (lines that went nowhere are not);
// without it nothing is recorded. With `stop`, why the walk stopped is told
// there.
struct PatchStop;
int generatePatches(const SegmentMap& segments, const FirmwareBlockTable& blocks,
                    std::uint8_t fillByte, bool addVersionTrailer, std::int32_t firmwareCount,
                    const std::vector<platform::FileIdentity>& inputFiles = {},
                    const PatchFileOptions& fileOptions = {}, PatchMap* map = nullptr, PatchStop* stop = nullptr);

// Why the walk stopped, for those who ask.
struct PatchStop {
  enum class Kind {
    None,               // it did not stop
    NoPatchFile,        // a line with no patch file open (see `cannotCreate`)
    FirmwareUnreadable, // a firmware file could not be opened again
    WouldOverwrite,     // a patch file name names an input file
    WriteFailed,        // a patch file could not be written
  };
  Kind kind = Kind::None;
  std::uint32_t address = 0;      // NoPatchFile: the line's first address
  std::size_t count = 0;          // NoPatchFile: its byte pairs
  // NoPatchFile: the patch file that the switch before the line could not
  // create, with the system's reason; false when no block claims any byte
  // of the line since the last switch (the line lies in no firmware file).
  bool cannotCreate = false;
  // The patch file concerned (for FirmwareUnreadable: the firmware file).
  platform::NativeString patchFile;
  platform::SystemError system;
};

}  // namespace brenvik
