// The firmware window gives exactly the bytes that a one-byte read at the
// position gives, at and past the end of the file and across windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "firmware/firmware_window.h"
#include "support/fixtures.h"
#include "support/interface_helpers.h"
#include "support/mapping_modes.h"

namespace {

using brenvik::FirmwareWindow;
using testing_support::byteAt;
using testing_support::directByte;
using testing_support::TempDir;

// Every case runs with the firmware file mapped into memory and with
// mapping switched off, so that the window is read.
class FirmwareWindowTest : public testing_support::MappingModesTest {};

TEST_P(FirmwareWindowTest, SameBytesAsDirectReads) {
  constexpr std::uint64_t kWindow = brenvik::kFirmwareWindow;
  TempDir dir;
  const auto path = dir / "fw.bin";
  const std::uint64_t length = 2 * kWindow + 123;
  const testing_support::Bytes content = testing_support::patternBytes(length, 0x3D);
  testing_support::writeFile(path, content);

  std::vector<std::uint64_t> positions;
  for (const std::uint64_t border : {std::uint64_t{0}, kWindow, 2 * kWindow, length, 3 * kWindow}) {
    for (const std::uint64_t delta : {0u, 1u, 2u}) {
      positions.push_back(border + delta);
      if (border >= delta) positions.push_back(border - delta);
    }
  }
  positions.push_back(0xFFFFFFFF);
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) positions.push_back(random() % (length + 2 * kWindow));

  FirmwareWindow window;
  ASSERT_TRUE(window.open(path.native()));
  for (int order = 0; order < 3; ++order) {
    if (order == 1) std::sort(positions.begin(), positions.end());
    if (order == 2) std::reverse(positions.begin(), positions.end());
    for (const std::uint64_t position : positions) {
      EXPECT_EQ(byteAt(window, position), directByte(path, position)) << "position " << position;
    }
  }
  for (std::uint64_t position = kWindow - 40; position < kWindow + 40; ++position) {
    EXPECT_EQ(byteAt(window, position), directByte(path, position)) << "position " << position;
  }

  // Bytes seen in place in the window: where they are given at all, they
  // are the file's, and a run inside one window is always given.
  for (const std::uint64_t position : positions) {
    std::size_t inWindow = 0;
    if (const std::uint8_t* bytes = window.viewAt(position, 3, inWindow)) {
      // All that the window says it holds in a row, and not a byte more.
      ASSERT_GE(inWindow, 3u) << position;
      ASSERT_LE(position + inWindow, content.size()) << position;
      ASSERT_TRUE(std::equal(bytes, bytes + inWindow, content.begin() + static_cast<std::ptrdiff_t>(position)))
          << position;
      EXPECT_TRUE((position + inWindow) % kWindow == 0 || position + inWindow == length) << position;
    } else {
      EXPECT_TRUE(position % kWindow > kWindow - 3 || position + 3 > length) << position;
    }
  }
}

TEST_P(FirmwareWindowTest, ReopeningForgetsTheOldWindow) {
  TempDir dir;
  testing_support::writeFile(dir / "a.bin", testing_support::patternBytes(300, 0x01));
  testing_support::writeFile(dir / "b.bin", testing_support::patternBytes(100, 0x80));
  FirmwareWindow window;
  ASSERT_TRUE(window.open((dir / "a.bin").native()));
  EXPECT_EQ(byteAt(window, 50), std::uint8_t(0x01 + 7 * 50));
  EXPECT_EQ(byteAt(window, 200), std::uint8_t(0x01 + 7 * 200));
  window.close();
  ASSERT_TRUE(window.open((dir / "b.bin").native()));
  EXPECT_EQ(byteAt(window, 50), std::uint8_t(0x80 + 7 * 50));
  EXPECT_EQ(byteAt(window, 200), std::nullopt);
  window.close();
  EXPECT_FALSE(window.open((dir / "missing.bin").native()));
  EXPECT_EQ(byteAt(window, 50), std::nullopt);
}

INSTANTIATE_MAPPING_MODES(FirmwareWindowTest);

}  // namespace
