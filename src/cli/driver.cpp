// The command-line driver: banner, arguments from left to right, usage text,
// and the patch generator at the end.
#include "cli/driver.h"

#include <string>

#include "brenvik_version.h"
#include "cli/command_line.h"
#include "cli/explain.h"
#include "cli/run_inputs.h"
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
    "\n"
    "examples:\n"
    "  brenvik -epatch.elf -ffirmware.bin -v\n"
    "  brenvik -epatch.elf -ffirmware.bin --header=header.txt --out-dir=patches\n"
    "  brenvik -epatch.elf --base=0xA0000000 -fflash_a0.bin --map\n";

namespace {

using platform::fromAscii;
using platform::NativeString;

void say(const NativeString& text) { platform::writeConsole(text); }

}  // namespace

int runBrenvik(const std::vector<NativeString>& arguments) {
  say(fromAscii("brenvik by orin_ta v" BRENVIK_VERSION " (" + buildDate() + ")\n"));

  const CommandLine line = parseCommandLine(arguments);
  RunInputs inputs;
  const InputsLoad load = loadInputs(line, inputs);
  // With --explain, the reasons follow the text the run prints anyway.
  const auto explain = [&line](const NativeString& notes) {
    if (line.explain) say(notes);
  };
  switch (load.end) {
    case InputsLoad::End::Loaded:
      break;
    case InputsLoad::End::Help:
      say(fromAscii(kHelpText));
      return 0;
    case InputsLoad::End::Version:
      return 0;  // the banner says it
    case InputsLoad::End::BadArgument:
      say(fromAscii("bad argument " + std::to_string(load.step->argument) + ": ") + load.step->value +
          fromAscii("\n"));
      explain(explainLoadEnd(load, arguments));
      return 1;
    case InputsLoad::End::Unreadable:
      say(fromAscii("unable to read '") + load.step->value + fromAscii("'\n"));
      explain(explainLoadEnd(load, arguments));
      return 1;
    case InputsLoad::End::NoSuchDirectory:
      say(fromAscii("no such directory '") + load.step->value + fromAscii("'\n"));
      explain(explainLoadEnd(load, arguments));
      return 1;
  }

  if (inputs.segments.empty() || inputs.blocks.empty()) {
    say(fromAscii(kUsageText));
    explain(explainNothingToPatch(line, load, inputs));
    return 1;
  }
  // --explain reads the map too, to name the patch files written.
  PatchMap map;
  PatchStop stop;
  const int status = generatePatches(inputs.segments, inputs.blocks, inputs.fillByte, line.addVersionTrailer,
                                     inputs.firmwareCount, inputs.inputFiles, inputs.fileOptions,
                                     line.printMap || line.explain ? &map : nullptr, &stop);
  if (line.printMap) say(formatPatchMap(map));
  if (line.explain) {
    say(explainStop(stop, inputs.blocks));
    if (stop.kind == PatchStop::Kind::None) {
      say(explainPatchFiles(map));
      say(explainFill(inputs.segments, inputs.blocks, inputs.fillByte));
    }
    say(explainUnreachableBlocks(inputs.blocks));
  }
  return status;
}

}  // namespace brenvik
