// A run's outcome: how it ended and what it found on the way, as one value.
// The console text, the notes of --explain, the map of --map and the JSON
// form of --outcome= each only render it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_inputs.h"
#include "firmware/firmware_block.h"
#include "patch/patch_generator.h"
#include "platform/native_string.h"

namespace brenvik {

// The stretches of phone addresses that one firmware file's blocks cover,
// stretches that overlap or touch joined, in ascending order.
struct HeldRanges {
  static constexpr std::size_t kShown = 8;
  struct Range {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // one past the last; may be 2^32
  };
  std::vector<Range> shown;  // the lowest kShown
  std::uint64_t more = 0;    // how many more there are
};

// A block dropped for another file's at the same address, under addresses
// whose old bytes are the fill byte since no block holds them.
struct DroppedUnderFill {
  std::size_t fill = 0;  // index into walk.record.fills
  DroppedBlock dropped;
};

struct RunOutcome {
  enum class End {
    Help,             // -h or --help
    Version,          // --version
    BadArgument,      // an argument that is no switch or option
    Unreadable,       // a file (-e, -f, --header=) not loaded
    NoSuchDirectory,  // --out-dir= names no directory
    NothingToPatch,   // every step taken, but no segment or no block: the usage text
    Walked,           // the walk ran; walk.stop tells whether it stopped
    OutcomeOverInput, // --outcome= names an input file: nothing loaded, nothing written
  };
  End end = End::Walked;
  int status = 1;

  std::vector<platform::NativeString> arguments;  // the program name first
  // --outcome=: its file, and the argument that names the input file it
  // names (OutcomeOverInput), or the patch file of this run it names (the
  // walk done; the JSON form is then not written either).
  std::optional<platform::NativeString> outcomeFile;
  std::size_t outcomeOverArgument = 0;
  std::optional<platform::NativeString> outcomeOverPatchFile;
  InputsLoad load;
  FileStart elfStart = FileStart::Unknown;  // what the last -e file's first bytes look like
  std::int32_t firmwareCount = 0;
  bool segmentsEmpty = true;
  bool blocksEmpty = true;
  std::uint8_t fillByte = kFillByteFlash;
  // The firmware files by source index: their paths as given.
  std::vector<platform::NativeString> firmwareFiles;

  WalkOutcome walk;  // Walked: what the walk did (recorded when asked for)
  // When the walk stopped at a line in no firmware file: what each
  // firmware file holds, by source index.
  std::vector<HeldRanges> held;
  std::vector<DroppedBlock> dropped;             // from the block table
  std::vector<DroppedUnderFill> droppedUnderFill;
  std::vector<FirmwareBlock> unreachable;        // blocks whose end passes 2^32: no address finds them
  std::vector<SegmentOverlap> overlaps;          // segments that write the same addresses
  // --names: why the ELF file's names could not be read (kind Read when
  // they were, or when not asked for), and for each span of walk.record
  // the name it lies in (the last name at or below its first address, else
  // the first within it; empty when none).
  ElfNames namesRead;
  std::vector<std::string> spanNames;
};

// Carries out the run `commandLine` asks for (from `arguments`): loads its
// inputs in order and, when both tables hold something, walks them. The
// walk is recorded when `record` (for --map, --explain and --outcome=).
// Prints nothing.
RunOutcome carryOutRun(const CommandLine& commandLine, const std::vector<platform::NativeString>& arguments,
                       bool record);

}  // namespace brenvik
