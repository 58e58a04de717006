// Turns the ELF segments into VKP patch lines, one patch file per firmware
// file that the walk reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "patch/patch_file_writer.h"
#include "platform/platform.h"

namespace brenvik {

// Where the patch went, for --map: the stretches of consecutive addresses
// written from one segment into one patch file, in the order written.
struct PatchMap {
  // One opening of a patch file. A name opened twice in a run (appended to)
  // is two entries.
  struct File {
    platform::NativeString patchFile;     // as written, with its directory
    platform::NativeString firmwareFile;  // the firmware file's path as given
  };
  struct Stretch {
    std::size_t file = 0;        // index into `files`
    std::size_t segment = 0;     // index of the segment in load address order
    std::uint32_t first = 0;     // first and last address; never wraps
    std::uint32_t last = 0;
    std::uint64_t read = 0;      // old bytes read from the firmware file
    std::uint64_t fill = 0;      // old bytes that are the fill byte: nothing read
  };
  std::vector<File> files;
  std::vector<Stretch> stretches;
};

// One line per stretch, for the console:
// "<patch file> <FIRST>-<LAST> <n> bytes, <r> read, <f> fill, <firmware file>\n"
// with the addresses in upper-case hexadecimal without leading zeros.
platform::NativeString formatPatchMap(const PatchMap& map);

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
// without it nothing is recorded.
int generatePatches(const SegmentMap& segments, const FirmwareBlockTable& blocks,
                    std::uint8_t fillByte, bool addVersionTrailer, std::int32_t firmwareCount,
                    const std::vector<platform::FileIdentity>& inputFiles = {},
                    const PatchFileOptions& fileOptions = {}, PatchMap* map = nullptr);

}  // namespace brenvik
