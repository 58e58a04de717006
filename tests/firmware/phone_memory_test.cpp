// The phone memory: what it reads at an address against the resolver's
// rule and the files' bytes taken one at a time, where it says bytes are
// given, and which dropped block lies under an address.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/phone_memory.h"
#include "support/fixtures.h"

namespace {

using namespace brenvik;
using testing_support::Bytes;
using testing_support::TempDir;

TEST(PhoneMemoryTest, ReadsWhatTheWalkWouldAndSaysWhichFileGivesEachByte) {
  TempDir dir;
  const Bytes a = testing_support::patternBytes(0x100, 1);
  const Bytes b = testing_support::patternBytes(0x80, 2);
  testing_support::writeFile(dir / "a.bin", a);
  testing_support::writeFile(dir / "b.bin", b);
  FirmwareBlockTable table;
  // a.bin: a block at 1000 of 0x200 bytes, of which the file gives 0x100;
  // b.bin: a block at 1200, and one at 1000 that a.bin's keeps out.
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "a.bin").string()),
                            {{.baseAddress = 0x1000, .size = 0x200, .fileOffset = 0}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "b.bin").string()),
                            {{.baseAddress = 0x1200, .size = 0x80, .fileOffset = 0},
                             {.baseAddress = 0x1000, .size = 0x80, .fileOffset = 0}}));
  PhoneMemory memory(table);

  std::vector<std::uint8_t> bytes(0x400);
  std::vector<SourceIndex> held(bytes.size());
  memory.read(0xF80, bytes.size(), bytes.data(), held.data());
  for (std::uint32_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t address = 0xF80 + i;
    SCOPED_TRACE(address);
    if (address >= 0x1000 && address < 0x1100) {
      EXPECT_EQ(held[i], 0);
      EXPECT_EQ(bytes[i], a[address - 0x1000]);
    } else if (address >= 0x1200 && address < 0x1280) {
      EXPECT_EQ(held[i], 1);
      EXPECT_EQ(bytes[i], b[address - 0x1200]);
    } else {
      // No block, or a.bin's block past the end of its file.
      EXPECT_EQ(held[i], kNoSource);
      EXPECT_EQ(bytes[i], 0);
    }
  }
  // Where the files give bytes: blocks as claimed, up to their ends.
  EXPECT_EQ(memory.stretches(), (std::vector<FirmwareStretch>{{0, 0x1000, 0x1200}, {1, 0x1200, 0x1280}}));
  // b.bin's block at 1000 was left out for a.bin's.
  ASSERT_NE(memory.droppedAt(0x1010), nullptr);
  EXPECT_EQ(memory.droppedAt(0x1010)->keptBy, 0);
  EXPECT_EQ(memory.droppedAt(0x1080), nullptr);
  EXPECT_EQ(memory.droppedIn(0x0F00, 0x1001), memory.droppedAt(0x1000));
}

TEST(PhoneMemoryTest, ABlockThatReaches2To32IsUnreachable) {
  FirmwareBlockTable table;
  ASSERT_TRUE(table.addFile(platform::fromAscii("fw.bin"), {{.baseAddress = 0xFFFFFF00, .size = 0x100, .fileOffset = 0}}));
  PhoneMemory memory(table);
  ASSERT_EQ(memory.unreachable().size(), 1u);
  EXPECT_TRUE(memory.stretches().empty());
  std::uint8_t byte = 1;
  SourceIndex source = 0;
  memory.read(0xFFFFFF10, 1, &byte, &source);
  EXPECT_EQ(source, kNoSource);
}

}  // namespace
