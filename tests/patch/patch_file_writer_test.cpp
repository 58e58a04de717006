// The patch file writer tells how each step ended in what the step
// returns: a failed step is reported by the call that met it, names the
// file, and leaves no file open, no temporary file and the name as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "patch/patch_file_writer.h"
#include "platform/paths.h"
#include "platform/test_seams.h"
#include "support/fixtures.h"

namespace {

using namespace brenvik;
using testing_support::TempDir;

constexpr FirmwareBlock kRaw{.baseAddress = 0xA0000000, .size = 0x100000};

// Fails the first `step` of every output file when set.
struct FailStep {
  explicit FailStep(std::optional<platform::OutputStep> step) {
    platform::setOutputFaultHook([step](platform::OutputStep now) { return step == now; });
  }
  ~FailStep() { platform::setOutputFaultHook(nullptr); }
  FailStep(const FailStep&) = delete;
  FailStep& operator=(const FailStep&) = delete;
};

PatchFileOptions inDirectory(const TempDir& dir) {
  PatchFileOptions options;
  options.outputDirectory = platform::NativeString(dir.path().native()) + platform::NativeString(1, '/');
  return options;
}

TEST(PatchFileWriterTest, TheCallThatMeetsAFailedStepReportsIt) {
  // Enough pairs that the buffer is written out before the file is closed.
  const std::vector<std::uint8_t> newBytes(16 * 8192, 0x5A);
  const std::uint8_t oldBytes[16] = {};
  const BytePairs pairs{.address = 0xA0000000, .oldBytes = oldBytes, .sameOldBytes = true,
                        .newBytes = newBytes.data(), .count = newBytes.size()};
  enum class At { Nowhere, Open, Lines, Close };
  struct Case {
    std::optional<platform::OutputStep> step;
    At at;
  };
  using platform::OutputStep;
  for (const Case& c : {Case{std::nullopt, At::Nowhere}, Case{OutputStep::Create, At::Open},
                        Case{OutputStep::Write, At::Lines}, Case{OutputStep::Flush, At::Close},
                        Case{OutputStep::Close, At::Close}, Case{OutputStep::Rename, At::Close}}) {
    SCOPED_TRACE(c.step ? static_cast<int>(*c.step) : -1);
    TempDir dir;
    const auto name = dir.path() / "out.vkp";
    const FailStep failing(c.step);
    PatchFileWriter writer(1, true, {}, inDirectory(dir));

    const OpenResult opened = writer.openFor(kRaw);
    EXPECT_EQ(opened.file, writer.fileName());
    EXPECT_EQ(std::filesystem::path(opened.file), name);
    if (c.at == At::Open) {
      // A new name that cannot be made: the system would not create it.
      EXPECT_EQ(opened.kind, OpenResult::Kind::CannotCreate);
      EXPECT_FALSE(writer.isOpen());
    } else {
      ASSERT_TRUE(opened.opened());
      const LinesWritten lines = writer.writeLines(pairs);
      EXPECT_EQ(lines.failed, c.at == At::Lines);
      EXPECT_EQ(lines.pairs < pairs.count, c.at == At::Lines);
      EXPECT_EQ(lines.pairs % 16, 0u);
      const CloseResult closed = writer.closeFile();
      EXPECT_FALSE(writer.isOpen());
      EXPECT_EQ(closed.kind, c.at == At::Nowhere ? CloseResult::Kind::Closed : CloseResult::Kind::WriteFailed);
      EXPECT_EQ(closed.file, opened.file);
    }
    EXPECT_TRUE(writer.finish().closed());
    EXPECT_EQ(std::filesystem::exists(name), c.at == At::Nowhere);
    EXPECT_EQ(testing_support::listDirectory(dir.path()).size(), c.at == At::Nowhere ? 1u : 0u);
    EXPECT_EQ(writer.written().size(), c.at == At::Nowhere ? 1u : 0u);
  }
}

TEST(PatchFileWriterTest, AFileThatCannotBeCreatedLeavesTheRunGoingAndAnInputIsNeverOpened) {
  TempDir dir;
  const auto input = dir.path() / "out2.vkp";
  testing_support::writeFile(input, {1, 2, 3});
  const auto identity = platform::fileIdentity(input.native());
  ASSERT_TRUE(identity);
  // Numbered names: out1.vkp, out2.vkp (an input), out3.vkp.
  PatchFileWriter writer(3, false, {*identity}, inDirectory(dir));
  std::filesystem::create_directory(dir.path() / "out1.vkp");

  const OpenResult directory = writer.openFor(kRaw);
  EXPECT_EQ(directory.kind, OpenResult::Kind::CannotCreate);
  EXPECT_EQ(directory.reason.kind, platform::SystemError::Kind::IsDirectory);
  EXPECT_FALSE(writer.isOpen());

  const OpenResult overInput = writer.openFor(kRaw);
  EXPECT_EQ(overInput.kind, OpenResult::Kind::WouldOverwrite);
  EXPECT_EQ(std::filesystem::path(overInput.file), input);
  EXPECT_FALSE(writer.isOpen());

  ASSERT_TRUE(writer.openFor(kRaw).opened());
  EXPECT_TRUE(writer.closeFile().closed());
  EXPECT_TRUE(writer.finish().closed());
  EXPECT_EQ(testing_support::readFile(input), (testing_support::Bytes{1, 2, 3}));
  ASSERT_EQ(writer.written().size(), 1u);
  EXPECT_EQ(std::filesystem::path(writer.written()[0].patchFile), dir.path() / "out3.vkp");
}

}  // namespace
