// The byte view gives exactly what a seek and a read give, in every way it
// can bring the bytes in: whole or windowed, mapped or read.
#include "platform/file_bytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <limits>
#include <thread>

#include "support/fixtures.h"
#include "support/interface_helpers.h"
#include "firmware/firmware_probe.h"
#include "platform/test_seams.h"
#include "support/mapping_modes.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

class FileBytesTest : public testing_support::MappingModesTest {
 protected:
  void SetUp() override {
    MappingModesTest::SetUp();
    testing_support::writeFile(dir_ / "f.bin", content_);
  }

  // Opens the file whole (window 0) or through a window of `window` bytes.
  platform::FileBytes open(std::size_t window) {
    platform::FileBytes file;
    const auto path = (dir_ / "f.bin").native();
    EXPECT_TRUE(window == 0 ? file.openWhole(path) : file.openWindowed(path, window));
    return file;
  }

  Bytes slice(std::uint64_t offset, std::size_t count) const {
    return Bytes(content_.begin() + static_cast<std::ptrdiff_t>(offset),
                 content_.begin() + static_cast<std::ptrdiff_t>(offset + count));
  }

  TempDir dir_;
  // Four mapping units and a bit: windows of one unit end inside it, and it
  // is longer than a file copied whole at once as it opens.
  const Bytes content_ = testing_support::patternBytes(4 * platform::kMappingAlignment + 1000, 0x2B);
};

// Every way of asking for bytes gives those of `content` or none: rising
// small pieces, pieces across window borders of `unit`, a step back, a jump
// far ahead, pieces larger than a chunk, pieces that reach or start past
// the end, and random ones.
void expectBytesOf(platform::FileBytes& file, const Bytes& content, std::uint64_t unit) {
  const std::uint64_t length = content.size();
  const auto slice = [&content](std::uint64_t offset, std::size_t count) {
    return Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset),
                 content.begin() + static_cast<std::ptrdiff_t>(offset + count));
  };
  EXPECT_EQ(file.length(), length);
  const std::pair<std::uint64_t, std::size_t> pieces[] = {
      {0, 8},          {8, 8},         {60, 8},        {unit - 4, 8}, {unit, 64},  {100, 1},
      {90, 20},        {3 * unit, 8}, {200, 70000},   {2 * unit - 1, 2}, {length - 10, 10},
      {length - 9, 10}, {length, 1},   {5 * unit, 4}, {0, static_cast<std::size_t>(length)},
  };
  std::mt19937 random(3);
  std::vector<std::pair<std::uint64_t, std::size_t>> all(std::begin(pieces), std::end(pieces));
  for (int i = 0; i < 300; ++i) all.emplace_back(random() % (length + 100), random() % 300);
  for (const auto& [offset, count] : all) {
    const bool held = offset + count <= length;
    const auto bytes = file.bytes(offset, count);
    if (count == 0) continue;
    ASSERT_EQ(bytes.size(), held ? count : 0u) << offset << "+" << count;
    if (held) {
      ASSERT_EQ(Bytes(bytes.begin(), bytes.end()), slice(offset, count)) << offset << "+" << count;
    }
    Bytes copied(count, 0xEE);
    ASSERT_EQ(testing_support::copyBytes(file, offset, copied.data(), count), held) << offset << "+" << count;
    if (held) {
      ASSERT_EQ(copied, slice(offset, count));
    }
    const auto from = file.from(offset);
    ASSERT_EQ(from.empty(), offset >= length) << offset;
    if (!from.empty()) {
      ASSERT_EQ(from[0], content[offset]);
    }
  }
}

TEST_P(FileBytesTest, BytesAreThoseOfTheFileOrNone) {
  for (const std::size_t window : {std::size_t{0}, platform::kMappingAlignment}) {
    SCOPED_TRACE(window == 0 ? "whole" : "windowed");
    platform::FileBytes file = open(window);
    expectBytesOf(file, content_, platform::kMappingAlignment);
  }
  {
    SCOPED_TRACE("a short file, whole");
    const Bytes shortContent = slice(0, 5000);
    testing_support::writeFile(dir_ / "short.bin", shortContent);
    platform::FileBytes file;
    ASSERT_TRUE(file.openWhole((dir_ / "short.bin").native()));
    expectBytesOf(file, shortContent, 1024);
  }
}

// Skimming reads the window rather than mapping it: the heads of a table
// read forwards, across window borders and far apart, then a step back
// (which ends the skim) and everything else still give the file's bytes.
TEST_P(FileBytesTest, BytesAreThoseOfTheFileWhileSkimming) {
  const std::uint64_t unit = platform::kMappingAlignment;
  platform::FileBytes file = open(platform::kMappingAlignment);
  ASSERT_EQ(file.bytes(0, 8).size(), 8u);  // a window placed before the skim
  file.skimForward();
  const std::pair<std::uint64_t, std::size_t> heads[] = {
      {8, 8}, {1032, 8}, {unit - 4, 8}, {unit + 8, 8}, {3 * unit - 2, 8}, {3 * unit + 992, 8},
  };
  for (const auto& [offset, count] : heads) {
    const auto bytes = file.bytes(offset, count);
    ASSERT_EQ(Bytes(bytes.begin(), bytes.end()), slice(offset, count)) << offset;
  }
  EXPECT_TRUE(file.bytes(content_.size(), 8).empty()) << "past the end";
  expectBytesOf(file, content_, unit);
}

TEST_P(FileBytesTest, HeldRangesShareTheBytesTheyCover) {
  for (const std::size_t window : {std::size_t{0}, platform::kMappingAlignment}) {
    SCOPED_TRACE(window == 0 ? "whole" : "windowed");
    platform::FileBytes file = open(window);
    // Out of file order, overlapping, touching, one inside another.
    const std::vector<platform::ByteRange> asked{{5000, 100}, {10, 50}, {40, 40}, {80, 20}, {5010, 10}, {0, 1}};
    platform::HeldBytes held;
    ASSERT_EQ(file.hold(asked, held), asked.size());
    file.close();  // the bytes outlive the file
    std::vector<std::span<const std::uint8_t>> views;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      views.emplace_back(held.bytesOf(asked[i]));
      EXPECT_EQ(Bytes(views[i].begin(), views[i].end()), slice(asked[i].offset, asked[i].length)) << i;
    }
    // Overlapping and touching ranges are one stretch of storage.
    EXPECT_EQ(views[2].data(), views[1].data() + 30);
    EXPECT_EQ(views[3].data(), views[1].data() + 70);
    EXPECT_EQ(views[4].data(), views[0].data() + 10);

    platform::FileBytes again = open(window);
    std::vector<platform::ByteRange> beyond{{0, 10}, {content_.size() - 5, 10}};
    EXPECT_EQ(again.hold(beyond, held), 1u) << "a range the file does not hold";
  }
}

TEST(FileBytesOpenTest, TheSystemsReasonWhenAFileDoesNotOpen) {
  TempDir dir;
  platform::FileBytes file;
  const auto missing = file.openWhole((dir / "missing.bin").native());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.refusal().kind, platform::SystemError::Kind::NotFound);
  const auto directory = file.openWindowed(dir.path().native(), brenvik::kFirmwareWindow);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.refusal().kind, platform::SystemError::Kind::IsDirectory);
  EXPECT_FALSE(file.isOpen());
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Files that can only be read in order (a FIFO, a character device) are read
// whole into memory once, within a bound, and give the bytes the same file
// on disk gives.
class FileBytesStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::setStreamBound(platform::kLargestStream);
    platform::setStreamsBound(platform::kLargestStreams);
    if (writer_.joinable()) writer_.join();
  }

  // A FIFO named `name` that a thread writes `content` into once.
  std::string fifo(const std::string& name, Bytes content) {
    const std::string path = (dir_ / name).native();
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([path, content = std::move(content)] {
      if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        if (!content.empty()) std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
      }
    });
    return path;
  }

  TempDir dir_;
  std::thread writer_;
};

TEST_F(FileBytesStreamTest, AFifoGivesTheBytesOfTheFileOnceAndAgain) {
  const Bytes content = testing_support::patternBytes(3 * platform::kMappingAlignment + 1000, 0x2B);
  const std::string path = fifo("in.fifo", content);
  platform::FileBytes file;
  ASSERT_TRUE(file.openWindowed(path, platform::kMappingAlignment));
  writer_.join();
  expectBytesOf(file, content, platform::kMappingAlignment);

  // Opened again with no writer, whole this time, it neither waits nor
  // finds it drained; what it holds outlives it.
  platform::FileBytes again;
  ASSERT_TRUE(again.openWhole(path));
  expectBytesOf(again, content, platform::kMappingAlignment);
  std::vector<platform::ByteRange> ranges{{5000, 100}, {10, 50}};
  platform::HeldBytes held;
  ASSERT_EQ(again.hold(ranges, held), 2u);
  again.close();
  EXPECT_EQ(held.bytesOf(ranges[0])[0], content[5000]);

  // An empty one is a file of no bytes.
  platform::FileBytes empty;
  const std::string emptyPath = fifo("empty.fifo", {});
  ASSERT_TRUE(empty.openWhole(emptyPath));
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_TRUE(empty.from(0).empty());
}

TEST_F(FileBytesStreamTest, AStreamEndsAtTheBound) {
  constexpr std::size_t kBound = 300000;  // past a few steps of growth
  platform::setStreamBound(kBound);
  struct Case {
    const char* name;
    std::size_t length;  // of the FIFO's bytes; 0 for /dev/zero
    bool taken;
  };
  const Case cases[] = {
      {"exactly the bound", kBound, true},
      {"one byte past it", kBound + 1, false},
      {"endless: /dev/zero", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = testing_support::patternBytes(c.length, 0x17);
    const std::string path = c.length == 0 ? std::string("/dev/zero") : fifo(std::string(c.name) + ".fifo", content);
    platform::FileBytes file;
    const auto opened = file.openWhole(path);
    if (writer_.joinable()) writer_.join();
    if (c.taken) {
      ASSERT_TRUE(opened);
      EXPECT_EQ(file.length(), c.length);
      EXPECT_EQ(Bytes(file.from(0).begin(), file.from(0).end()), content);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.refusal().kind, platform::SystemError::Kind::StreamTooLong);
      EXPECT_FALSE(file.isOpen());
    }
  }
}
TEST_F(FileBytesStreamTest, AStreamIsReadNoFurtherThanItsUseNeeds) {
  // A header file needs one byte past its limit, an ELF file its magic:
  // /dev/zero is told at once for either, and what was read is all the view
  // holds.
  platform::FileBytes file;
  ASSERT_TRUE(file.openWhole("/dev/zero", {.readAtMost = 65537, .magic = {}}));
  EXPECT_EQ(file.length(), 65537u);
  static constexpr std::uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
  ASSERT_TRUE(file.openWhole("/dev/zero", {.readAtMost = std::numeric_limits<std::size_t>::max(), .magic = kMagic}));
  ASSERT_TRUE(file.length().has_value());
  EXPECT_LE(*file.length(), std::size_t{64} * 1024);
  EXPECT_EQ(file.bytes(0, 4)[0], 0);

  // A FIFO that starts with the magic is read whole.
  Bytes elf = testing_support::patternBytes(200000, 0x33);
  std::copy(std::begin(kMagic), std::end(kMagic), elf.begin());
  const std::string path = fifo("patch.fifo", elf);
  ASSERT_TRUE(file.openWhole(path, {.readAtMost = std::numeric_limits<std::size_t>::max(), .magic = kMagic}));
  writer_.join();
  EXPECT_EQ(file.length(), elf.size());
}

TEST_F(FileBytesStreamTest, AllStreamsTogetherEndAtTheirBound) {
  // The bytes kept so far count: the bound is set from them.
  const Bytes first = testing_support::patternBytes(100000, 0x41);
  platform::FileBytes one;
  const std::string firstPath = fifo("first.fifo", first);
  ASSERT_TRUE(one.openWhole(firstPath));
  writer_.join();
  platform::setStreamsBound(0);  // nothing more may be kept
  platform::FileBytes two;
  const std::string secondPath = fifo("second.fifo", testing_support::patternBytes(10, 0x42));
  const auto opened = two.openWhole(secondPath);
  writer_.join();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.refusal().kind, platform::SystemError::Kind::StreamsTooLong);
  // One kept before is still there.
  platform::FileBytes again;
  ASSERT_TRUE(again.openWhole(firstPath));
  EXPECT_EQ(again.length(), first.size());
}
#endif

}  // namespace
INSTANTIATE_MAPPING_MODES(FileBytesTest);
