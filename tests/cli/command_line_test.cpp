// The command line read into steps: their order, their values and the rule
// a bad argument broke.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenvik {
namespace {

using Kind = CommandStep::Kind;
using Rule = CommandStep::Rule;
using Form = CommandStep::PathForm;

// A step as the test writes it: kind, argument number, value, base, rule,
// and for -e and -f how the path stands.
struct Step {
  Kind kind;
  // Index into the vector handed to parseCommandLine, where 0 is the program name, so the first
  // switch is 1. Arguments that make no step still count: after --map, --header=h.txt is argument
  // 2.
  std::size_t argument;
  std::string value;
  // Compared just for Firmware steps and the BaseWithoutFile rule; in a row of any other kind, {}
  // claims nothing about the parsed base.
  std::optional<std::uint32_t> base = std::nullopt;
  Rule rule = Rule::None;
  // Compared for every step, so kinds that take no path must come back as Plain too.
  Form form = Form::Plain;
};

// One command line, without the program name, and all that parsing it must give. The two flags
// stand apart from the steps because -v and --map set them and add no step.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<Step> steps;
  bool trailer = false;
  bool map = false;
};

// Steps follow the arguments except for a base left without a file, which is reported last:
// --base=A0 -ea.elf gives argument 2, then argument 1. A base goes to the next -f alone, so
// raw.bin gets 0xA0000000 and next.bin none. A second --base= does not replace one still waiting:
// after A0 and B0, the base left over is 0xA0.
const Case kCases[] = {
    {"switches", {"-epatch.elf", "-Ffw.bin", "-v"}, {{Kind::Elf, 1, "patch.elf"}, {Kind::Firmware, 2, "fw.bin"}}, true},
    {"path as its own argument", {"-e", "patch.elf"},
     {{Kind::Elf, 1, "", {}, Rule::None, Form::EmptyNextTaken}, {Kind::BadArgument, 2, "patch.elf", {}, Rule::NotASwitch}}},
    {"paths where the user did not mean them", {"-e=p.elf", "-f~/fw.bin", "-f", "-v", "-e"},
     {{Kind::Elf, 1, "=p.elf", {}, Rule::None, Form::WithEquals},
      {Kind::Firmware, 2, "~/fw.bin", {}, Rule::None, Form::WithTilde},
      {Kind::Firmware, 3, "", {}, Rule::None, Form::EmptyNextIsOption},
      {Kind::Elf, 5, "", {}, Rule::None, Form::EmptyAtEnd}},
     true},
    {"-v takes anything after it", {"-vverbose"}, {}, true},
    {"base before its file", {"--base=0xA0000000", "-fraw.bin", "-fnext.bin"},
     {{Kind::Firmware, 2, "raw.bin", 0xA0000000}, {Kind::Firmware, 3, "next.bin"}}},
    {"base twice: the first is reported where the second stands", {"-ea.elf", "--base=A0", "--base=B0"},
     {{Kind::Elf, 1, "a.elf"}, {Kind::BadArgument, 2, "--base=A0", {}, Rule::BaseTwice},
      {Kind::BadArgument, 2, "--base=A0", 0xA0, Rule::BaseWithoutFile}}},
    {"base with no file after it comes last", {"--base=A0", "-ea.elf"},
     {{Kind::Elf, 2, "a.elf"}, {Kind::BadArgument, 1, "--base=A0", 0xA0, Rule::BaseWithoutFile}}},
    {"bad address", {"--base=0x123456789", "--base=G"},
     {{Kind::BadArgument, 1, "--base=0x123456789", {}, Rule::BadAddress}, {Kind::BadArgument, 2, "--base=G", {}, Rule::BadAddress}}},
    {"options need their =", {"--header", "header.txt", "--out-dir"},
     {{Kind::BadArgument, 1, "--header", {}, Rule::OptionWithoutEquals},
      {Kind::BadArgument, 2, "header.txt", {}, Rule::NotASwitch},
      {Kind::BadArgument, 3, "--out-dir", {}, Rule::OptionWithoutValue}}},
    {"options in order", {"--map", "--header=h.txt", "--out-dir=out", "-h", "--version"},
     {{Kind::Header, 2, "h.txt"}, {Kind::OutDir, 3, "out"}, {Kind::Help, 4, ""}, {Kind::Version, 5, ""}}, false, true},
    {"a dash alone and other letters", {"-", "-x", "--"},
     {{Kind::BadArgument, 1, "-", {}, Rule::NotASwitch}, {Kind::BadArgument, 2, "-x", {}, Rule::NotASwitch},
      {Kind::BadArgument, 3, "--", {}, Rule::NotASwitch}}},
};

TEST(CommandLineTest, StepsInTheOrderGiven) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The program name takes index 0; without it every expected argument number would be one too
    // high.
    std::vector<platform::NativeString> arguments{platform::fromAscii("brenvik")};
    for (const auto& argument : c.arguments) arguments.push_back(platform::fromAscii(argument));
    const CommandLine line = parseCommandLine(arguments);
    EXPECT_EQ(line.addVersionTrailer, c.trailer);
    EXPECT_EQ(line.printMap, c.map);
    // Fatal, unlike the checks around it: the loop below indexes line.steps by the expected count
    // and would read past the end of a shorter result. A mismatch also ends the test before the
    // remaining cases.
    ASSERT_EQ(line.steps.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const CommandStep& got = line.steps[i];
      const Step& want = c.steps[i];
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.argument, want.argument);
      EXPECT_EQ(got.value, platform::fromAscii(want.value));
      EXPECT_EQ(got.rule, want.rule);
      EXPECT_EQ(got.pathForm, want.form);
      if (want.kind == Kind::Firmware || want.rule == Rule::BaseWithoutFile) {
        EXPECT_EQ(got.base, want.base);
      }
    }
  }
}

}  // namespace
}  // namespace brenvik
