// Files mapped into memory: what can be mapped, and what a mapped file that
// is cut short under the program does to it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/file_bytes.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "platform/test_seams.h"
#include "support/fixtures.h"
#include "support/interface_helpers.h"
#include "support/memory_limit.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

constexpr std::size_t kAlign = platform::kMappingAlignment;

TEST(MappingTest, MapsWhatTheFileHoldsAndNothingElse) {
  TempDir dir;
  const Bytes content = testing_support::patternBytes(3 * kAlign + 100, 0x5A);
  testing_support::writeFile(dir / "f.bin", content);
  platform::InputFile file;
  ASSERT_TRUE(file.open((dir / "f.bin").native()));
  EXPECT_EQ(file.length(), content.size());

  platform::MappedBytes whole = file.map(0, content.size());
  ASSERT_FALSE(whole.empty());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), whole.data()));
  platform::MappedBytes tail = file.map(3 * kAlign, 100);
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.data()[99], content.back());

  EXPECT_TRUE(file.map(3 * kAlign, 101).empty()) << "one byte past the end";
  EXPECT_TRUE(file.map(4 * kAlign, 1).empty()) << "past the end";
  EXPECT_TRUE(file.map(100, 10).empty()) << "an offset off the alignment";
  EXPECT_TRUE(file.map(0, 0).empty());
  platform::setMappingEnabled(false);
  EXPECT_TRUE(file.map(0, 10).empty()) << "mapping switched off";
  platform::setMappingEnabled(true);

  // A mapping outlives the file's closing, and a move keeps it.
  file.close();
  platform::MappedBytes moved = std::move(whole);
  EXPECT_TRUE(whole.empty());
  EXPECT_EQ(moved.data()[kAlign], content[kAlign]);

  // Devices and pipes are read, never mapped.
  platform::InputFile device;
  ASSERT_TRUE(device.open("/dev/zero"));
  EXPECT_TRUE(device.map(0, 16).empty());
}

TEST(MappingTest, AWindowIsReadWithMappingSwitchedOnOrOff) {
  TempDir dir;
  for (const bool mapping : {true, false}) {
    SCOPED_TRACE(mapping ? "mapping on" : "mapping off");
    const std::size_t span = kAlign;  // a window is read, the size asked
    const Bytes content = testing_support::patternBytes(2 * span + 7, 0x11);
    platform::setMappingEnabled(mapping);
    testing_support::writeFile(dir / "f.bin", content);
    platform::FileBytes window;
    ASSERT_TRUE(window.openWindowed((dir / "f.bin").native(), kAlign));
    // Within a window, to its end; across windows; at and past the end.
    EXPECT_EQ(window.from(10).size(), span - 10);
    EXPECT_EQ(window.from(2 * span).size(), 7u);
    EXPECT_TRUE(window.from(2 * span + 7).empty());
    EXPECT_TRUE(window.from(5 * span).empty());
    Bytes got(20);
    ASSERT_TRUE(testing_support::copyBytes(window, span - 10, got.data(), got.size()));
    EXPECT_EQ(got, Bytes(content.begin() + static_cast<std::ptrdiff_t>(span) - 10,
                         content.begin() + static_cast<std::ptrdiff_t>(span) + 10));
    EXPECT_FALSE(testing_support::copyBytes(window, 2 * span, got.data(), 8)) << "one byte short";
    // A file that grows is read as it is when the window moves there.
    testing_support::writeFile(dir / "f.bin", testing_support::patternBytes(3 * span, 0x11));
    EXPECT_EQ(window.from(0).size(), span);
    EXPECT_EQ(window.from(2 * span + 7).size(), span - 7);
  }
  platform::setMappingEnabled(true);
}

// What a child process left: its status (128 + the signal when one ended
// it) and what it wrote to standard output.
struct ChildEnd {
  int status = -1;
  std::string output;
};

ChildEnd runChild(const std::filesystem::path& outputFile, const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(250);
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {};
  return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status),
          testing_support::readText(outputFile)};
}

TEST(MappingTest, FileCutShortUnderAMappingEndsTheRunWithoutTouchingAnyName) {
  TempDir dir;
  const auto input = dir / "firmware.bin";
  testing_support::writeFile(input, testing_support::patternBytes(4 * kAlign, 0x33));
  testing_support::writeFile(dir / "out.vkp", Bytes{'o', 'l', 'd'});

  const ChildEnd end = runChild(dir / "console.txt", [&] {
    // A patch file half written when the file is cut short under its mapping.
    platform::OutputFile patch;
    if (patch.create((dir / "out.vkp").native()) != platform::OutputFile::Created::Yes) ::_exit(251);
    patch.write("new", 3);
    platform::InputFile file;
    if (!file.open(input.native())) ::_exit(252);
    const platform::MappedBytes bytes = file.map(0, 4 * kAlign);
    if (bytes.empty()) ::_exit(253);
    std::filesystem::resize_file(input, kAlign);
    volatile std::uint8_t byte = bytes.data()[3 * kAlign];
    (void)byte;
    ::_exit(0);  // not reached
  });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.output, "unable to read '" + input.string() + "'\n");
  EXPECT_EQ(testing_support::readText(dir / "out.vkp"), "old");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"console.txt", "firmware.bin", "out.vkp"})) << "no temporary file left";
}

TEST(MappingTest, OtherBusErrorsKeepTheirOwnHandling) {
  TempDir dir;
  const auto input = dir / "f.bin";
  // A fault in a mapping that is not the program's, and a signal sent: each
  // ends the process as it would without the program's handler (by SIGBUS).
  const std::function<void()> cases[] = {
      [&] {
        const int descriptor = ::open(input.c_str(), O_RDONLY);
        void* other = ::mmap(nullptr, 2 * kAlign, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (other == MAP_FAILED) ::_exit(252);
        std::filesystem::resize_file(input, 0);
        volatile std::uint8_t byte = static_cast<const std::uint8_t*>(other)[kAlign];
        (void)byte;
      },
      [] { ::raise(SIGBUS); },
  };
  for (const auto& body : cases) {
    testing_support::writeFile(input, testing_support::patternBytes(2 * kAlign, 0x01));
    const ChildEnd end = runChild(dir / "console.txt", [&] {
      platform::InputFile file;
      if (!file.open(input.native())) ::_exit(251);
      const platform::MappedBytes ours = file.map(0, kAlign);  // the handler is in place
      if (ours.empty()) ::_exit(253);
      body();
    });
    // Under a sanitizer, its own handler was in place before: it reports
    // the fault and ends the process with a status of its own.
    if (testing_support::kSanitized) {
      EXPECT_NE(end.status, 0);
    } else {
      EXPECT_EQ(end.status, 128 + SIGBUS);
    }
    EXPECT_EQ(end.output, "") << "not reported as a file that cannot be read";
  }
}

}  // namespace
