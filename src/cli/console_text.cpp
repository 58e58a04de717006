// The messages a run prints, and the map.
#include "cli/console_text.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "cli/display.h"
#include "patch/vkp_line.h"
#include "platform/console.h"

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

const char kHelpText[] =
    "usage: brenvik -eELFFILE -fFIRMWAREFILE [-fFIRMWAREFILE ...] [-v] [options]\n"
    "\n"
    "Writes the VKP patch files that put the patch linked into ELFFILE into the\n"
    "firmware files given (raw, mbn/ssw/babe, cxc), one patch file per firmware file.\n"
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
    "  --explain       after the messages, say why, in lines that begin with \"note: \"\n"
    "  --names         before each patch line, name the sections and symbols that start in it\n"
    "  --outcome=FILE  write how the run ended, and what it did, to FILE as JSON\n"
    "\n"
    "examples:\n"
    "  brenvik -epatch.elf -ffirmware.bin -v\n"
    "  brenvik -epatch.elf -ffirmware.bin --header=header.txt --out-dir=patches\n"
    "  brenvik -epatch.elf --base=0xA0000000 -fflash_a0.bin --map\n";

namespace {

using platform::fromAscii;
using platform::NativeString;

// A line made of fixed text and names. Pieces are appended one by one: GCC
// 12 warns falsely (-Wrestrict) on long operator+ chains of short strings.
NativeString message(std::string_view before, const NativeString& name, std::string_view after) {
  NativeString text = fromAscii(before);
  text += name;
  text += fromAscii(after);
  return text;
}

}  // namespace

NativeString unableToWrite(const NativeString& name, bool toTerminal) {
  return message("unable to write '", toTerminal ? escapeControls(name) : name, "'\n");
}

NativeString consoleText(const RunOutcome& outcome, bool toTerminal) {
  const auto name = [toTerminal](const NativeString& text) { return toTerminal ? escapeControls(text) : text; };
  const auto unableToRead = [&name](const NativeString& path) { return message("unable to read '", name(path), "'\n"); };
  using End = RunOutcome::End;
  switch (outcome.end) {
    case End::Help:
      return fromAscii(kHelpText);
    case End::Version:
      return {};  // the banner says it
    case End::BadArgument:
      return message("bad argument " + decimal(outcome.load.step->argument) + ": ", name(outcome.load.step->value), "\n");
    case End::Unreadable:
      return unableToRead(outcome.load.step->value);
    case End::NoSuchDirectory:
      return message("no such directory '", name(outcome.load.step->value), "'\n");
    case End::NothingToPatch:
      return fromAscii(kUsageText);
    case End::OutcomeOverInput:
      return message("refusing to overwrite input file '", name(*outcome.outcomeFile), "'\n");
    case End::Walked:
      break;
  }
  if (outcome.outcomeOverPatchFile) {
    return message("refusing to overwrite patch file '", name(*outcome.outcomeOverPatchFile), "'\n");
  }
  const PatchStop& stop = outcome.walk.stop;
  switch (stop.kind) {
    case PatchStop::Kind::None:
      return {};
    case PatchStop::Kind::NoPatchFile:
      return message("no file to write patchstring to: ", platform::oemToWide(stop.line), "\n");
    case PatchStop::Kind::FirmwareUnreadable:
      return unableToRead(stop.file);
    case PatchStop::Kind::WouldOverwrite:
      return message("refusing to overwrite input file '", name(stop.file), "'\n");
    case PatchStop::Kind::WriteFailed:
      return unableToWrite(stop.file, toTerminal);
  }
  return {};
}

NativeString mapText(const RunOutcome& outcome) {
  NativeString text;
  // Characters are pushed one at a time: GCC 12 warns falsely (-Wrestrict)
  // on short string literals assigned or appended here.
  const auto put = [&text](std::string_view ascii) {
    for (const char c : ascii) text.push_back(static_cast<platform::NativeChar>(c));
  };
  const auto putAddress = [&put](std::uint32_t address) {
    std::array<char, 8> digits{};
    put({digits.data(), static_cast<std::size_t>(putAddressDigits(digits.data(), address) - digits.data())});
  };
  const auto putDecimal = [&put](std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  };
  const WalkRecord& record = outcome.walk.record;
  for (std::size_t i = 0; i < record.spans.size(); ++i) {
    const PatchSpan& span = record.spans[i];
    const PatchOpening& opening = record.openings.at(span.opening);
    text += escapeControls(opening.patchFile);
    put(" ");
    putAddress(span.first);
    put("-");
    putAddress(span.last);
    put(" ");
    putDecimal(std::uint64_t{span.last} - span.first + 1);
    put(" bytes, ");
    putDecimal(span.read);
    put(" read, ");
    putDecimal(span.fill);
    put(" fill, ");
    text += escapeControls(outcome.firmwareFiles.at(opening.firmware));
    if (i < outcome.spanNames.size() && !outcome.spanNames[i].empty()) {
      put(", ");
      text += escapeControls(platform::oemToWide(outcome.spanNames[i]));
    }
    put("\n");
  }
  return text;
}

}  // namespace brenvik
