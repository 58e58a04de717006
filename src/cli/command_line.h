// The command line read into one record: what to load, in the order given,
// and the flags that shape the patch files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_string.h"

namespace brenvik {

// One thing the command line asks for, at the place where it asks for it.
// Files are loaded in this order, and the first step that fails ends the
// run there, so a later bad argument is never reported before an earlier
// unreadable file.
struct CommandStep {
  enum class Kind {
    Elf,          // -eFILE
    Firmware,     // -fFILE, with `base` when a --base=ADDR came before it
    Header,       // --header=FILE
    OutDir,       // --out-dir=DIR
    Check,        // --check=FILE: a patch file, or a directory of them
    Apply,        // --apply=FILE: a patch file (or a directory of them) to apply to the firmware
    Undo,         // --undo=FILE: one to take back off it
    Help,         // -h, --help
    Version,      // --version
    BadArgument,  // an argument that is no switch or option (see `rule`)
    Port,         // --port=PATCH: the patch file to port from the -f firmware
    Onto,         // --onto=FILE: a file of the new firmware, with `base` as for -f
  };
  // Which rule a bad argument broke.
  enum class Rule {
    None,
    NotASwitch,      // no switch or option of that name
    BadAddress,      // --base= takes 1 to 8 hexadecimal digits
    BaseTwice,       // a --base= with no -f between it and the next one
    BaseWithoutFile, // a --base= that no -f or --onto= follows
    OptionWithoutEquals,  // an option's name alone ("--header"), another argument after it
    OptionWithoutValue,   // an option's name alone, and nothing after it
    BadSize,              // --free= takes a number of bytes
  };
  // How the path of -e or -f stands, where it is not where the user likely
  // meant it to be.
  enum class PathForm {
    Plain,
    EmptyAtEnd,         // "-e" and no argument after it
    EmptyNextIsOption,  // "-e", then an argument that starts with '-'
    EmptyNextTaken,     // "-e", then a path of its own ("-e file.elf")
    WithEquals,         // "-e=file.elf"
    WithTilde,          // "-e~/file.elf", which no shell expands
  };

  Kind kind = Kind::BadArgument;
  std::size_t argument = 0;       // its number on the command line, from 1
  platform::NativeString value;   // the path or directory; a bad argument's text
  std::optional<std::uint32_t> base;
  Rule rule = Rule::None;
  std::size_t baseArgument = 0;  // Firmware with `base`: the number of the --base= that gave it
  PathForm pathForm = PathForm::Plain;  // Elf and Firmware
  std::size_t option = 0;               // OptionWithoutEquals, OptionWithoutValue: its row of kOptions
};

struct CommandLine {
  std::vector<CommandStep> steps;
  bool addVersionTrailer = false;  // -v
  bool printMap = false;           // --map
  bool explain = false;            // --explain
  bool names = false;              // --names
  // --outcome=FILE: where the run's outcome goes as JSON (the last one counts).
  std::optional<platform::NativeString> outcomeFile;
  // --free (0: list the free runs) or --free=SIZE (the lowest that holds SIZE bytes).
  std::optional<std::uint64_t> freeSize;

  // Whether a --check is given; without an -e, the run checks patch files.
  bool checks() const { return hasStep(CommandStep::Kind::Check); }
  // Whether a --port= is given: the run ports that patch file and nothing else.
  bool ports() const { return hasStep(CommandStep::Kind::Port); }
  bool checksOnly() const { return checks() && !hasStep(CommandStep::Kind::Elf); }
  // Whether patch files are applied to (or undone on) the firmware.
  bool applies() const { return hasStep(CommandStep::Kind::Apply) || hasStep(CommandStep::Kind::Undo); }
  bool hasStep(CommandStep::Kind kind) const {
    for (const CommandStep& step : steps) {
      if (step.kind == kind) return true;
    }
    return false;
  }
};

// One switch or option as --help lists it and the notes name it.
struct OptionInfo {
  const char* usage;  // as --help writes it: "-eFILE", "-h, --help", "--header=FILE"
  const char* help;   // what it does, one line
  const char* name;   // an option's name before '=' ("--header"), else nullptr
  const char* value;  // the word for its value ("FILE"), else nullptr
  bool isSwitch;      // a letter switch (-e, -f, -v)
};

// Every switch and option, in the order --help lists them.
extern const OptionInfo kOptions[];
extern const std::size_t kOptionCount;

// Every option but the letter switches, each spelling apart, as --help
// lists them: "-h", "--help", "--version", "--header=FILE", ...
std::vector<std::string> optionSpellings();

// Reads `arguments` (the program name first) from left to right. Switches
// are "-" and a letter (e, f or v in either case) with the rest of the same
// argument as their value; options are whole arguments ("--map") or
// prefixes ending in "=" ("--header=FILE"). A --base= that is still waiting
// for its -f when the arguments end is a bad argument after every other step.
CommandLine parseCommandLine(const std::vector<platform::NativeString>& arguments);

// The arguments 1 to count - 1, in the order that puts the -f naming
// `moved` (with the --base= that gives its address) in front of the first
// -f naming `before` (with its --base=): the order in which the block of
// `moved` is the one kept at a base address both files give. Unchanged
// when either is not given or `moved` comes first already.
std::vector<std::size_t> argumentsWithFirmwareMoved(const CommandLine& commandLine, std::size_t count,
                                                    const platform::NativeString& moved,
                                                    const platform::NativeString& before);

// 1 to 8 hexadecimal digits, with or without 0x or 0X in front; nothing else.
std::optional<std::uint32_t> parseHexAddress(const platform::NativeString& text);

}  // namespace brenvik
