// The byte view gives exactly what a seek and a read give, in every way it
// can bring the bytes in: whole or windowed, mapped or read.
#include "platform/file_bytes.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fixtures.h"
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
    EXPECT_FALSE(window == 0 ? file.openWhole(path) : file.openWindowed(path, window));
    return file;
  }

  Bytes slice(std::uint64_t offset, std::size_t count) const {
    return Bytes(content_.begin() + static_cast<std::ptrdiff_t>(offset),
                 content_.begin() + static_cast<std::ptrdiff_t>(offset + count));
  }

  TempDir dir_;
  // Three mapping units and a bit: windows of one unit end inside it.
  const Bytes content_ = testing_support::patternBytes(3 * platform::kMappingAlignment + 1000, 0x2B);
};

TEST_P(FileBytesTest, BytesAreThoseOfTheFileOrNone) {
  constexpr std::uint64_t kUnit = platform::kMappingAlignment;
  const std::uint64_t length = content_.size();
  for (const std::size_t window : {std::size_t{0}, platform::kMappingAlignment}) {
    SCOPED_TRACE(window == 0 ? "whole" : "windowed");
    platform::FileBytes file = open(window);
    EXPECT_EQ(file.length(), length);
    // Rising small pieces, pieces across window borders, a step back, a
    // jump far ahead, pieces larger than a chunk, and pieces that reach or
    // start past the end.
    const std::pair<std::uint64_t, std::size_t> pieces[] = {
        {0, 8},          {8, 8},         {60, 8},        {kUnit - 4, 8}, {kUnit, 64},  {100, 1},
        {90, 20},        {3 * kUnit, 8}, {200, 70000},   {2 * kUnit - 1, 2}, {length - 10, 10},
        {length - 9, 10}, {length, 1},   {5 * kUnit, 4}, {0, static_cast<std::size_t>(length)},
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
      ASSERT_EQ(file.copy(offset, copied.data(), count), held) << offset << "+" << count;
      if (held) {
        ASSERT_EQ(copied, slice(offset, count));
      }
      const auto from = file.from(offset);
      ASSERT_EQ(from.empty(), offset >= length) << offset;
      if (!from.empty()) {
        ASSERT_EQ(from[0], content_[offset]);
      }
    }
  }
}

TEST_P(FileBytesTest, HeldRangesShareTheBytesTheyCover) {
  for (const std::size_t window : {std::size_t{0}, platform::kMappingAlignment}) {
    SCOPED_TRACE(window == 0 ? "whole" : "windowed");
    platform::FileBytes file = open(window);
    // Out of file order, overlapping, touching, one inside another.
    const std::vector<platform::ByteRange> asked{{5000, 100}, {10, 50}, {40, 40}, {80, 20}, {5010, 10}, {0, 1}};
    std::vector<platform::ByteRange> ranges = asked;
    platform::HeldBytes held;
    ASSERT_EQ(file.hold(ranges, held), ranges.size());
    file.close();  // the bytes outlive the file
    std::vector<std::span<const std::uint8_t>> views;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      views.emplace_back(held.data() + ranges[i].offset, static_cast<std::size_t>(ranges[i].length));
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
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, platform::SystemError::Kind::NotFound);
  const auto directory = file.openWindowed(dir.path().native(), platform::FileBytes::kFirmwareWindow);
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->kind, platform::SystemError::Kind::IsDirectory);
  EXPECT_FALSE(file.isOpen());
}

}  // namespace
INSTANTIATE_MAPPING_MODES(FileBytesTest);
