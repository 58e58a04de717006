// Reading through a chunk read ahead gives exactly what a seek and a read
// give, across chunk borders and at the end of the file.
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <random>

#include "support/fixtures.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

TEST(ReadAheadTest, SameBytesAsSeekAndRead) {
  constexpr std::size_t kChunk = 64;
  TempDir dir;
  const Bytes content = testing_support::patternBytes(1000, 0x2B);
  testing_support::writeFile(dir / "f.bin", content);
  platform::InputFile file;
  ASSERT_TRUE(file.open((dir / "f.bin").native()));
  platform::ReadAhead reader(file, kChunk);

  // Rising positions with small and chunk-sized pieces, pieces that cross
  // chunk borders, a step back, pieces larger than a chunk, and pieces that
  // reach or start past the end.
  const std::pair<std::uint64_t, std::size_t> pieces[] = {
      {0, 8},    {8, 8},     {60, 8},   {64, 64},   {100, 1}, {90, 20}, {200, 200}, {130, 0},
      {990, 10}, {992, 10},  {1000, 1}, {1000, 0},  {5000, 4}, {0, 1000}, {0, 1001}, {936, 64},
  };
  for (const auto& [position, count] : pieces) {
    Bytes got(count, 0xEE);
    const bool whole = count == 0 || position + count <= content.size();  // no bytes: always held
    EXPECT_EQ(reader.readAt(position, got.data(), count), whole) << position << "+" << count;
    if (whole) {
      EXPECT_EQ(got, Bytes(content.begin() + static_cast<std::ptrdiff_t>(position),
                           content.begin() + static_cast<std::ptrdiff_t>(position + count)))
          << position << "+" << count;
    }
  }

  // Random pieces, each checked against the file.
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t position = random() % 1100;
    const std::size_t count = random() % 200;
    Bytes got(count, 0xEE);
    const bool whole = count == 0 || position + count <= content.size();
    EXPECT_EQ(reader.readAt(position, got.data(), count), whole) << position << "+" << count;
    if (whole) {
      EXPECT_EQ(got, Bytes(content.begin() + static_cast<std::ptrdiff_t>(position),
                           content.begin() + static_cast<std::ptrdiff_t>(position + count)))
          << position << "+" << count;
    }
  }
}

}  // namespace
