// Loading the inputs step by step.
#include "cli/run_inputs.h"

#include <algorithm>

namespace brenvik {
namespace {

// Remembers the file behind `path` so that no patch file is ever written over it.
void protectInput(const platform::NativeString& path, std::vector<platform::FileIdentity>& inputFiles) {
  if (const auto identity = platform::fileIdentity(path)) inputFiles.push_back(*identity);
}

// Whether `name` ends in ".vkp", in any case.
bool isPatchFileName(const platform::NativeString& name) {
  static constexpr char kSuffix[] = ".VKP";
  constexpr std::size_t length = sizeof kSuffix - 1;
  if (name.size() <= length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (platform::asciiUpper(name[name.size() - length + i]) != platform::NativeChar(kSuffix[i])) return false;
  }
  return true;
}

// The patch files --check=`path` names: the file itself, or the .vkp files
// in the directory, by name. None when the directory cannot be read.
std::optional<std::vector<platform::NativeString>> patchFilesOf(const platform::NativeString& path) {
  if (!platform::isDirectory(path)) return std::vector<platform::NativeString>{path};
  auto names = platform::directoryNames(path);
  if (!names) return std::nullopt;
  std::vector<platform::NativeString> files;
  for (const platform::NativeString& name : *names) {
    if (!isPatchFileName(name)) continue;
    platform::NativeString file = platform::joinPath(path, name);
    if (!platform::isDirectory(file)) files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end());
  return files;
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
        load.elf = loadElfSegments(step.value, inputs.segments,
                                   commandLine.names || commandLine.checks() ? &inputs.names : nullptr);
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
      case Kind::Check: {
        const auto files = patchFilesOf(step.value);
        if (!files) {
          load.patchPath = step.value;
          load.patchLoad = VkpLoad::Kind::CannotRead;
          return stop(End::Unreadable, step);
        }
        for (const platform::NativeString& path : *files) {
          VkpLoad patch = loadVkpFile(path);
          if (!patch.read()) {
            load.patchPath = path;
            load.patchLoad = patch.kind;
            load.patchSystem = patch.system;
            return stop(End::Unreadable, step);
          }
          inputs.patches.push_back({path, std::move(patch.file)});
        }
        ++load.stepsTaken;
        continue;  // a patch file checked may be written over: it is one of the tool's outputs
      }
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
