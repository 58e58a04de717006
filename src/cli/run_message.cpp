// The one message a run prints after its banner, and the texts of --help
// and of a run with nothing to patch.
#include "cli/run_message.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/display.h"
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

// Builds the text from kOptions on each call, so an option added to that table shows up here with
// no change to this function; the examples at the end are fixed text and have to be kept in step
// by hand.
std::string helpText() {
  std::string text =
      "usage: brenvik -eELFFILE -fFIRMWAREFILE [-fFIRMWAREFILE ...] [-v] [options]\n"
      "\n"
      "Writes the VKP patch files that put the patch linked into ELFFILE into the\n"
      "firmware files given (raw, mbn/ssw/babe, cxc), one patch file per firmware file.\n"
      "\n"
      "switches and options:\n";
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    std::string usage = kOptions[i].usage;
    // Pads the usage to 16 characters so that the help column lines up, and keeps at least one
    // space after a longer one: a usage of 2 characters grows to 16, one of 20 grows to 21 and
    // pushes its help text to the right.
    usage.resize(std::max<std::size_t>(usage.size() + 1, 16), ' ');
    text += "  " + usage + kOptions[i].help + "\n";
  }
  text +=
      "\n"
      "examples:\n"
      "  brenvik -epatch.elf -ffirmware.bin -v\n"
      "  brenvik -epatch.elf -ffirmware.bin --header=header.txt --out-dir=patches\n"
      "  brenvik -epatch.elf --base=0xA0000000 -fflash_a0.bin --map\n"
      "  brenvik -ffirmware.bin --check=patches\n";
  return text;
}

namespace {

using platform::fromAscii;
using platform::NativeString;

// A line made of fixed text and names. Pieces are appended one by one: GCC
// 12 warns falsely (-Wrestrict) on long operator+ chains of short strings.
NativeString message(std::string_view before, const NativeString& name, std::string_view after) {
  // The name goes in exactly as handed over, so a caller that prints to a terminal has to escape
  // it first.
  NativeString text = fromAscii(before);
  text += name;
  text += fromAscii(after);
  return text;
}

}  // namespace

// Called by runMessage for a failed patch file and for a failed ported file, which keeps the
// wording the same for both.
NativeString unableToWrite(const NativeString& name, bool toTerminal) {
  return message("unable to write '", toTerminal ? escapeControls(name) : name, "'\n");
}

// The outer switch returns for each end but Walked, whose message depends on how the walk stopped
// and is chosen after it. Several cases dereference optionals (load.step, outcomeFile, port), so
// whoever sets one of those ends must fill the matching field as well.
NativeString runMessage(const RunOutcome& outcome, bool toTerminal) {
  // Names pass through this lambda on their way into a message, so the choice between escaped and
  // byte-for-byte is made in one place. It returns a copy either way.
  const auto name = [toTerminal](const NativeString& text) { return toTerminal ? escapeControls(text) : text; };
  const auto unableToRead = [&name](const NativeString& path) { return message("unable to read '", name(path), "'\n"); };
  using End = RunEnd;
  switch (outcome.end) {
    case End::Help:
      return fromAscii(helpText());
    case End::Version:
      return {};  // the banner says it
    case End::BadArgument:
      return message("bad argument " + decimal(outcome.load.step->argument) + ": ", name(outcome.load.step->value), "\n");
    case End::Unreadable:
      // Has to come before the general case: a directory without patch files could be listed, so
      // "unable to read" would be untrue. A folder that could not be listed goes on to the general
      // message, with the folder in patchPath.
      if (outcome.load.patchDirectory == InputsLoad::PatchDirectory::NoPatchFile) {
        return message("no patch file in '", name(outcome.load.patchPath), "'\n");
      }
      // For the patch file options the value on the command line may be a directory, while the
      // file that failed lies somewhere under it; patchPath names that very file. For the other
      // steps the value is itself the path that failed.
      return unableToRead(outcome.load.step->kind == CommandStep::Kind::Check ||
                                  outcome.load.step->kind == CommandStep::Kind::Apply ||
                                  outcome.load.step->kind == CommandStep::Kind::Undo ||
                                  outcome.load.step->kind == CommandStep::Kind::Port
                              ? outcome.load.patchPath
                              : outcome.load.step->value);
    case End::NoSuchDirectory:
      return message("no such directory '", name(outcome.load.step->value), "'\n");
    case End::NothingToPatch:
      return fromAscii(kUsageText);
    case End::OutcomeOverInput:
      // carryOutRun stores the outcome file before it looks for a clash with an input, so it is
      // present here.
      return message("refusing to overwrite input file '", name(*outcome.outcomeFile), "'\n");
    case End::Checked:
    case End::Applied:
    case End::FreeListed:
      return {};  // the check's, the apply's and the free space's lines say it
    case End::Conflict:
      return fromAscii("refusing to write a patch that conflicts with the patch files checked\n");
    case End::CheckedUnreadable:
      return fromAscii("refusing to write a patch: a patch file checked cannot be read\n");
    case End::PortIncomplete:
      return fromAscii("nothing to port: --port= needs -f (the firmware the patch was made for) and --onto= (the new firmware)\n");
    case End::PortWithElf:
      return fromAscii("refusing to port with -e: a port makes no patch of an ELF file; nothing written\n");
    case End::PortDoesNotFit:
      return message("refusing to port '", name(outcome.port->patchPath),
                     "': it does not fit the firmware given with -f (" +
                         std::string(checkVerdictName(outcome.port->verdict)) + ")\n");
    case End::PortRefused: {
      // Only the refused records are counted, against the total: with 12 records of which 3 found
      // no place, the message says "3 of 12 records".
      std::size_t refused = 0;
      for (const PortedRecord& record : outcome.port->ported.records) if (!record.ported()) ++refused;
      return message("refusing to write a port of '", name(outcome.port->patchPath),
                     "': " + decimal(refused) + " of " + decimal(outcome.port->ported.records.size()) +
                         " records have no certain place in the new firmware\n");
    }
    case End::Ported:
      switch (outcome.port->write) {
        case PortOutcome::Write::OverInput:
          return message("refusing to overwrite input file '", name(outcome.port->outFile), "'\n");
        case PortOutcome::Write::Failed:
          return unableToWrite(outcome.port->outFile, toTerminal);
        default:
          // This message holds two names but message() takes one, so the second name and the
          // closing quote are appended to its result.
          return message("ported '", name(outcome.port->patchPath),
                         "': " + decimal(outcome.port->ported.records.size()) + " records, to '") +
                 name(outcome.port->outFile) + fromAscii("'\n");
      }
    // The one end that leaves the switch without a message; what follows reads the walk's own
    // result.
    case End::Walked:
      break;
  }
  // Tested before the stop, so when the walk also stopped early this message is the one shown and
  // the stop's is not.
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
      // Here the file was loaded and then could not be read during the walk, whereas
      // End::Unreadable above is a failure while loading; the wording is shared.
      return unableToRead(stop.firmwareFile);
    case PatchStop::Kind::WouldOverwrite:
      return message("refusing to overwrite input file '", name(stop.patchFile), "'\n");
    case PatchStop::Kind::WriteFailed:
      return unableToWrite(stop.patchFile, toTerminal);
  }
  // Needed because the switch has no default: a kind without a case of its own ends up here and
  // gives no message.
  return {};
}

}  // namespace brenvik
