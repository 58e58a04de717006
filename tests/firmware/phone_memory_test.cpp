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

TEST(PhoneMemoryTest, FreeSpaceIsErasedBytesOfOneFileThatNoClaimTouches) {
  TempDir dir;
  // a.bin at 1000: 0x20 code, 0x1E0 FF bytes, then 0x20 code; b.bin at 1220
  // goes on with FF bytes right after a.bin's end: another file, another run.
  Bytes a(0x220, 0xFF);
  std::fill_n(a.begin(), 0x20, 0x11);
  std::fill_n(a.end() - 0x20, 0x20, 0x22);
  a[0x101] = 0x00;  // one stray byte splits the erased space
  const Bytes b(0x100, 0xFF);
  testing_support::writeFile(dir / "a.bin", a);
  testing_support::writeFile(dir / "b.bin", b);
  FirmwareBlockTable table;
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "a.bin").string()),
                            {{.baseAddress = 0x1000, .size = 0x220, .fileOffset = 0}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "b.bin").string()),
                            {{.baseAddress = 0x1220, .size = 0x100, .fileOffset = 0}}));
  PhoneMemory memory(table);

  EXPECT_EQ(memory.freeRuns({}, {.alignment = 4, .minimumSize = 1}),
            (std::vector<FreeRun>{{0, 0x1020, 0xE1}, {0, 0x1104, 0xFC}, {1, 0x1220, 0x100}}));
  // Claims cut runs (overlapping and out of order alike); the minimum
  // counts from the aligned start.
  const std::vector<AddressSpan> claims{{0x1240, 0x1250}, {0x1030, 0x1041}, {0x1020, 0x1032}, {0x1300, 0x1400}};
  EXPECT_EQ(memory.freeRuns(claims, {.alignment = 16, .minimumSize = 0x20}),
            (std::vector<FreeRun>{{0, 0x1050, 0xB1}, {0, 0x1110, 0xF0}, {1, 0x1220, 0x20}, {1, 0x1250, 0xB0}}));
}

TEST(PhoneMemoryTest, WritesAreReadBackOverTheFilesBytesAndNeverWhereNoFileHoldsThem) {
  TempDir dir;
  // a.bin holds FFFFFF00 to FFFFFFFE, b.bin 0 to 7F: FFFFFFFF and 80 on
  // are in no file.
  const Bytes a = testing_support::patternBytes(0xFF, 3);
  const Bytes b = testing_support::patternBytes(0x80, 4);
  testing_support::writeFile(dir / "a.bin", a);
  testing_support::writeFile(dir / "b.bin", b);
  FirmwareBlockTable table;
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "a.bin").string()),
                            {{.baseAddress = 0xFFFFFF00u, .size = 0xFF, .fileOffset = 0}}));
  ASSERT_TRUE(table.addFile(platform::fromAscii((dir / "b.bin").string()),
                            {{.baseAddress = 0, .size = 0x80, .fileOffset = 0}}));
  PhoneMemory memory(table);
  // Address by address, what the writes leave, by offset from FFFFFF00.
  std::vector<int> model(0x200, -1);
  const auto write = [&](std::uint32_t address, Bytes bytes) {
    memory.write(address, bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) model[(address + i - 0xFFFFFF00u) & 0x1FF] = bytes[i];
  };
  write(0xFFFFFFF0u, Bytes(0x20, 0xAA));  // across the wrap
  write(0xFFFFFFE0u, Bytes(0x10, 0xBB));  // touching the first
  write(0xFFFFFFF8u, Bytes(0x4, 0xCC));   // inside it
  write(0x00000060u, Bytes(0x40, 0xDD));  // past b.bin's end at 80
  write(0xFFFFFEF0u, Bytes(0x20, 0xEE));  // from below a.bin into it
  // Joined where they touch: FFFFFEF0, FFFFFFE0 up to the wrap, then 0 and 60.
  EXPECT_EQ(memory.written().size(), 4u);
  std::vector<std::uint8_t> bytes(0x200);
  std::vector<SourceIndex> held(bytes.size());
  memory.read(0xFFFFFF00u, bytes.size(), bytes.data(), held.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    const int file = i < 0xFF ? a[i] : i >= 0x100 && i < 0x180 ? b[i - 0x100] : -1;
    if (file < 0) {
      EXPECT_EQ(held[i], kNoSource);
      EXPECT_EQ(bytes[i], 0);
    } else {
      EXPECT_EQ(bytes[i], model[i] >= 0 ? model[i] : file);
    }
  }
}
