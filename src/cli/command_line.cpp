// Reading the arguments into steps and flags.
#include "cli/command_line.h"

#include <iterator>
#include <string_view>

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeChar;
using platform::NativeString;

bool isAscii(const NativeString& text, std::string_view ascii) { return text == fromAscii(ascii); }

// The text after `prefix` (such as "--header="), when `argument` starts with it.
std::optional<NativeString> optionValue(const NativeString& argument, std::string_view prefix) {
  const NativeString start = fromAscii(prefix);
  if (argument.compare(0, start.size(), start) != 0) return std::nullopt;
  return argument.substr(start.size());
}

}  // namespace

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
    {"--port=PATCH", "port the patch file PATCH, made for the -f firmware, to the --onto= firmware", "--port",
     "PATCH", false},
    {"--onto=FILE", "a file of the new firmware for --port= (--base= before it as for -f)", "--onto", "FILE", false},
};
const std::size_t kOptionCount = std::size(kOptions);

std::optional<std::uint32_t> parseHexAddress(const NativeString& text) {
  std::size_t start = 0;
  if (text.size() >= 2 && text[0] == NativeChar('0') && (text[1] == NativeChar('x') || text[1] == NativeChar('X'))) {
    start = 2;
  }
  const std::size_t digits = text.size() - start;
  if (digits == 0 || digits > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const NativeChar c = platform::asciiUpper(text[i]);
    std::uint32_t digit = 0;
    if (c >= NativeChar('0') && c <= NativeChar('9')) {
      digit = static_cast<std::uint32_t>(c - NativeChar('0'));
    } else if (c >= NativeChar('A') && c <= NativeChar('F')) {
      digit = static_cast<std::uint32_t>(c - NativeChar('A') + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

CommandLine parseCommandLine(const std::vector<NativeString>& arguments) {
  using Kind = CommandStep::Kind;
  using Rule = CommandStep::Rule;
  CommandLine commandLine;
  // A --base= waiting for its -f.
  std::optional<CommandStep> pendingBase;
  const auto bad = [&commandLine](std::size_t n, const NativeString& text, Rule rule) {
    commandLine.steps.push_back({Kind::BadArgument, n, text, std::nullopt, rule});
  };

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
    } else if (const auto ported = optionValue(argument, "--port=")) {
      commandLine.steps.push_back({Kind::Port, n, *ported, std::nullopt, Rule::None});
    } else if (const auto onto = optionValue(argument, "--onto=")) {
      commandLine.steps.push_back({Kind::Onto, n, *onto, std::nullopt, Rule::None});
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
        pendingBase = CommandStep{Kind::BadArgument, n, argument, address, Rule::BaseWithoutFile};
      }
    } else {
      const NativeChar letter =
          (argument.size() >= 2 && argument[0] == '-') ? platform::asciiUpper(argument[1]) : 0;
      if (letter == 'E') {
        commandLine.steps.push_back({Kind::Elf, n, argument.substr(2), std::nullopt, Rule::None});
      } else if (letter == 'F') {
        commandLine.steps.push_back({Kind::Firmware, n, argument.substr(2), std::nullopt, Rule::None});
        if (pendingBase) {
          commandLine.steps.back().base = pendingBase->base;
          commandLine.steps.back().baseArgument = pendingBase->argument;
        }
        pendingBase.reset();
      } else if (letter == 'V') {
        commandLine.addVersionTrailer = true;
      } else {
        bad(n, argument, Rule::NotASwitch);
      }
    }
  }
  if (pendingBase) commandLine.steps.push_back(*pendingBase);
  return commandLine;
}

}  // namespace brenvik
