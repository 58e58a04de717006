// Reading the arguments into steps and flags.
#include "cli/command_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "text/hex.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeChar;
using platform::NativeString;

bool isAscii(const NativeString& text, std::string_view ascii) { return text == fromAscii(ascii); }

// The text after `prefix` (such as "--header="), when `argument` starts with it.
std::optional<NativeString> optionValue(const NativeString& argument, std::string_view prefix) {
  const NativeString start = fromAscii(prefix);
  // An argument shorter than the prefix compares unequal, so no length test is needed. `--header=`
  // alone gives an empty string, not nullopt: the option was given, with an empty value.
  if (argument.compare(0, start.size(), start) != 0) return std::nullopt;
  return argument.substr(start.size());
}

// How the path of the switch at `arguments[n]` stands (see PathForm).
CommandStep::PathForm pathFormOf(const std::vector<NativeString>& arguments, std::size_t n) {
  using Form = CommandStep::PathForm;
  const NativeString& argument = arguments[n];
  // Only the two characters of the switch are there, such as `-f`, so its path is empty. The next
  // argument is looked at but not consumed; parseCommandLine still reads it by itself.
  if (argument.size() == 2) {
    if (n + 1 >= arguments.size()) return Form::EmptyAtEnd;
    const NativeString& next = arguments[n + 1];
    return !next.empty() && next.front() == NativeChar('-') ? Form::EmptyNextIsOption : Form::EmptyNextTaken;
  }
  // Reading index 2 relies on the caller, which gets here only with at least two characters, and
  // on the test above, which has dealt with exactly two.
  if (argument[2] == NativeChar('=')) return Form::WithEquals;
  if (argument[2] == NativeChar('~')) return Form::WithTilde;
  return Form::Plain;
}

// The row of kOptions whose option `argument` names without its '=' and
// value ("--header"), if any.
std::optional<std::size_t> optionNamed(const NativeString& argument) {
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    // Rows without a name are skipped, and the whole argument must match: `--header` finds its
    // row, `--headers` finds none.
    if (kOptions[i].name != nullptr && isAscii(argument, kOptions[i].name)) return i;
  }
  return std::nullopt;
}

// A number of bytes above 0: decimal digits, or hexadecimal after 0x.
std::optional<std::uint64_t> parseSize(const NativeString& text) {
  // At least one character must follow 0x. The value then has the 32-bit limit of parseHexAddress,
  // and 0 is refused as it is for decimal.
  if (text.size() > 2 && text[0] == NativeChar('0') && (text[1] == NativeChar('x') || text[1] == NativeChar('X'))) {
    const auto value = parseHexAddress(text);
    return value && *value != 0 ? std::optional<std::uint64_t>(*value) : std::nullopt;
  }
  // Ten digits are enough for 4294967295, the largest size accepted, and keep the sum far from
  // overflowing 64 bits. Leading zeros count too: 00000000001 has eleven characters and is
  // refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const NativeChar c : text) {
    if (c < NativeChar('0') || c > NativeChar('9')) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - NativeChar('0'));
  }
  // Ten digits can still pass the 32-bit limit, as 9999999999 does, so the value itself is tested
  // as well. With 0 refused here, a freeSize of 0 can only come from a plain `--free`.
  return value != 0 && value <= 0xFFFFFFFFu ? std::optional<std::uint64_t>(value) : std::nullopt;
}

}  // namespace

// One row for each option: usage, description, the bare name and its value's name, and whether it
// is a switch. optionNamed() returns an index into this table, which is kept in the step, and
// optionSpellings() splits the usage at its commas, so the usage text is data as well as help. A
// bare name belongs only in rows whose option needs a value.
const OptionInfo kOptions[] = {
    {"-eFILE", "the ELF file with the patch (the last -e counts)", nullptr, nullptr, true},
    {"-fFILE", "a firmware file (raw, mbn/ssw/babe, cxc); one -f per file", nullptr, nullptr, true},
    {"-v", "end every patch file with the brenvik version line", nullptr, nullptr, true},
    {"-h, --help", "print this text and stop", nullptr, nullptr, false},
    {"--version", "print the version line and stop", nullptr, nullptr, false},
    {"--header=FILE", "start every patch file with the lines of FILE, as ; comments", "--header", "FILE", false},
    {"--out-dir=DIR", "write the patch files into DIR (which must exist)", "--out-dir", "DIR", false},
    {"--base=ADDR", "take the next -f file as a raw image from hex address ADDR", "--base", "ADDR", false},
    {"--map", "after the run, list which addresses went to which file", nullptr, nullptr, false},
    {"--explain", "after the messages, say why, in lines that begin with \"note: \"", nullptr, nullptr, false},
    {"--names", "before each patch line, name the sections and symbols that start in it", nullptr, nullptr, false},
    {"--check=FILE", "check a patch file (each .vkp of a directory) against -f and the others", "--check",
     "FILE", false},
    {"--outcome=FILE", "write how the run ended, and what it did, to FILE as JSON", "--outcome", "FILE", false},
    {"--apply=FILE", "apply a patch file (each .vkp of a directory) to copies of the -f raw images", "--apply", "FILE",
     false},
    {"--undo=FILE", "take a patch file back off copies of the -f raw images", "--undo", "FILE", false},
    {"--free[=SIZE]", "list the erased runs of -f that no --check= file writes; with SIZE, where SIZE bytes fit",
     nullptr, nullptr, false},
    {"--port=PATCH", "port the patch file PATCH, made for the -f firmware, to the --onto= firmware (not with -e)",
     "--port",
     "PATCH", false},
    {"--onto=FILE", "a file of the new firmware for --port= (--base= before it as for -f)", "--onto", "FILE", false},
};
const std::size_t kOptionCount = std::size(kOptions);

std::optional<std::uint32_t> parseHexAddress(const NativeString& text) {
  std::size_t start = 0;
  if (text.size() >= 2 && text[0] == NativeChar('0') && (text[1] == NativeChar('x') || text[1] == NativeChar('X'))) {
    start = 2;
  }
  std::string digits;
  for (std::size_t i = start; i < text.size(); ++i) {
    // The cast to unsigned matters where NativeChar is signed, as bytes above 0x7F would be
    // negative and pass. Without the test, narrowing could turn a foreign character into a digit:
    // U+0131 would become 0x31, which is `1`.
    if (static_cast<std::make_unsigned_t<NativeChar>>(text[i]) > 0x7F) return std::nullopt;
    digits.push_back(static_cast<char>(text[i]));
  }
  return parseHex32(digits);
}

std::vector<std::string> optionSpellings() {
  std::vector<std::string> spellings;
  for (std::size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].isSwitch) continue;
    std::string_view usage = kOptions[i].usage;
    // Takes the spellings before each comma off the front; what remains is the last one. `-h,
    // --help` gives `-h` and then `--help`, while a usage without a comma is added whole.
    for (std::size_t comma; (comma = usage.find(", ")) != std::string_view::npos; usage.remove_prefix(comma + 2)) {
      spellings.emplace_back(usage.substr(0, comma));
    }
    spellings.emplace_back(usage);
  }
  return spellings;
}

// Returns the argument numbers, from 1 on, in the order that puts the -f of `moved` ahead of the
// -f of `before`. `count` must be the size of the argument list that was parsed, or the searches
// below could miss. The order stays as given when either path is unknown or `moved` already comes
// first.
std::vector<std::size_t> argumentsWithFirmwareMoved(const CommandLine& commandLine, std::size_t count,
                                                    const NativeString& moved, const NativeString& before) {
  const auto firmwareStep = [&commandLine](const NativeString& path) -> const CommandStep* {
    for (const CommandStep& step : commandLine.steps) {
      // Paths are compared as typed, and the first match wins when a file is given twice.
      if (step.kind == CommandStep::Kind::Firmware && step.value == path) return &step;
    }
    return nullptr;
  };
  // An -f step's arguments: its --base= (when it has one) and itself.
  const auto firstOf = [](const CommandStep& step) { return step.base ? step.baseArgument : step.argument; };
  std::vector<std::size_t> order;
  for (std::size_t n = 1; n < count; ++n) order.push_back(n);
  const CommandStep* from = firmwareStep(moved);
  const CommandStep* to = firmwareStep(before);
  if (from != nullptr && to != nullptr && to->argument < from->argument) {
    // The unit runs from the --base= to its -f, and whatever stands between them moves along. It
    // cannot overlap the target's unit, because an -f uses up the waiting base, so the later -f's
    // base comes after the earlier -f.
    const auto unitBegin = std::find(order.begin(), order.end(), firstOf(*from));
    const auto unitEnd = std::find(order.begin(), order.end(), from->argument) + 1;
    const auto target = std::find(order.begin(), order.end(), firstOf(*to));
    // Brings the unit to the target and shifts the rest back, keeping their order. With `-fA
    // --base=0 -fB`, moving B before A turns 1 2 3 into 2 3 1, so the base stays with B.
    std::rotate(target, unitBegin, unitEnd);
  }
  return order;
}

// Never stops at a bad argument: each becomes a step of its own, with the rule it broke, and
// reading goes on. Files and actions become steps in the order given, while plain settings such as
// --map go straight into fields, where a later one replaces an earlier one.
CommandLine parseCommandLine(const std::vector<NativeString>& arguments) {
  using Kind = CommandStep::Kind;
  using Rule = CommandStep::Rule;
  CommandLine commandLine;
  // A --base= waiting for its -f.
  std::optional<CommandStep> pendingBase;
  const auto bad = [&commandLine](std::size_t n, const NativeString& text, Rule rule) {
    commandLine.steps.push_back({Kind::BadArgument, n, text, std::nullopt, rule});
  };

  // Starts at 1, since argument 0 is the program's own name.
  for (std::size_t n = 1; n < arguments.size(); ++n) {
    const NativeString& argument = arguments[n];
    // Options are whole arguments or prefixes ending in "="; nothing that the
    // switches take ("-e...", "-f...", "-v...") is one of them.
    if (isAscii(argument, "-h") || isAscii(argument, "--help")) {
      commandLine.steps.push_back({Kind::Help, n, {}, std::nullopt, Rule::None});
    } else if (isAscii(argument, "--version")) {
      commandLine.steps.push_back({Kind::Version, n, {}, std::nullopt, Rule::None});
    } else if (isAscii(argument, "--map")) {
      commandLine.printMap = true;
    } else if (isAscii(argument, "--explain")) {
      commandLine.explain = true;
    } else if (isAscii(argument, "--names")) {
      commandLine.names = true;
    } else if (const auto file = optionValue(argument, "--outcome=")) {
      commandLine.outcomeFile = *file;
    } else if (const auto path = optionValue(argument, "--header=")) {
      commandLine.steps.push_back({Kind::Header, n, *path, std::nullopt, Rule::None});
    } else if (const auto patch = optionValue(argument, "--check=")) {
      commandLine.steps.push_back({Kind::Check, n, *patch, std::nullopt, Rule::None});
    } else if (const auto applied = optionValue(argument, "--apply=")) {
      commandLine.steps.push_back({Kind::Apply, n, *applied, std::nullopt, Rule::None});
    } else if (const auto undone = optionValue(argument, "--undo=")) {
      commandLine.steps.push_back({Kind::Undo, n, *undone, std::nullopt, Rule::None});
    } else if (isAscii(argument, "--free")) {
      commandLine.freeSize = 0;
    } else if (const auto size = optionValue(argument, "--free=")) {
      const auto bytes = parseSize(*size);
      if (bytes) {
        commandLine.freeSize = *bytes;
      } else {
        bad(n, argument, Rule::BadSize);
      }
    } else if (const auto ported = optionValue(argument, "--port=")) {
      commandLine.steps.push_back({Kind::Port, n, *ported, std::nullopt, Rule::None});
    } else if (const auto onto = optionValue(argument, "--onto=")) {
      commandLine.steps.push_back({Kind::Onto, n, *onto, std::nullopt, Rule::None});
      // A waiting base goes to whichever comes next, an --onto= or an -f, and is then cleared so
      // that it cannot apply to a second file.
      if (pendingBase) {
        commandLine.steps.back().base = pendingBase->base;
        commandLine.steps.back().baseArgument = pendingBase->argument;
      }
      pendingBase.reset();
    } else if (const auto directory = optionValue(argument, "--out-dir=")) {
      commandLine.steps.push_back({Kind::OutDir, n, *directory, std::nullopt, Rule::None});
    } else if (const auto value = optionValue(argument, "--base=")) {
      const auto address = parseHexAddress(*value);
      if (!address) {
        bad(n, argument, Rule::BadAddress);
      } else if (pendingBase) {
        // Two bases in a row: the first would be lost, which is never meant.
        bad(pendingBase->argument, pendingBase->value, Rule::BaseTwice);
      } else {
        // Stored as a ready-made error step. If a file follows, only its address and argument
        // number are used; if none does, it is added as it stands after the loop.
        pendingBase = CommandStep{Kind::BadArgument, n, argument, address, Rule::BaseWithoutFile};
      }
    } else {
      // Switches are told by their second letter in either case, so `-Fdump.bin` and `-fdump.bin`
      // are the same. An argument that is too short or has no dash gives 0 and falls through to
      // the errors.
      const NativeChar letter =
          (argument.size() >= 2 && argument[0] == '-') ? platform::asciiUpper(argument[1]) : 0;
      if (letter == 'E') {
        commandLine.steps.push_back({Kind::Elf, n, argument.substr(2), std::nullopt, Rule::None});
        commandLine.steps.back().pathForm = pathFormOf(arguments, n);
      } else if (letter == 'F') {
        commandLine.steps.push_back({Kind::Firmware, n, argument.substr(2), std::nullopt, Rule::None});
        commandLine.steps.back().pathForm = pathFormOf(arguments, n);
        if (pendingBase) {
          commandLine.steps.back().base = pendingBase->base;
          commandLine.steps.back().baseArgument = pendingBase->argument;
        }
        pendingBase.reset();
      } else if (letter == 'V') {
        commandLine.addVersionTrailer = true;
      } else if (const auto option = optionNamed(argument)) {
        // An option that needs a value was given without its `=`. Whether another argument follows
        // decides the rule: `--header notes.txt` breaks OptionWithoutEquals, a final `--header`
        // OptionWithoutValue.
        bad(n, argument, n + 1 < arguments.size() ? Rule::OptionWithoutEquals : Rule::OptionWithoutValue);
        commandLine.steps.back().option = *option;
      } else {
        bad(n, argument, Rule::NotASwitch);
      }
    }
  }
  // A base that no file took up is reported last, so this step can come after steps with higher
  // argument numbers.
  if (pendingBase) commandLine.steps.push_back(*pendingBase);
  return commandLine;
}

}  // namespace brenvik
