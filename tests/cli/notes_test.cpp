// Notes as values: what a run's facts make of them, and how the renderers
// (the --explain lines and the JSON form) show the same values. Outcomes
// too costly to bring about end to end are built here: one firmware path
// past the most a run tells apart, and a --base image of 4 GiB or more.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/explain.h"
#include "cli/outcome_json.h"
#include "cli/run_notes.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

std::string ascii(const NativeString& text) { return std::string(text.begin(), text.end()); }

struct RefusedFirmware {
  const char* name;
  std::optional<std::uint32_t> base;
  FirmwareLoad load;
  NoteKind kind;
  std::string text;
};

TEST(NotesTest, FirmwareRefusedForWhatTheRunCannotHold) {
  const std::vector<RefusedFirmware> cases = {
      {"one path too many",
       0xA0000000,
       {.kind = FirmwareProbeResult::TooManyFiles},
       NoteKind::FirmwareTooMany,
       "the firmware file 'big.bin' is one more than brenvik tells apart in one run: at most 65536 different "
       "firmware paths"},
      {"4 GiB after --base",
       0xA0000000,
       {.kind = FirmwareProbeResult::Unknown, .fileLength = std::uint64_t{5} << 30},
       NoteKind::FirmwareTooLargeForBase,
       "the firmware file 'big.bin' given after --base= holds 5368709120 bytes: a raw image must be below 4 GiB"},
      {"4 GiB without vectors",
       std::nullopt,
       {.kind = FirmwareProbeResult::Unknown, .fileLength = std::uint64_t{5} << 30},
       NoteKind::DumpTooLarge,
       "it holds 5368709120 bytes: brenvik reads a raw dump only below 4 GiB, with --base= or without"},
  };
  for (const RefusedFirmware& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine commandLine;
    const std::vector<NativeString> arguments = {fromAscii("brenvik"), fromAscii("-epatch.elf"),
                                                 fromAscii("-fbig.bin")};
    RunOutcome outcome;
    outcome.end = RunEnd::Unreadable;
    outcome.load.end = RunEnd::Unreadable;
    outcome.load.step = CommandStep{CommandStep::Kind::Firmware, 2, fromAscii("big.bin"), c.base, CommandStep::Rule::None};
    outcome.load.firmware = c.load;
    const RunInputs inputs;
    const std::vector<Note> notes = gatherNotes({commandLine, arguments, outcome, inputs});
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().kind, c.kind);
    EXPECT_EQ(ascii(noteText(notes.back())), c.text);
  }
}

// One note of every type of field.
Note everyField() {
  return {NoteKind::FirmwareNotRawUnderBase,
          {{"path", NoteValue::path(fromAscii("fw\x1B[31m.bin"))},
           {"base", NoteValue::address(0xA0000000)},
           {"format", NoteValue::choice(1, "babe")},
           {"word", NoteValue::word(fromAscii("-fmy fw.bin"))}}};
}

// A kind's name is the JSON form's key to it: one kind a name.
TEST(NotesTest, EveryKindHasANameOfItsOwn) {
  std::set<std::string_view> names;
  for (std::size_t kind = 0; kind < kNoteKinds; ++kind) {
    const std::string_view name = noteKindName(static_cast<NoteKind>(kind));
    EXPECT_TRUE(names.insert(name).second) << name;
  }
}

TEST(NotesTest, TheLinesOfExplainShowTheValues) {
  EXPECT_EQ(ascii(noteLine(everyField())),
            "note: the firmware file 'fw\\x1B[31m.bin' given after --base=A0000000 is a BABE image, which tells where "
            "its bytes lie itself: give it without --base=, '-fmy fw.bin'\n");
  const Note ranges{NoteKind::FirmwareHoldsMore,
                    {{"path", NoteValue::path(fromAscii("a.bin"))},
                     {"ranges", NoteValue::rangeList({{0xA0000000, 0xA0001000}, {0xB0000000, std::uint64_t{1} << 32}})},
                     {"more", NoteValue::decimal(3)}}};
  EXPECT_EQ(ascii(noteLine(ranges)), "note:   'a.bin' holds A0000000-A0000FFF, B0000000-FFFFFFFF and 3 more ranges\n");
  // The row says how the line stands; the sentence is the same either way.
  EXPECT_TRUE(noteIsAttached(ranges.kind));
  EXPECT_EQ(ascii(noteText(ranges)), "'a.bin' holds A0000000-A0000FFF, B0000000-FFFFFFFF and 3 more ranges");
  const std::string json = outcomeJson([&ranges] {
    RunOutcome outcome;
    outcome.notes = {ranges};
    return outcome;
  }());
  EXPECT_NE(json.find("\"severity\":\"note\",\"attached\":true,\"text\":\"  'a.bin' holds"), std::string::npos) << json;
}

TEST(NotesTest, TheJsonFormShowsTheSameValuesByName) {
  RunOutcome outcome;
  outcome.end = RunEnd::Walked;
  outcome.status = 0;
  outcome.notes = {everyField()};
  const std::string json = outcomeJson(outcome);
  EXPECT_NE(json.find("\"notes\":[{\"kind\":\"firmware-not-raw-under-base\",\"path\":\"fw\\u001B[31m.bin\","
                      "\"base\":\"A0000000\",\"format\":\"babe\",\"word\":\"-fmy fw.bin\",\"severity\":\"note\","
                      "\"attached\":false,\"text\":\"the "
                      "firmware file 'fw\\\\x1B[31m.bin' given after --base=A0000000 is a BABE image"),
            std::string::npos)
      << json;
}

#if !defined(_WIN32)
TEST(NotesTest, JsonNamesLoseNothing) {
  // A name of control and non-UTF-8 bytes: its text escaped as the notes
  // show it, and its bytes whole.
  RunOutcome outcome;
  outcome.end = RunEnd::NothingToPatch;
  outcome.firmwareFiles = {"fw\x1B[31m\xFF.bin", "\xD0\xBD\xD0\xB5\xD1\x82.bin"};
  const std::string json = outcomeJson(outcome);
  EXPECT_NE(json.find("\"firmwareFiles\":[{\"text\":\"fw\\\\x1B[31m\\\\xFF.bin\",\"bytes\":\"ZncbWzMxbf8uYmlu\"},"
                      "\"\xD0\xBD\xD0\xB5\xD1\x82.bin\"]"),
            std::string::npos)
      << json;
}
#endif

}  // namespace
}  // namespace brenvik
