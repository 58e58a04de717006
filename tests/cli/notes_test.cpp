// Notes for outcomes too costly to bring about end to end: one firmware
// path past the most a run tells apart, and a --base image of 4 GiB or more.
#include <gtest/gtest.h>

#include <string>

#include "cli/explain.h"

namespace brenvik {
namespace {

std::string notesOf(const RunOutcome& outcome) {
  std::string text;
  for (const platform::NativeString& line : noteLines(outcome)) text += std::string(line.begin(), line.end());
  return text;
}

RunOutcome refusedFirmware(std::optional<std::uint32_t> base, FormatMismatch raw) {
  RunOutcome outcome;
  outcome.end = RunOutcome::End::Unreadable;
  outcome.load.end = InputsLoad::End::Unreadable;
  outcome.load.step = CommandStep{CommandStep::Kind::Firmware, 3, platform::fromAscii("big.bin"), base,
                                  CommandStep::Rule::None};
  outcome.load.firmware.kind = FirmwareProbeResult::Unknown;
  outcome.load.firmware.raw = raw;
  return outcome;
}

TEST(NotesTest, FirmwareRefusedForWhatTheRunCannotHold) {
  const std::string past = notesOf(refusedFirmware(
      0xA0000000, {.field = FormatField::FirmwareFiles, .found = FirmwareBlockTable::kMaxSources}));
  EXPECT_EQ(past,
            "note: the firmware file 'big.bin' is one more than brenvik tells apart in one run: at most 65536 "
            "different firmware paths\n");
  const std::string huge =
      notesOf(refusedFirmware(0xA0000000, {.field = FormatField::RawLength, .found = std::uint64_t{5} << 30}));
  EXPECT_EQ(huge,
            "note: the firmware file 'big.bin' given after --base= holds 5368709120 bytes: a raw image must be below "
            "4 GiB\n");
}

}  // namespace
}  // namespace brenvik
