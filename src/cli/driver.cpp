// The command-line driver: banner, arguments from left to right, usage text,
// and the patch generator at the end.
#include "cli/driver.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "brenvik_version.h"
#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_generator.h"
#include "patch/patch_header.h"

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

const char kOptionsText[] =
    "\n"
    "switches and options:\n"
    "  -eFILE          the ELF file with the patch (the last -e counts)\n"
    "  -fFILE          a firmware file (raw, mbn/ssw/babe, cxc); one -f per file\n"
    "  -v              end every patch file with the brenvik version line\n"
    "  -h, --help      print this text and stop\n"
    "  --version       print the version line and stop\n"
    "  --header=FILE   start every patch file with the lines of FILE, as ; comments\n"
    "  --out-dir=DIR   write the patch files into DIR (which must exist)\n"
    "  --base=ADDR     take the next -f file as a raw image from hex address ADDR\n"
    "  --map           after the run, list which addresses went to which file\n"
    "\n"
    "examples:\n"
    "  brenvik -epatch.elf -ffirmware.bin -v\n"
    "  brenvik -epatch.elf -ffirmware.bin --header=header.txt --out-dir=patches\n"
    "  brenvik -epatch.elf --base=0xA0000000 -fflash_a0.bin --map\n";

namespace {

using platform::fromAscii;
using platform::NativeChar;
using platform::NativeString;

void reportUnreadable(const NativeString& path) {
  platform::writeConsole(fromAscii("unable to read '") + path + fromAscii("'\n"));
}

void reportBadArgument(std::size_t n, const NativeString& argument) {
  platform::writeConsole(fromAscii("bad argument " + std::to_string(n) + ": ") + argument +
                         fromAscii("\n"));
}

// Remembers the file behind `path` so that no patch file is ever written over it.
void protectInput(const NativeString& path, std::vector<platform::FileIdentity>& inputFiles) {
  if (const auto identity = platform::fileIdentity(path)) inputFiles.push_back(*identity);
}

bool isAscii(const NativeString& text, std::string_view ascii) { return text == fromAscii(ascii); }

// The text after `prefix` (such as "--header="), when `argument` starts with it.
std::optional<NativeString> optionValue(const NativeString& argument, std::string_view prefix) {
  const NativeString start = fromAscii(prefix);
  if (argument.compare(0, start.size(), start) != 0) return std::nullopt;
  return argument.substr(start.size());
}

// 1 to 8 hexadecimal digits, with or without 0x or 0X in front; nothing else.
std::optional<std::uint32_t> parseHexAddress(const NativeString& text) {
  std::size_t start = 0;
  if (text.size() >= 2 && text[0] == NativeChar('0') && (text[1] == NativeChar('x') || text[1] == NativeChar('X'))) {
    start = 2;
  }
  const std::size_t digits = text.size() - start;
  if (digits == 0 || digits > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const NativeChar c = platform::asciiUpper(text[i]);
    std::uint32_t digit = 0;
    if (c >= NativeChar('0') && c <= NativeChar('9')) {
      digit = static_cast<std::uint32_t>(c - NativeChar('0'));
    } else if (c >= NativeChar('A') && c <= NativeChar('F')) {
      digit = static_cast<std::uint32_t>(c - NativeChar('A') + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

// A --base waiting for its -f: the argument that gave it (0 for none, since
// arguments are numbered from 1) and its address.
struct PendingBase {
  std::size_t argumentNumber = 0;
  std::uint32_t address = 0;
  bool waiting() const { return argumentNumber != 0; }
};

}  // namespace

int runBrenvik(const std::vector<NativeString>& arguments) {
  SegmentMap segments;
  FirmwareBlockTable blocks;
  std::uint8_t fillByte = kFillByteFlash;
  bool addVersionTrailer = false;
  std::int32_t firmwareCount = 0;
  std::vector<platform::FileIdentity> inputFiles;
  PatchFileOptions fileOptions;
  PendingBase pendingBase;
  bool printMap = false;

  platform::writeConsole(fromAscii("brenvik by orin_ta v" BRENVIK_VERSION " (" + buildDate() + ")\n"));

  for (std::size_t n = 1; n < arguments.size(); ++n) {
    const NativeString& argument = arguments[n];
    // Options are whole arguments or prefixes ending in "="; nothing that the
    // switches below take ("-e...", "-f...", "-v...") is one of them.
    if (isAscii(argument, "-h") || isAscii(argument, "--help")) {
      platform::writeConsole(fromAscii(std::string(kUsageText) + kOptionsText));
      return 0;
    }
    if (isAscii(argument, "--version")) return 0;  // the banner says it
    if (isAscii(argument, "--map")) {
      printMap = true;
      continue;
    }
    if (const auto path = optionValue(argument, "--header=")) {
      const auto text = readHeaderFile(*path);
      if (!text) {
        reportUnreadable(*path);
        return 1;
      }
      fileOptions.header = formatHeaderComments(*text);
      protectInput(*path, inputFiles);
      continue;
    }
    if (const auto directory = optionValue(argument, "--out-dir=")) {
      if (!platform::isDirectory(*directory)) {
        platform::writeConsole(fromAscii("no such directory '") + *directory + fromAscii("'\n"));
        return 1;
      }
      fileOptions.outputDirectory = *directory;
      continue;
    }
    if (const auto value = optionValue(argument, "--base=")) {
      const auto address = parseHexAddress(*value);
      if (!address) {
        reportBadArgument(n, argument);
        return 1;
      }
      // Two bases in a row: the first would be lost, which is never meant.
      if (pendingBase.waiting()) {
        reportBadArgument(pendingBase.argumentNumber, arguments[pendingBase.argumentNumber]);
        return 1;
      }
      pendingBase = PendingBase{n, *address};
      continue;
    }

    const NativeChar letter =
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
      const int loaded = pendingBase.waiting()
                             ? loadRawImageAt(path, pendingBase.address, blocks, fillByte)
                             : probeFirmwareFile(path, blocks, fillByte);
      if (loaded != kFirmwareLoaded) {
        reportUnreadable(path);
        return 1;
      }
      pendingBase = {};
      protectInput(path, inputFiles);
      ++firmwareCount;
    } else if (letter == 'V') {
      addVersionTrailer = true;
    } else {
      reportBadArgument(n, argument);
      return 1;
    }
  }

  if (pendingBase.waiting()) {
    reportBadArgument(pendingBase.argumentNumber, arguments[pendingBase.argumentNumber]);
    return 1;
  }
  if (segments.empty() || blocks.empty()) {
    platform::writeConsole(fromAscii(kUsageText));
    return 1;
  }
  if (!printMap) {
    return generatePatches(segments, blocks, fillByte, addVersionTrailer, firmwareCount, inputFiles,
                           fileOptions);
  }
  PatchMap map;
  const int status = generatePatches(segments, blocks, fillByte, addVersionTrailer, firmwareCount,
                                     inputFiles, fileOptions, &map);
  platform::writeConsole(formatPatchMap(map));
  return status;
}

}  // namespace brenvik
