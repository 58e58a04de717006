// Loading the inputs step by step.
#include "cli/run_inputs.h"

#include <algorithm>
#include <set>
#include <utility>
#include <span>
#include <string_view>

#include "patch/vkp_line.h"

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

// The patch files a directory given with --check= holds, found by walking
// it and its sub-folders.
struct DirectoryWalk {
  std::vector<platform::NativeString> files;  // by path, byte-wise
  CheckedDirectory directory;
  std::optional<platform::NativeString> unlisted;  // the folder that could not be listed
  platform::SystemError reason;                    // and why
};

// Walks the directory `root`: every regular file named *.vkp (a link to one
// too) in it and in its sub-folders. Links to directories are not
// followed, and no entry that is no regular file is ever opened. Folders
// are taken from a stack of their own: the depth of a tree costs no
// stack frames.
DirectoryWalk walkDirectory(const platform::NativeString& root) {
  DirectoryWalk walk;
  walk.directory.path = root;
  struct Found {
    platform::NativeString path;
    platform::NativeString folder;  // the folder that holds it
    platform::NativeString top;     // the root's own sub-folder it lies in; empty in the root
  };
  std::vector<Found> found;
  struct Folder {
    platform::NativeString path;
    platform::NativeString top;
  };
  std::vector<Folder> pending = {{root, {}}};
  while (!pending.empty()) {
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    const platform::DirectoryListing listing = platform::listDirectory(folder.path);
    if (!listing.listed) {
      walk.unlisted = folder.path;
      walk.reason = listing.error;
      return walk;
    }
    using Type = platform::EntryType;
    for (const platform::DirectoryEntry& entry : listing.entries) {
      platform::NativeString path = platform::joinPath(folder.path, entry.name);
      if (entry.type == Type::Directory) {
        platform::NativeString top = folder.top.empty() ? path : folder.top;
        pending.push_back({std::move(path), std::move(top)});
        continue;
      }
      if (!isPatchFileName(entry.name) || entry.target == Type::Directory) continue;
      if (entry.target == Type::File) {
        found.push_back({std::move(path), folder.path, folder.top});
      } else {
        walk.directory.skipped.push_back(std::move(path));
      }
    }
  }
  const auto byPath = [](const Found& a, const Found& b) { return a.path < b.path; };
  std::sort(found.begin(), found.end(), byPath);
  std::sort(walk.directory.skipped.begin(), walk.directory.skipped.end());
  std::vector<platform::NativeString> folders;
  for (Found& file : found) {
    if (walk.directory.subFolder.empty() && !file.top.empty()) walk.directory.subFolder = file.top;
    folders.push_back(std::move(file.folder));
    walk.files.push_back(std::move(file.path));
  }
  std::sort(folders.begin(), folders.end());
  walk.directory.folders = static_cast<std::size_t>(std::unique(folders.begin(), folders.end()) - folders.begin());
  return walk;
}

// Whether `line` (without its line end) is a record line as brenvik
// writes it: "%X: " of the address, then "%02X" of 1 to 16 old bytes, a
// space, and as many new bytes.
bool isWrittenRecord(std::string_view line) {
  const auto isDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  const auto digitsFrom = [&](std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && isDigit(line[end])) ++end;
    return end - at;
  };
  const std::size_t address = digitsFrom(0);
  if (address == 0 || address > 8 || (address > 1 && line[0] == '0')) return false;
  if (line.substr(address, 2) != ": ") return false;
  const std::size_t old = digitsFrom(address + 2);
  if (old == 0 || old % 2 != 0 || old > 2 * kMaxBytesPerLine) return false;
  const std::size_t space = address + 2 + old;
  if (space >= line.size() || line[space] != ' ') return false;
  return digitsFrom(space + 1) == old && space + 1 + old == line.size();
}

// Whether `bytes` are a patch file as brenvik writes it: its last line the
// version trailer (of any version), or every line a record line in
// brenvik's form or a comment (header, names, the container's directive),
// each ended by CR LF, with one record line at least.
PatchFileRead::Own brenviksOwn(std::span<const std::uint8_t> bytes) {
  using Own = PatchFileRead::Own;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view trailer(kVersionTrailer);
  const std::string_view trailerStart = trailer.substr(0, trailer.rfind('v') + 1);  // ";generated by brenvik v"
  if (text.size() >= 3 && text.substr(text.size() - 2) == kLineEnd) {
    const std::size_t last = text.rfind('\n', text.size() - 3);
    const std::string_view lastLine = text.substr(last == std::string_view::npos ? 0 : last + 1);
    if (lastLine.starts_with(trailerStart)) return Own::ByItsTrailer;
  }
  bool record = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find(kLineEnd, at);
    if (end == std::string_view::npos) return Own::No;
    const std::string_view line = text.substr(at, end - at);
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) return Own::No;
    if (isWrittenRecord(line)) {
      record = true;
    } else if (!line.starts_with(";")) {
      return Own::No;
    }
    at = end + 2;
  }
  return record ? Own::ByItsLines : Own::No;
}

// Reads the patch file `path` for the --check= at `argument`.
// Whether brenvik wrote it is asked only of a run that writes patch files.
PatchFileRead readPatchFile(const platform::NativeString& path, std::size_t argument,
                            std::optional<platform::FileIdentity> identity, bool writesPatchFiles, VkpLoad& load) {
  PatchFileRead patch{path, {}, argument, identity, PatchFileRead::Own::No};
  if (writesPatchFiles) {
    load = loadVkpFile(path, [&patch](std::span<const std::uint8_t> bytes) { patch.brenviksOwn = brenviksOwn(bytes); });
  } else {
    load = loadVkpFile(path);
  }
  patch.file = std::move(load.file);
  return patch;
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
  // The patch files checked so far, by identity.
  std::set<std::pair<std::uint64_t, std::uint64_t>> checked;
  const bool writesPatchFiles = std::any_of(commandLine.steps.begin(), commandLine.steps.end(),
                                            [](const CommandStep& step) { return step.kind == Kind::Elf; });
  // A firmware file (-f, or --onto= of a port) into `table`: probed, or
  // taken as a raw image at the --base= before it.
  const auto loadFirmware = [&load](const CommandStep& step, FirmwareBlockTable& table, std::uint8_t& fillByte) {
    load.firmware = step.base ? loadRawImageAt(step.value, *step.base, table, fillByte)
                              : probeFirmwareFile(step.value, table, fillByte);
    if (!load.firmware.loaded()) return false;
    if (load.firmware.vectorBase) {
      load.baseAgainstVectors.push_back({step.argument, step.value, *step.base, *load.firmware.vectorBase});
    }
    return true;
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
        if (!loadFirmware(step, inputs.blocks, inputs.fillByte)) return stop(End::Unreadable, step);
        ++inputs.firmwareCount;
        inputs.firmwareFormats.push_back({step.value, load.firmware.format, load.firmware.bytesOnly});
        break;
      case Kind::Header:
        load.header = readHeaderFile(step.value);
        if (!load.header.read()) return stop(End::Unreadable, step);
        inputs.fileOptions.header = formatHeaderComments(load.header.text);
        break;
      case Kind::Check:
      case Kind::Apply:
      case Kind::Undo: {
        const bool checks = step.kind == Kind::Check;
        std::vector<platform::NativeString> files = {step.value};
        if (platform::isDirectory(step.value)) {
          DirectoryWalk walk = walkDirectory(step.value);
          if (walk.unlisted) {
            load.patchPath = *walk.unlisted;
            load.patchSystem = walk.reason;
            load.patchDirectory = InputsLoad::PatchDirectory::CannotList;
            return stop(End::Unreadable, step);
          }
          load.checkedDirectories.push_back(std::move(walk.directory));
          if (walk.files.empty()) {
            load.patchPath = step.value;
            load.patchDirectory = InputsLoad::PatchDirectory::NoPatchFile;
            return stop(End::Unreadable, step);
          }
          files = std::move(walk.files);
        }
        for (const platform::NativeString& path : files) {
          // A file checked twice (named again, found again in a folder, or
          // through a link) is one file: its writes are not its own conflicts.
          // Applied twice, a file is applied twice: the second finds it applied.
          const auto identity = platform::fileIdentity(path);
          if (checks && identity && !checked.insert({identity->device, identity->index}).second) continue;
          VkpLoad patch;
          PatchFileRead read = readPatchFile(path, step.argument, identity, writesPatchFiles, patch);
          if (!patch.read()) {
            load.patchPath = path;
            load.patchLoad = patch.kind;
            load.patchSystem = patch.system;
            return stop(End::Unreadable, step);
          }
          // A patch file checked is an input like the others: no patch
          // file of the run takes its place.
          if (read.identity) inputs.inputFiles.push_back(*read.identity);
          read.undo = step.kind == Kind::Undo;
          (checks ? inputs.patches : inputs.applied).push_back(std::move(read));
        }
        ++load.stepsTaken;
        continue;  // each file is protected above, not the directory
      }
      case Kind::Port: {
        VkpLoad patch = loadVkpFile(step.value, [&inputs](std::span<const std::uint8_t> bytes) {
          inputs.portText.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
        if (!patch.read()) {
          load.patchPath = step.value;
          load.patchLoad = patch.kind;
          load.patchSystem = patch.system;
          return stop(End::Unreadable, step);
        }
        inputs.port = PatchFileRead{step.value, std::move(patch.file), step.argument, platform::fileIdentity(step.value),
                                    PatchFileRead::Own::No};
        break;
      }
      case Kind::Onto:
        if (!loadFirmware(step, inputs.ontoBlocks, inputs.ontoFillByte)) return stop(End::Unreadable, step);
        ++inputs.ontoCount;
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

const PatchFileRead* patchFileOf(const std::vector<PatchFileRead>& patches, const platform::FileIdentity& identity) {
  for (const PatchFileRead& patch : patches) {
    if (patch.identity == identity) return &patch;
  }
  return nullptr;
}

}  // namespace brenvik
