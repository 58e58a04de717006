// Loading what the command line names: the ELF file, the firmware files,
// the header file and the output directory, in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "cli/command_line.h"
#include "elf/elf_loader.h"
#include "firmware/firmware_block.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_file_writer.h"
#include "patch/patch_header.h"
#include "platform/paths.h"
#include "vkp/vkp_load.h"

namespace brenvik {

// A patch file given with --check (or found in a directory given so), as read.
struct PatchFileRead {
  platform::NativeString path;  // as given, or joined to the directory given
  VkpFile file;
  std::size_t argument = 0;  // the --check='s number on the command line
  std::optional<platform::FileIdentity> identity;  // never to be written over
  // Whether its bytes, as read, are a patch file as brenvik writes them:
  // its last line the version trailer, or else every line one brenvik
  // writes (records in its form, comment lines), CR LF after each.
  enum class Own : std::uint8_t { No, ByItsLines, ByItsTrailer };
  Own brenviksOwn = Own::No;
  bool undo = false;  // given with --undo= (else --check= or --apply=)
};

// A directory given with --check=, as walked: its sub-folders, links to
// directories not followed.
struct CheckedDirectory {
  platform::NativeString path;  // as given
  std::size_t folders = 0;      // the folders that hold its patch files (it among them)
  // The first of its own sub-folders, in the order of the files, that
  // holds patch files, joined to it; empty when none does.
  platform::NativeString subFolder;
  // Entries named as patch files that are no regular file (FIFOs, devices,
  // links that lead nowhere): never opened.
  std::vector<platform::NativeString> skipped;
};

// The state of one run, owned by the driver: the tables and everything the
// patch generator is given.
struct RunInputs {
  SegmentMap segments;
  FirmwareBlockTable blocks;
  std::uint8_t fillByte = kFillByteFlash;  // set by every firmware file loaded
  std::int32_t firmwareCount = 0;
  std::vector<platform::FileIdentity> inputFiles;  // never to be written over: patch files checked too
  PatchFileOptions fileOptions;
  ElfNames names;  // --names (or --check with -e): of the last ELF file loaded
  std::vector<PatchFileRead> patches;  // --check, in the order given
  std::vector<PatchFileRead> applied;  // --apply and --undo, in the order given
  // Each firmware file loaded, by path as given: its format, and whether it
  // is a raw image (its bytes and nothing else).
  struct FirmwareFormat {
    platform::NativeString path;
    const char* format = "";
    bool bytesOnly = false;
  };
  std::vector<FirmwareFormat> firmwareFormats;
  // --port=: the patch file to port and its text as read (the ported file
  // keeps its comments); --onto=: the new firmware's files.
  std::optional<PatchFileRead> port;
  std::string portText;
  FirmwareBlockTable ontoBlocks;
  std::uint8_t ontoFillByte = kFillByteFlash;
  std::int32_t ontoCount = 0;
};

// A raw image given its address (--base=) whose own vector table places it
// elsewhere: loaded at the address given.
struct BaseAgainstVectors {
  std::size_t argument = 0;  // the -f's number on the command line
  platform::NativeString path;
  std::uint32_t given = 0;
  std::uint32_t vectorBase = 0;
};

// How a run ends: one value from the command line to the outcome.
enum class RunEnd {
  Help,              // -h or --help reached
  Version,           // --version reached
  BadArgument,       // an argument that is no switch or option
  Unreadable,        // a file (-e, -f, --header=) could not be loaded
  NoSuchDirectory,   // --out-dir= names no directory
  OutcomeOverInput,  // --outcome= names an input file: nothing loaded, nothing written
  NothingToPatch,    // every step taken, but no segment or no block: the usage text
  Walked,            // the walk ran; its stop tells whether it stopped
  Checked,           // --check without -e or without -f: the patch files checked, nothing written
  Conflict,          // --check with -e: the patch conflicts with a patch file checked; nothing written
  CheckedUnreadable, // --check with -e: a patch file checked cannot be read; nothing written
  Applied,           // --apply or --undo: the copies written, or refused with nothing written
  FreeListed,        // --free without -e: the free space said
  PortIncomplete,    // --port= without -f or without --onto=: nothing to port between
  PortWithElf,       // --port= with -e: a port makes no patch of an ELF file; nothing written
  PortDoesNotFit,    // --port=: the patch file does not fit the -f firmware (or cannot be read); nothing written
  PortRefused,       // --port=: a record has no certain place in the new firmware; nothing written
  Ported,            // --port=: every record ported; the ported file written, or why not (PortOutcome)
};

// How loading ended, and for a failure what the step that ended it found.
struct InputsLoad {
  std::optional<RunEnd> end;  // the end a step brought about; none when every step was taken
  std::optional<CommandStep> step;  // the step that ended it; none when Loaded
  std::size_t stepsTaken = 0;       // steps done before it, from the first
  bool elfGiven = false;            // an -e step was taken
  ElfLoad elf;                      // the last -e: what the loader found
  platform::NativeString elfPath;   // and its path
  FirmwareLoad firmware;            // the last -f: what the prober found
  HeaderRead header;                // --header=: what was read
  bool outDirIsFile = false;        // NoSuchDirectory: the name is a file's
  // Unreadable --check: the patch file that was not read (in a directory
  // given, the file's path) and why.
  // OutcomeOverInput for a patch file checked: that file.
  platform::NativeString patchPath;
  VkpLoad::Kind patchLoad = VkpLoad::Kind::Read;
  platform::SystemError patchSystem;
  // Unreadable --check=DIR: a folder that could not be listed (patchPath,
  // with the reason in patchSystem), or no patch file under it.
  enum class PatchDirectory : std::uint8_t { Read, CannotList, NoPatchFile };
  PatchDirectory patchDirectory = PatchDirectory::Read;
  std::vector<CheckedDirectory> checkedDirectories;  // each --check=DIR, in order
  std::vector<BaseAgainstVectors> baseAgainstVectors;  // of every -f loaded, in order
};

// Takes the steps of `commandLine` in order into `inputs`, up to the first
// that ends the loading. Every file loaded is recorded in
// `inputs.inputFiles`.
InputsLoad loadInputs(const CommandLine& commandLine, RunInputs& inputs);

// The patch file among `patches` that `identity` is, if any.
const PatchFileRead* patchFileOf(const std::vector<PatchFileRead>& patches, const platform::FileIdentity& identity);

}  // namespace brenvik
