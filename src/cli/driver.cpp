// The command-line driver: banner, arguments from left to right, usage text,
// and the patch generator at the end.
#include "cli/driver.h"

#include <cstdint>

#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_generator.h"

namespace brenvik {

const char kUsageText[] =
    "usage:\n"
    "\tbrenvi -eELFNAME.ELF -fFIRMWAREFILE.EXT [-v]\n"
    "\n"
    "-v - add brenvik version\n"
    "\n"
    "supported firmware formats:\n"
    "- raw\n"
    "- mbn/ssw/babe\n"
    "- cxc\n";

namespace {

using platform::fromAscii;
using platform::NativeString;

void reportUnreadable(const NativeString& path) {
  platform::writeConsole(fromAscii("unable to read '") + path + fromAscii("'\n"));
}

// Remembers the file behind `path` so that no patch file is ever written over it.
void protectInput(const NativeString& path, std::vector<platform::FileIdentity>& inputFiles) {
  if (const auto identity = platform::fileIdentity(path)) inputFiles.push_back(*identity);
}

}  // namespace

int runBrenvik(const std::vector<NativeString>& arguments) {
  SegmentMap segments;
  FirmwareBlockTable blocks;
  std::uint8_t fillByte = kFillByteFlash;
  bool addVersionTrailer = false;
  std::int32_t firmwareCount = 0;
  std::vector<platform::FileIdentity> inputFiles;

  platform::writeConsole(fromAscii("brenvik by orin_ta v1.03 (" + buildDate() + ")\n"));

  for (std::size_t n = 1; n < arguments.size(); ++n) {
    const NativeString& argument = arguments[n];
    const platform::NativeChar letter =
        (argument.size() >= 2 && argument[0] == '-') ? platform::asciiUpper(argument[1]) : 0;
    if (letter == 'E') {
      const NativeString path = argument.substr(2);
      if (loadElfSegments(path, segments) != kElfLoaded) {
        reportUnreadable(path);
        return 1;
      }
      protectInput(path, inputFiles);
    } else if (letter == 'F') {
      const NativeString path = argument.substr(2);
      if (probeFirmwareFile(path, blocks, fillByte) != kFirmwareLoaded) {
        reportUnreadable(path);
        return 1;
      }
      protectInput(path, inputFiles);
      ++firmwareCount;
    } else if (letter == 'V') {
      addVersionTrailer = true;
    } else {
      platform::writeConsole(fromAscii("bad argument " + std::to_string(n) + ": ") + argument +
                             fromAscii("\n"));
      return 1;
    }
  }

  if (segments.empty() || blocks.empty()) {
    platform::writeConsole(fromAscii(kUsageText));
    return 1;
  }
  return generatePatches(segments, blocks, fillByte, addVersionTrailer, firmwareCount, inputFiles);
}

}  // namespace brenvik
