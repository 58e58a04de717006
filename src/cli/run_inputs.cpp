// Loading the inputs step by step.
#include "cli/run_inputs.h"

namespace brenvik {
namespace {

// Remembers the file behind `path` so that no patch file is ever written over it.
void protectInput(const platform::NativeString& path, std::vector<platform::FileIdentity>& inputFiles) {
  if (const auto identity = platform::fileIdentity(path)) inputFiles.push_back(*identity);
}

}  // namespace

InputsLoad loadInputs(const CommandLine& commandLine, RunInputs& inputs) {
  using Kind = CommandStep::Kind;
  using End = RunEnd;
  InputsLoad load;
  const auto stop = [&load](End end, const CommandStep& step) {
    load.end = end;
    load.step = step;
    return load;
  };
  for (const CommandStep& step : commandLine.steps) {
    switch (step.kind) {
      case Kind::Help:
        return stop(End::Help, step);
      case Kind::Version:
        return stop(End::Version, step);
      case Kind::BadArgument:
        return stop(End::BadArgument, step);
      case Kind::Elf:
        load.elfGiven = true;
        load.elfPath = step.value;
        load.elf = loadElfSegments(step.value, inputs.segments, commandLine.names ? &inputs.names : nullptr);
        if (!load.elf.loaded()) return stop(End::Unreadable, step);
        break;
      case Kind::Firmware:
        load.firmware = step.base ? loadRawImageAt(step.value, *step.base, inputs.blocks, inputs.fillByte)
                                  : probeFirmwareFile(step.value, inputs.blocks, inputs.fillByte);
        if (!load.firmware.loaded()) return stop(End::Unreadable, step);
        if (load.firmware.vectorBase) {
          load.baseAgainstVectors.push_back({step.argument, step.value, *step.base, *load.firmware.vectorBase});
        }
        ++inputs.firmwareCount;
        break;
      case Kind::Header:
        load.header = readHeaderFile(step.value);
        if (!load.header.read()) return stop(End::Unreadable, step);
        inputs.fileOptions.header = formatHeaderComments(load.header.text);
        break;
      case Kind::OutDir:
        if (!platform::isDirectory(step.value)) {
          load.outDirIsFile = platform::fileIdentity(step.value).has_value();
          return stop(End::NoSuchDirectory, step);
        }
        inputs.fileOptions.outputDirectory = step.value;
        ++load.stepsTaken;
        continue;  // a directory is no input file
    }
    ++load.stepsTaken;
    protectInput(step.value, inputs.inputFiles);
  }
  return load;
}

}  // namespace brenvik
