// Firmware readers and the prober: recognition, blocks and fill bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "firmware/firmware_probe.h"
#include "platform/byte_order.h"
#include "support/fixtures.h"
#include "support/mapping_modes.h"
#include "support/memory_limit.h"

namespace brenvik {
namespace {

using testing_support::BabeHeader;
using testing_support::BabeRecord;
using testing_support::Bytes;
using testing_support::buildBabeImage;
using testing_support::buildCxcContainer;
using testing_support::buildRawImage;
using testing_support::patternBytes;
using testing_support::putU16le;
using testing_support::putU32le;
using testing_support::TempDir;

// What a test expects of one block, in the member order the case tables rely on for their
// positional initialisers. cxcKind comes last with a default, so raw and BABE cases can leave it
// out.
struct Expected {
  std::uint32_t baseAddress;
  std::uint32_t size;
  std::uint32_t fileOffset;
  CxcKind cxcKind = CxcKind::None;
};

// Every case runs with the files mapped and with mapping switched off.
class FirmwareTest : public testing_support::MappingModesTest {
 protected:
  // The name matters as well as the bytes: the container reader takes the kind from the file
  // name's ending. Writing a name again replaces the earlier file, which lets a loop of cases
  // share one.
  std::string put(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    testing_support::writeFile(path, bytes);
    return path.string();
  }

  // Runs one reader on a fresh stream over `bytes` stored as `name`.
  bool read(FormatCheck (*reader)(platform::FileBytes&, FirmwareBlockTable&), const Bytes& bytes,
            const std::string& name = "image.bin") {
    // The reader adds to table_, which is not cleared here, so a test that reads several images
    // resets it between them. The open is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    platform::FileBytes file;
    EXPECT_TRUE(file.openWindowed(put(name, bytes), brenvik::kFirmwareWindow));
    return static_cast<bool>(reader(file, table_));
  }

  void expectBlocks(const std::vector<Expected>& expected) {
    // A wrong count has to end the comparison here, since the loop below steps the table's
    // iterator once for each expected block. The expected blocks must be listed in ascending base
    // order, the order in which the table is walked.
    ASSERT_EQ(table_.size(), expected.size());
    auto it = table_.begin();
    for (const auto& e : expected) {
      const FirmwareBlock& block = *it++;
      EXPECT_EQ(block.baseAddress, e.baseAddress);
      EXPECT_EQ(block.size, e.size);
      EXPECT_EQ(block.fileOffset, e.fileOffset);
      EXPECT_EQ(block.cxcKind, e.cxcKind);
    }
  }

  TempDir dir_;
  FirmwareBlockTable table_;
};

// ---------------------------------------------------------------- raw images

struct RawCase {
  const char* name;
  std::function<Bytes()> build;
  std::optional<std::uint32_t> base;  // none: not recognised
};

// Lays the given little-endian words over pattern bytes. A word beyond the end lengthens the
// image: one at 4107 in a 64-byte image makes it 4111 bytes long.
Bytes rawWith(std::initializer_list<std::pair<std::size_t, std::uint32_t>> words, std::size_t length = 64) {
  Bytes image = patternBytes(length, 0x40);
  for (const auto& [offset, value] : words) putU32le(image, offset, value);
  image.resize(std::max(length, image.size()));
  return image;
}

// 0xE59FFnnn is the ARM instruction that loads pc from a literal nnn bytes past pc, and pc reads
// as the instruction's address plus 8. So 0xE59FF018 at 0 has its literal at 8 + 0x18 = 32, and
// the same word at 4 has it at 36. The upper 16 bits of the literal are the base, and a result of
// 0 passes the decision to the word at 4. With the largest offset, 0xFFF, the first literal lies
// at 8 + 4095 = 4103 and needs a file of 4107 bytes.
const RawCase kRawCases[] = {
    {"vector table at 0xA0000000", [] { return buildRawImage(0xA0000000, 4096); }, 0xA0000000},
    {"low 16 bits of the literal are dropped", [] { return rawWith({{0, 0xE59FF018}, {32, 0x1234ABCD}}); }, 0x12340000},
    {"literal 0x10000 is a base", [] { return rawWith({{0, 0xE59FF018}, {4, 0xEA000000}, {32, 0x00010000}}); }, 0x00010000},
    {"second vector decides when the first gives zero",
     [] { return rawWith({{0, 0xE59FF018}, {4, 0xE59FF018}, {32, 0x00000040}, {36, 0xA0010000}}); }, 0xA0010000},
    {"both literals below 0x10000",
     [] { return rawWith({{0, 0xE59FF018}, {4, 0xE59FF018}, {32, 0x00000040}, {36, 0x0000FFFF}}); }, std::nullopt},
    {"second word not a load when the first gives zero",
     [] { return rawWith({{0, 0xE59FF018}, {4, 0xEA000006}, {32, 0x0000FFFF}}); }, std::nullopt},
    {"branch", [] { return rawWith({{0, 0xEA000006}, {4, 0xE59FF018}, {36, 0xA0000000}}); }, std::nullopt},
    {"erased flash", [] { return Bytes(64, 0xFF); }, std::nullopt},
    {"negative offset load", [] { return rawWith({{0, 0xE51FF004}, {4, 0xE59FF018}, {36, 0xA0000000}}); }, std::nullopt},
    {"BABE magic", [] { Bytes b = rawWith({{0, 0xE59FF018}, {32, 0xA0000000}}); b[0] = 0xBA; b[1] = 0xBE; return b; }, std::nullopt},
    {"seven bytes", [] { Bytes b = rawWith({{0, 0xE59FF000}}); b.resize(7); return b; }, std::nullopt},
    {"literal at the end of the file",
     [] { Bytes b = rawWith({{0, 0xE59FF000}}); putU32le(b, 8, 0xA0000000); b.resize(12); return b; }, 0xA0000000},
    {"literal cut short", [] { Bytes b = rawWith({{0, 0xE59FF000}}); b.resize(11); return b; }, std::nullopt},
    {"largest offset: literal at 4103",
     [] { Bytes b = rawWith({{0, 0xE59FFFFF}}, 4107); putU32le(b, 4103, 0xB0000000); return b; }, 0xB0000000},
    {"largest offset, 4106 bytes", [] { return rawWith({{0, 0xE59FFFFF}}, 4106); }, std::nullopt},
    {"second literal cut short",
     [] { Bytes b = rawWith({{0, 0xE59FF000}, {4, 0xE59FF000}, {8, 0x00000010}}); b.resize(15); return b; }, std::nullopt},
};

TEST_P(FirmwareTest, RawImageRecognition) {
  for (const auto& c : kRawCases) {
    SCOPED_TRACE(c.name);
    // Without the reset, blocks of the previous case would be counted in this one, and an equal
    // base would keep the older block.
    table_ = {};
    const Bytes image = c.build();
    EXPECT_EQ(read(readRawImage, image), c.base.has_value());
    if (c.base) {
      // A raw image becomes one block that spans the whole file from offset 0, so the size follows
      // from the image built and need not be listed in the case.
      expectBlocks({{*c.base, static_cast<std::uint32_t>(image.size()), 0}});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
}

TEST_P(FirmwareTest, RawImageOfFourGibibytesIsRefused) {
  // A sparse file: its size cannot be described by a 32-bit block size.
  const auto path = dir_ / "huge.bin";
  testing_support::writeFile(path, buildRawImage(0xA0000000, 64));
  // The error code form keeps a file system that cannot hold such a file from throwing, so the
  // test is skipped there instead of failing.
  std::error_code error;
  std::filesystem::resize_file(path, 0x100000000ull, error);
  if (error) GTEST_SKIP() << "cannot make a sparse 4 GiB file here: " << error.message();
  platform::FileBytes file;
  ASSERT_TRUE(file.openWindowed(path.string(), brenvik::kFirmwareWindow));
  // Cut to 32 bits, a length of 0x100000000 would become 0, so the reader has to refuse the file
  // before it narrows the size.
  EXPECT_FALSE(readRawImage(file, table_));
  // This also prepares the second half, which uses the same table_ without a reset and expects
  // exactly one block in it.
  EXPECT_TRUE(table_.empty());

  // One byte less fits and is a block of 0xFFFFFFFF bytes.
  file.close();
  std::filesystem::resize_file(path, 0xFFFFFFFFull);
  ASSERT_TRUE(file.openWindowed(path.string(), brenvik::kFirmwareWindow));
  EXPECT_TRUE(readRawImage(file, table_));
  expectBlocks({{0xA0000000, 0xFFFFFFFF, 0}});
}

// ---------------------------------------------------------------- BABE images

struct BabeCase {
  const char* name;
  std::function<Bytes()> build;
  // Kept apart from the list of blocks, because an image can be recognised and still add none, as
  // with a block count of 0 or -1.
  bool recognised;
  std::vector<Expected> blocks;
};

// Each record is an 8-byte head, address then size, followed by its data. With the first head at
// 1152, its data lies at 1160; the second head follows 16 bytes later at 1176, and its data at
// 1184. The other versions shift all of these by the same amount.
const std::vector<BabeRecord> kTwoRecords = {{0xA0000000, patternBytes(16)}, {0xA0100000, patternBytes(8)}};

// Changes the finished bytes, for fields such as the magic and the byte after it that the cases do
// not set through BabeHeader.
Bytes babeWith(std::function<void(Bytes&)> change, const BabeHeader& header = {}) {
  Bytes image = buildBabeImage(kTwoRecords, header);
  change(image);
  return image;
}

// The records start at 896 plus a stretch that depends on the version: 256 bytes, count, or 20 *
// count. The count is signed. In version 4, -44 gives 896 - 880 = 16, still inside the file, while
// -45 gives -4 and is refused. 0x0CCCCCCD * 20 is 2^32 + 4, so 32-bit arithmetic would see a
// stretch of 4 and accept a start far beyond the end. A negative count whose start is valid reads
// no records but is still a recognised image.
const BabeCase kBabeCases[] = {
    {"version 2: records at 1152", [] { return buildBabeImage(kTwoRecords); }, true,
     {{0xA0000000, 16, 1160}, {0xA0100000, 8, 1184}}},
    {"version 3: records at 896 + count", [] { return buildBabeImage(kTwoRecords, {.version = 3}); }, true,
     {{0xA0000000, 16, 906}, {0xA0100000, 8, 930}}},
    {"version 4: records at 896 + 20 x count", [] { return buildBabeImage(kTwoRecords, {.version = 4}); }, true,
     {{0xA0000000, 16, 944}, {0xA0100000, 8, 968}}},
    {"word 4 zero, word 8 0x10000000", [] { return buildBabeImage(kTwoRecords, {.word4 = 0, .word8 = 0x10000000}); },
     true, {{0xA0000000, 16, 1160}, {0xA0100000, 8, 1184}}},
    {"word 4 EF FF FF FF", [] { return buildBabeImage({}, {.word4 = 0xFFFFFFEF, .word8 = 0x00010000}); }, true, {}},
    {"any byte at offset 2", [] { return babeWith([](Bytes& b) { b[2] = 0xFF; }); }, true,
     {{0xA0000000, 16, 1160}, {0xA0100000, 8, 1184}}},
    {"records out of order, duplicate address dropped",
     [] {
       // The heads lie at 1152, 1164 and 1174, so the data of the first two is at 1160 and 1172.
       // The third record repeats the first address and is dropped, and the table lists the
       // remaining two by address, not in file order.
       return buildBabeImage({{0xA0100000, patternBytes(4)}, {0xA0000000, patternBytes(2)}, {0xA0100000, patternBytes(6)}});
     },
     true, {{0xA0000000, 2, 1172}, {0xA0100000, 4, 1160}}},
    {"record of size 0", [] { return buildBabeImage({{0x1000, {}}, {0x2000, patternBytes(3)}}); }, true,
     {{0x1000, 0, 1160}, {0x2000, 3, 1168}}},
    {"last record's data cut short keeps its size",
     [] { return buildBabeImage({{0x1000, patternBytes(3), 0x10000}}); }, true, {{0x1000, 0x10000, 1160}}},
    {"count 0 in exactly 896 bytes", [] { return buildBabeImage({}); }, true, {}},
    {"count -1", [] { return buildBabeImage(kTwoRecords, {.blockCount = -1}); }, true, {}},
    {"version 4, count -44 stays inside the file", [] { return buildBabeImage({}, {.version = 4, .blockCount = -44}); },
     true, {}},
    {"version 4, count -45 seeks before the start", [] { return buildBabeImage({}, {.version = 4, .blockCount = -45}); },
     false, {}},
    {"version 3, count 0x80000000", [] { return buildBabeImage({}, {.version = 3, .blockCount = INT32_MIN}); }, false, {}},
    {"version 4, count 0x7FFFFFFF", [] { return buildBabeImage(kTwoRecords, {.version = 4, .blockCount = INT32_MAX}); },
     false, {}},
    {"version 2, count 0x7FFFFFFF", [] { return buildBabeImage(kTwoRecords, {.blockCount = INT32_MAX}); }, false, {}},
    {"version 4, count whose 20-fold wraps to a small stretch",
     [] { return buildBabeImage(kTwoRecords, {.version = 4, .blockCount = 0x0CCCCCCD}); }, false, {}},
    {"count 3 with two records", [] { return buildBabeImage(kTwoRecords, {.blockCount = 3}); }, false, {}},
    {"895 bytes", [] { Bytes b = buildBabeImage({}); b.resize(895); return b; }, false, {}},
    {"magic BE BA", [] { return babeWith([](Bytes& b) { b[0] = 0xBE; b[1] = 0xBA; }); }, false, {}},
    {"version 1", [] { return buildBabeImage(kTwoRecords, {.version = 1}); }, false, {}},
    {"version 5", [] { return buildBabeImage(kTwoRecords, {.version = 5}); }, false, {}},
    {"word 4 0x61", [] { return buildBabeImage(kTwoRecords, {.word4 = 0x61}); }, false, {}},
    {"word 4 60 00 00 01", [] { return buildBabeImage(kTwoRecords, {.word4 = 0x01000060}); }, false, {}},
    {"word 8 0x00020000", [] { return buildBabeImage(kTwoRecords, {.word8 = 0x00020000}); }, false, {}},
};

TEST_P(FirmwareTest, BabeImageRecognition) {
  for (const auto& c : kBabeCases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    EXPECT_EQ(read(readBabeImage, c.build()), c.recognised);
    // Checked for refused images too: their list is empty, so this also shows that a reader that
    // gives up leaves nothing behind.
    expectBlocks(c.blocks);
  }
}

TEST_P(FirmwareTest, BabeImageIsTakenWholeOrNotAtAll) {
  // This block sits at the address of the second record in kTwoRecords, so both the failed and the
  // successful read below meet an address that is already taken.
  table_.addFile("earlier", {{.baseAddress = 0xA0100000, .size = 1, .fileOffset = 0}});
  // With a count of 3 the two real records can be read and the third head is missing. The reader
  // must not have added the first two by then, so the table still holds just the earlier block.
  EXPECT_FALSE(read(readBabeImage, buildBabeImage(kTwoRecords, {.blockCount = 3})));
  ASSERT_EQ(table_.size(), 1u);

  EXPECT_TRUE(read(readBabeImage, buildBabeImage(kTwoRecords)));
  // The record at 0xA0000000 is new and the one at 0xA0100000 is dropped, which makes two blocks,
  // not three.
  ASSERT_EQ(table_.size(), 2u);
  EXPECT_EQ(table_.sourcePath(table_.at(0xA0100000)), "earlier") << "the first block at an address stays";
}

TEST_P(FirmwareTest, BabeImageOfManySmallBlocks) {
  // Heads are read ahead in chunks; these records run over many of them,
  // with heads that straddle chunk borders.
  std::vector<BabeRecord> records;
  std::vector<Expected> expected;
  std::uint32_t offset = 1152;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    // Sizes run from 5 to 17, with a 0 in every seventh record, so the distance from head to head
    // keeps changing and heads fall at many different positions within a chunk.
    const std::uint32_t size = i % 7 == 3 ? 0 : 5 + i % 13;
    records.push_back({0x10000000 + 0x100 * i, patternBytes(size, static_cast<std::uint8_t>(i))});
    // The block's offset is that of the data, 8 bytes past the head. The bases are 0x100 apart,
    // more than the largest size, so no two blocks overlap and none is dropped.
    expected.push_back({0x10000000 + 0x100 * i, size, offset + 8});
    offset += 8 + size;
  }
  EXPECT_TRUE(read(readBabeImage, buildBabeImage(records)));
  expectBlocks(expected);

  // The last record has i = 2999, and 2999 % 7 is 3, so it has no data and the file ends with its
  // head. The cuts leave 7, 4 and 0 bytes of that head: part of the size, the address alone, and
  // nothing.
  for (const std::size_t cut : {1u, 4u, 8u}) {
    SCOPED_TRACE(cut);
    table_ = {};
    Bytes image = buildBabeImage(records);
    image.resize(image.size() - records.back().data.size() - cut);  // into the last head
    EXPECT_FALSE(read(readBabeImage, image));
    // All the records before the cut head were readable, and still none of them may reach the
    // table.
    EXPECT_TRUE(table_.empty());
  }
}

TEST_P(FirmwareTest, BabeBlockCountInTheMillionsOnASmallFileEndsAtOnce) {
  // In version 3 the records would start at 896 + 50,000,000, far past the end of this file, so
  // the count is refused without a single head to read.
  EXPECT_FALSE(read(readBabeImage, buildBabeImage(kTwoRecords, {.version = 3, .blockCount = 50'000'000})));
  EXPECT_TRUE(table_.empty());
}

// ---------------------------------------------------------------- CXC containers

TEST_P(FirmwareTest, CxcKindComesFromTheNameEnding) {
  struct NameCase {
    const char* name;
    std::optional<CxcKind> kind;
  };
  // The ending is matched without regard to letter case and must be the end of the whole name, so
  // a further .bak spoils it. Phone_Emp_App.cxc also ends in _App.cxc and must still be EmpApp,
  // not App. Text in front of the ending, as in myphone, does no harm.
  const NameCase cases[] = {
      {"phone_app.cxc", CxcKind::App},
      {"PHONE_APP.CXC", CxcKind::App},
      {"Phone_Emp_App.cxc", CxcKind::EmpApp},
      {"myphone_acc.cxc", CxcKind::Acc},
      {"phone_app.cxc.bak", std::nullopt},
      {"app.cxc", std::nullopt},
      {"phone_emp.cxc", std::nullopt},
  };
  // The same valid container goes under each name, so the name alone decides the outcome.
  const Bytes container = buildCxcContainer(0xA0100000, patternBytes(32));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    EXPECT_EQ(read(readCxcContainer, container, c.name), c.kind.has_value());
    if (c.kind) expectBlocks({{0xA0100000, 32, 4096, *c.kind}});
  }
}

struct CxcCase {
  const char* name;
  std::function<Bytes()> build;
  std::optional<Expected> block;
};

// Builds a container with 64 bytes of data and lets the case spoil it. The header chunk takes 4096
// bytes, so the data starts at 4096, or at 8192 with secondChunk, which puts the header at 4096
// instead of 0.
Bytes cxcWith(std::function<void(Bytes&)> change, bool secondChunk = false) {
  Bytes file = buildCxcContainer(0xA0100000, patternBytes(64), secondChunk);
  change(file);
  return file;
}

// A header chunk is looked for at 0 and at 4096. It needs 2 at offset 32, 1 at 34, a base at 76
// that is a multiple of 1 MiB, and values at 56 and 60 that fit the file's length. 0xA0180000 is
// half a MiB off; 0 counts as a multiple. One byte appended leaves the fields as they were and so
// breaks the size test. The block size at 72 is taken as it stands, even when it exceeds the file.
const CxcCase kCxcCases[] = {
    {"chunk at 0", [] { return cxcWith([](Bytes&) {}); }, Expected{0xA0100000, 64, 4096, CxcKind::App}},
    {"chunk at 4096", [] { return cxcWith([](Bytes&) {}, true); }, Expected{0xA0100000, 64, 8192, CxcKind::App}},
    {"base 0 passes the alignment test", [] { return cxcWith([](Bytes& b) { putU32le(b, 76, 0); }); },
     Expected{0, 64, 4096, CxcKind::App}},
    {"base not a multiple of 1 MiB", [] { return cxcWith([](Bytes& b) { putU32le(b, 76, 0xA0180000); }); }, std::nullopt},
    {"value at 32 not 2", [] { return cxcWith([](Bytes& b) { putU16le(b, 32, 3); }); }, std::nullopt},
    {"value at 34 not 1", [] { return cxcWith([](Bytes& b) { putU16le(b, 34, 0); }); }, std::nullopt},
    {"size test one byte off", [] { return cxcWith([](Bytes& b) { b.push_back(0); }); }, std::nullopt},
    {"size test passes modulo 2^32", [] {
       return cxcWith([](Bytes& b) {
         // The file is 4160 (0x1040) bytes long, so the value at 60 becomes 0x80001040. The sum
         // 0x80000000 + 0x80001040 is 0x100001040, which leaves 0x1040 in 32 bits and equals the
         // length.
         putU32le(b, 56, 0x80000000);
         putU32le(b, 60, static_cast<std::uint32_t>(0x80000000u + b.size()));
       });
     }, Expected{0xA0100000, 64, 4096, CxcKind::App}},
    {"size at 72 larger than the file", [] { return cxcWith([](Bytes& b) { putU32le(b, 72, 0x7FFFFFFF); }); },
     Expected{0xA0100000, 0x7FFFFFFF, 4096, CxcKind::App}},
    {"shorter than 4096 bytes", [] { Bytes b = cxcWith([](Bytes&) {}); b.resize(4095); return b; }, std::nullopt},
    {"first chunk fails, file shorter than 8192", [] {
       Bytes b = cxcWith([](Bytes& x) { putU16le(x, 32, 9); });
       // This lengthens the 4160-byte file to one byte less than a chunk at 4096 needs. The value
       // at 32 already rules out the first chunk, so neither place can give a header.
       b.resize(8191);
       return b;
     }, std::nullopt},
    {"valid chunk at 8192 is not searched", [] {
       // Two chunks of zeros fill the places where a header is looked for, and the container that
       // follows must not be found.
       Bytes b(8192, 0);
       const Bytes tail = buildCxcContainer(0xA0100000, patternBytes(16));
       b.insert(b.end(), tail.begin(), tail.end());
       // The builder knew the length of the tail alone, so the value at 60 is worked out again
       // from the length of the whole file.
       putU32le(b, 8192 + 60, static_cast<std::uint32_t>(b.size() - 0x1000));
       return b;
     }, std::nullopt},
};

TEST_P(FirmwareTest, CxcContainerHeaderSearch) {
  for (const auto& c : kCxcCases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    // The name has an accepted ending in each case, so a refusal comes from the header and not
    // from the name.
    EXPECT_EQ(read(readCxcContainer, c.build(), "phone_app.cxc"), c.block.has_value());
    if (c.block) {
      expectBlocks({*c.block});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
}

// ---------------------------------------------------------------- the prober

TEST_P(FirmwareTest, ProberOffersTheFileToTheReadersInOrder) {
  struct ProbeCase {
    const char* name;
    std::string fileName;
    Bytes bytes;
    FirmwareProbeResult result;
    // The value that fill, set to 0x77 before the call, must have afterwards. A 0x77 here means
    // that a file nobody recognised leaves the caller's byte alone; raw and BABE images set 0xFF
    // and containers 0x00.
    std::uint8_t fill;
    std::optional<Expected> block;
  };
  // At 5000 bytes the file is long enough for a header chunk at 0 but not for one at 4096. The
  // container reader must refuse it despite its name, so that it is still loaded as a raw image,
  // with that format's fill byte.
  Bytes cxcLookingLikeRaw = buildRawImage(0xA0000000, 5000);
  // The first two names show that content outranks the name: a BABE image called phone_app.cxc
  // loads as BABE and its block has no CxcKind. A BABE image that declares more records than it
  // holds is not picked up by another reader either.
  const ProbeCase cases[] = {
      {"raw", "fw.bin", buildRawImage(0xA0000000, 256), FirmwareProbeResult::Loaded, 0xFF, Expected{0xA0000000, 256, 0}},
      {"BABE named like a container", "phone_app.cxc", buildBabeImage({{0x1000, patternBytes(4)}}), FirmwareProbeResult::Loaded,
       0xFF, Expected{0x1000, 4, 1160}},
      {"container", "phone_acc.cxc", buildCxcContainer(0xA0000000, patternBytes(8)), FirmwareProbeResult::Loaded, 0x00,
       Expected{0xA0000000, 8, 4096, CxcKind::Acc}},
      {"container without a header chunk but with vectors", "phone_app.cxc", cxcLookingLikeRaw, FirmwareProbeResult::Loaded, 0xFF,
       Expected{0xA0000000, 5000, 0}},
      {"BABE whose block list ends early", "fw.babe", buildBabeImage(kTwoRecords, {.blockCount = 5}),
       FirmwareProbeResult::Unknown, 0x77, std::nullopt},
      {"empty file", "empty.bin", {}, FirmwareProbeResult::Unknown, 0x77, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    std::uint8_t fill = 0x77;
    EXPECT_EQ(probeFirmwareFile(put(c.fileName, c.bytes), table_, fill).kind, c.result);
    EXPECT_EQ(fill, c.fill);
    if (c.block) {
      expectBlocks({*c.block});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
  std::uint8_t fill = 0x77;
  // A file that cannot be opened has its own result, distinct from one that was read and not
  // recognised. Both leave the fill byte as it was.
  EXPECT_EQ(probeFirmwareFile((dir_ / "missing.bin").string(), table_, fill).kind, FirmwareProbeResult::CannotOpen);
  EXPECT_EQ(fill, 0x77);
}

TEST_P(FirmwareTest, FirstFileAtABaseAddressWins) {
  std::uint8_t fill = 0;
  const std::string a = put("a.bin", buildRawImage(0xA0000000, 128));
  const std::string b = put("b.bin", buildRawImage(0xA0000000, 256));
  const std::string c = put("phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(8)));
  EXPECT_EQ(probeFirmwareFile(a, table_, fill).kind, FirmwareProbeResult::Loaded);
  EXPECT_EQ(probeFirmwareFile(b, table_, fill).kind, FirmwareProbeResult::Loaded);
  // Loaded tells that the format was recognised, not that a block was added: the second and third
  // files lose their one block to a.bin and still count as loaded.
  EXPECT_EQ(probeFirmwareFile(c, table_, fill).kind, FirmwareProbeResult::Loaded);
  EXPECT_EQ(fill, 0x00) << "the last file loaded decides the fill byte";
  ASSERT_EQ(table_.size(), 1u);
  EXPECT_EQ(table_.sourcePath(*table_.begin()), a);
  // The three files have block sizes of 128, 256 and 8, so the size shows which of them was kept.
  EXPECT_EQ(table_.begin()->size, 128u);
}

// ---------------------------------------------------------------- hostile input

// Every prefix of a valid file of each format, through the prober: below the
// shortest prefix that loads, no reader recognises it (-2, nothing added, the
// fill byte untouched); from there on it loads with the blocks given.
TEST_P(FirmwareTest, EveryTruncationOfEachFormat) {
  struct Sweep {
    const char* name;
    std::string fileName;
    Bytes full;
    std::size_t shortestLoaded;
    // A function of the length, because a raw block grows with the file while the blocks of the
    // other formats stay the same at any length that loads.
    std::function<std::vector<Expected>(std::size_t length)> blocks;
  };
  // The thresholds are the end of the last byte a reader needs: 32 + 4 = 36 for the raw literal,
  // 1176 + 8 = 1184 for the second BABE head, and the full 4096 + 64 = 4160 and 8192 + 64 = 8256
  // bytes for the containers.
  const Sweep sweeps[] = {
      // The first literal lies at 32-35; the block is as long as the file.
      {"raw", "fw.bin", buildRawImage(0xA0000000, 64), 36,
       [](std::size_t length) { return std::vector<Expected>{{0xA0000000, static_cast<std::uint32_t>(length), 0}}; }},
      // Record heads at 1152 and 1176; the second record's data may be cut.
      {"BABE", "fw.bin", buildBabeImage(kTwoRecords), 1184,
       [](std::size_t) { return std::vector<Expected>{{0xA0000000, 16, 1160}, {0xA0100000, 8, 1184}}; }},
      // The size test compares with the file's own length: only the whole
      // container passes it, however much of the body a prefix keeps.
      {"CXC, chunk at 0", "phone_app.cxc", buildCxcContainer(0xA0100000, patternBytes(64)), 4160,
       [](std::size_t) { return std::vector<Expected>{{0xA0100000, 64, 4096, CxcKind::App}}; }},
      {"CXC, chunk at 4096", "phone_acc.cxc", buildCxcContainer(0xA0300000, patternBytes(64), true), 8256,
       [](std::size_t) { return std::vector<Expected>{{0xA0300000, 64, 8192, CxcKind::Acc}}; }},
  };
  for (const auto& sweep : sweeps) {
    SCOPED_TRACE(sweep.name);
    ASSERT_LE(sweep.shortestLoaded, sweep.full.size());
    const auto path = dir_ / sweep.fileName;
    testing_support::writeFile(path, sweep.full);
    // The decrement in the condition makes the first round run at the full length and the last at
    // 0, and the unsigned counter is not used again after it wraps.
    for (std::size_t length = sweep.full.size() + 1; length-- > 0;) {
      SCOPED_TRACE(length);
      // The same file is cut shorter each time, so the lengths have to go down: growing it again
      // would bring back zeros, not the bytes cut off.
      std::filesystem::resize_file(path, length);
      table_ = {};
      std::uint8_t fill = 0x77;
      const FirmwareProbeResult result = probeFirmwareFile(path.string(), table_, fill).kind;
      if (length < sweep.shortestLoaded) {
        ASSERT_EQ(result, FirmwareProbeResult::Unknown);
        ASSERT_EQ(fill, 0x77);
        ASSERT_TRUE(table_.empty());
      } else {
        ASSERT_EQ(result, FirmwareProbeResult::Loaded);
        expectBlocks(sweep.blocks(length));
      }
    }
  }
}

// Counts, sizes and offsets at their extremes, through the prober. No blocks
// listed: recognised, nothing added; none at all: not recognised (-2).
struct HostileCase {
  std::string name;
  std::string fileName;
  // Called when the case is checked, not when the list is made, so a lambda here must hold copies
  // of the loop values it uses.
  std::function<Bytes()> build;
  std::optional<std::vector<Expected>> blocks;
};

// The count is given unsigned so that the cases can write bit patterns: 0x80000000 becomes the
// lowest negative count and 0xFFFFFFFF becomes -1. The image holds two records whatever the count
// says.
Bytes babeCount(std::uint8_t version, std::uint32_t count) {
  return buildBabeImage(kTwoRecords, {.version = version, .blockCount = static_cast<std::int32_t>(count)});
}

// A record of 16 bytes declaring `size`, followed by a second record or not.
Bytes babeRecordSize(std::uint32_t size, bool last) {
  // The third member is the size written to the head; the data stays 16 bytes long, which is what
  // lets the two disagree.
  std::vector<BabeRecord> records = {{0x1000, patternBytes(16), size}};
  if (!last) records.push_back({0x2000, patternBytes(4)});
  return buildBabeImage(records);
}

// A 4160-byte phone_app.cxc with one field of its header chunk changed.
Bytes cxcField(std::size_t offset, std::uint32_t value, std::optional<std::uint32_t> at60 = std::nullopt) {
  // The value at 60 is written after the first field, and if it is not given the one from the
  // builder stays. A case that changes 56 has to give it, or the size test fails.
  Bytes file = buildCxcContainer(0xA0100000, patternBytes(64));
  putU32le(file, offset, value);
  if (at60) putU32le(file, 60, *at60);
  return file;
}

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  // Just the base and size are used from here. The file offset depends on the version and is
  // worked out below as firstHead + 8.
  const Expected first{0xA0000000, 16, 0};
  // BABE block counts not covered by the recognition table above.
  for (const auto& [version, count, firstHead, recognised, listed] :
       std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t, bool, bool>>{
           {2, 0, 0, true, false},          {2, 1, 1152, true, true},
           {2, 0x80000000, 0, true, false},  // negative: no record read
           {3, 0, 0, true, false},          {3, 1, 897, true, true},
           {3, 0x7FFFFFFF, 0, false, false}, {3, 0xFFFFFFFF, 0, true, false},
           {4, 0, 0, true, false},          {4, 1, 916, true, true},
           {4, 0x80000000, 0, false, false},  // 20 x count seeks before the start
           {4, 0xFFFFFFFF, 0, true, false},
       }) {
    // Three outcomes: no value for a refused image, an empty list for one recognised without
    // records, and one block where listed is set. A row with listed must also have recognised,
    // since the list is written to through this optional. For version 3 with count 1 the head is
    // at 896 + 1 = 897 and the data at 905.
    std::optional<std::vector<Expected>> blocks;
    if (recognised) blocks.emplace();
    if (listed) blocks->push_back({first.baseAddress, first.size, firstHead + 8});
    cases.push_back({"BABE version " + std::to_string(version) + ", count " + std::to_string(count), "fw.bin",
                     [version = version, count = count] { return babeCount(version, count); }, blocks});
  }
  // BABE record sizes: a size that runs past the end of the file is kept for
  // the last record and makes the next head unreadable otherwise.
  const Bytes data = patternBytes(16);
  // With size 1 the data at 1160 ends after one byte, and the next head is read at 1161, inside
  // the pattern. Its address is bytes 1 to 4 of the data and its size bytes 5 to 8, which puts the
  // second block's data at 1169.
  cases.push_back({"BABE record size 1, next head read from its data", "fw.bin", [] { return babeRecordSize(1, false); },
                   std::vector<Expected>{{0x1000, 1, 1160},
                                         {u32le(data.data() + 1), u32le(data.data() + 5), 1169}}});
  for (const std::uint32_t size : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    cases.push_back({"BABE last record size " + std::to_string(size), "fw.bin",
                     [size] { return babeRecordSize(size, true); }, std::vector<Expected>{{0x1000, size, 1160}}});
    // Size 1 is left out because its next head is readable, as the case above shows. The other
    // sizes put that head past the end. For 0xFFFFFFFF, 1160 + size would wrap to 1159 in 32 bits
    // and land inside the file again, so the position has to be kept in a wider type.
    if (size != 1) {
      cases.push_back({"BABE record size " + std::to_string(size) + " before another", "fw.bin",
                       [size] { return babeRecordSize(size, false); }, std::nullopt});
    }
  }
  // CXC size test: the sum wraps, so any value at 56 can be made up by 60;
  // a value at 60 alone never matches this 4160-byte file.
  const Expected container{0xA0100000, 64, 4096, CxcKind::App};
  for (const std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    // For 0xFFFFFFFF the value at 60 is 4160 - 0xFFFFFFFF = 4161 in 32 bits, and the two add up to
    // 4160 again.
    cases.push_back({"CXC value " + std::to_string(value) + " at 56", "phone_app.cxc",
                     [value] { return cxcField(56, value, 4160u - value); }, std::vector<Expected>{container}});
    // Clearing 56 leaves the value at 60 as the whole sum, and none of the five values is 4160.
    cases.push_back({"CXC value " + std::to_string(value) + " at 60", "phone_app.cxc",
                     [value] { return cxcField(56, 0, value); }, std::nullopt});
  }
  for (const std::uint32_t size : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    // None of these sizes matches the 64 bytes of data, and the block must still carry the
    // declared one, with 0 giving an empty block.
    cases.push_back({"CXC size " + std::to_string(size) + " at 72", "phone_app.cxc", [size] { return cxcField(72, size); },
                     std::vector<Expected>{{0xA0100000, size, 4096, CxcKind::App}}});
  }
  for (const auto& [base, aligned] : std::vector<std::pair<std::uint32_t, bool>>{
           {1, false}, {0x7FF00000, true}, {0x80000000, true}, {0xFFF00000, true}, {0xFFFFFFFF, false}}) {
    std::optional<std::vector<Expected>> blocks;
    // An aligned base is taken up to 0xFFF00000, the highest multiple of 1 MiB in 32 bits; 1 and
    // 0xFFFFFFFF are refused.
    if (aligned) blocks = std::vector<Expected>{{base, 64, 4096, CxcKind::App}};
    cases.push_back({"CXC base " + std::to_string(base), "phone_app.cxc", [base = base] { return cxcField(76, base); },
                     blocks});
  }
  // Raw literals: offset fields 0 and 1 (literal at 8, at 9), and extreme
  // literal values at 32.
  cases.push_back({"raw offset field 0", "fw.bin", [] { return rawWith({{0, 0xE59FF000}, {8, 0xA0000000}}); },
                   std::vector<Expected>{{0xA0000000, 64, 0}}});
  cases.push_back({"raw offset field 1, literal not aligned", "fw.bin",
                   [] { return rawWith({{0, 0xE59FF001}, {9, 0xA0000000}}); },
                   std::vector<Expected>{{0xA0000000, 64, 0}}});
  for (const auto& [literal, base] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 0}, {1, 0}, {0x7FFFFFFF, 0x7FFF0000}, {0x80000000, 0x80000000}, {0xFFFFFFFF, 0xFFFF0000}}) {
    std::optional<std::vector<Expected>> blocks;
    // A base of 0 in the table stands for a refused image: the literals 0 and 1 have no upper 16
    // bits, and the word at 4 is pattern bytes, not a load that could supply another.
    if (base != 0) blocks = std::vector<Expected>{{base, 64, 0}};
    cases.push_back({"raw literal " + std::to_string(literal), "fw.bin",
                     [literal = literal] { return rawWith({{0, 0xE59FF018}, {32, literal}}); }, blocks});
  }
  // The first literal, 0x10, gives 0, so the word at 4 decides. Its literal lies at 4 + 8 + 4095 =
  // 4107, and writing it there makes the file 4111 bytes long.
  cases.push_back({"raw second vector's largest offset: literal at 4107", "fw.bin",
                   [] { return rawWith({{0, 0xE59FF018}, {4, 0xE59FFFFF}, {32, 0x10}, {4107, 0xB0000000}}); },
                   std::vector<Expected>{{0xB0000000, 4111, 0}}});
  // The literal would need bytes 4107 to 4110, and a file of 4110 bytes ends one short of that.
  cases.push_back({"raw second literal cut short at 4110 bytes", "fw.bin",
                   [] { return rawWith({{0, 0xE59FF018}, {4, 0xE59FFFFF}, {32, 0x10}}, 4110); }, std::nullopt});
  return cases;
}

// Probes one case into a fresh table; empty when everything is as expected.
std::string checkHostileCase(const HostileCase& c, const std::filesystem::path& dir) {
  const auto path = dir / c.fileName;
  testing_support::writeFile(path, c.build());
  FirmwareBlockTable table;
  std::uint8_t fill = 0x77;
  const FirmwareProbeResult result = probeFirmwareFile(path.string(), table, fill).kind;
  // Problems are gathered as text and not asserted, because the same check also runs in a child
  // process that hands back just a number.
  std::string problems;
  if (result != (c.blocks ? FirmwareProbeResult::Loaded : FirmwareProbeResult::Unknown)) problems += " result " + std::to_string(static_cast<int>(result));
  // Tells containers from the other formats by the kind of the first expected block, which is
  // enough to know the fill byte: 0x00 for a container, 0xFF for other loaded files, and the
  // initial 0x77 where nothing was recognised.
  const bool container = c.blocks && !c.blocks->empty() && c.blocks->front().cxcKind != CxcKind::None;
  if (fill != (!c.blocks ? 0x77 : container ? 0x00 : 0xFF)) problems += " fill " + std::to_string(fill);
  const std::vector<Expected> none;
  const auto& expected = c.blocks ? *c.blocks : none;
  // The counts must agree before the blocks are compared, or the iterator could run past the end
  // of the table.
  if (table.size() != expected.size()) {
    problems += " " + std::to_string(table.size()) + " blocks";
  } else {
    auto it = table.begin();
    for (const auto& e : expected) {
      const FirmwareBlock& block = *it++;
      if (block.baseAddress != e.baseAddress || block.size != e.size || block.fileOffset != e.fileOffset ||
          block.cxcKind != e.cxcKind) {
        problems += " block at " + std::to_string(block.baseAddress) + " size " + std::to_string(block.size) +
                    " offset " + std::to_string(block.fileOffset);
      }
    }
  }
  return problems.empty() ? "" : c.name + ":" + problems;
}

TEST_P(FirmwareTest, ExtremeCountsSizesAndOffsets) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkHostileCase(c, dir_.path()), "");
  }
}

TEST_P(FirmwareTest, ExtremeFieldsTakeBoundedMemory) {
  if (!testing_support::kAddressSpaceLimitUsable) GTEST_SKIP() << "no address-space limit under sanitizers";
  // The same cases in a child that cannot map 256 MiB more than it has: a
  // reader that allocated by a declared size or count would die here.
  const auto cases = hostileCases();
  // The list is made beforehand, but each image is built, written and probed inside the child, so
  // building as well as reading falls under the limit.
  const int status = testing_support::runWithAddressSpaceLimit(256u << 20, [&] {
    int mismatches = 0;
    for (const auto& c : cases) {
      const std::string problem = checkHostileCase(c, dir_.path());
      // Printed from the child, so that a failing case can be told by name; the parent sees just
      // the number of mismatches.
      if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
      mismatches += !problem.empty();
    }
    return mismatches;
  });
  EXPECT_EQ(status, 0);
}

TEST_P(FirmwareTest, BabeRecordsInAnyOrderTakeLittleMemory) {
  // A million empty blocks (8 MB of records) in ascending, descending and
  // shuffled address order, every thousandth record at the address of the
  // record after it, so that the earlier one must keep the address. Every
  // order gives one table, in a child that cannot map 40 MiB more than it
  // has: 16 bytes a block, and a sort that does not copy the table twice.
  constexpr std::uint32_t kCount = 1000000;
  // The default header is version 2, whose records start 256 bytes after the 896-byte header.
  constexpr std::uint32_t kRecordsStart = 896 + 256;
  std::vector<std::uint32_t> ascending(kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) ascending[i] = 0xA0000000u + i * 16;
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());
  auto shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  for (const auto* order : {&ascending, &descending, &shuffled}) {
    std::vector<std::uint32_t> addresses = *order;
    // Record j takes the address of record j + 1, so that address occurs twice and the one record
    // j had vanishes. This happens 1000 times, which leaves 999,000 distinct addresses for a
    // million records.
    for (std::uint32_t j = 0; j + 1 < kCount; j += 1000) addresses[j] = addresses[j + 1];
    Bytes image = buildBabeImage({}, {.blockCount = static_cast<std::int32_t>(kCount)});
    // The builder writes the header and no records, though the count says a million. The records
    // are appended by hand, and the offsets worked out below are right only if they begin exactly
    // here.
    ASSERT_EQ(image.size(), kRecordsStart);
    // By address index: the file offset of the first record there, or 0.
    std::vector<std::uint32_t> firstOffset(kCount, 0);
    for (std::uint32_t k = 0; k < kCount; ++k) {
      putU32le(image, image.size(), addresses[k]);
      putU32le(image, image.size(), 0);
      std::uint32_t& offset = firstOffset[(addresses[k] - 0xA0000000u) / 16];
      // 0 can stand for "no record yet" because the smallest real offset is 1152 + 8 = 1160. With
      // empty blocks the heads are 8 bytes apart, so record 1 is at 1168. The test for 0 keeps the
      // offset of the earlier of two records at one address.
      if (offset == 0) offset = kRecordsStart + 8 * k + 8;
    }
    const std::string path = put("many.ssw", image);
    // The result tells what went wrong: 1 for a file that did not load, 2 for a missing, misplaced
    // or wrong block, 3 for blocks left over at the end.
    const auto check = [&] {
      FirmwareBlockTable table;
      std::uint8_t fill = 0;
      if (probeFirmwareFile(path, table, fill).kind != FirmwareProbeResult::Loaded) return 1;
      auto block = table.begin();
      for (std::uint32_t i = 0; i < kCount; ++i) {
        // An address that a duplicate replaced has no block, so the table's iterator stays where
        // it is and the next address present is compared with it.
        if (firstOffset[i] == 0) continue;
        if (block == table.end() || block->baseAddress != 0xA0000000u + i * 16 || block->fileOffset != firstOffset[i]) {
          return 2;
        }
        ++block;
      }
      return block == table.end() ? 0 : 3;
    };
    if (testing_support::kAddressSpaceLimitUsable) {
      EXPECT_EQ(testing_support::runWithAddressSpaceLimit(40u << 20, check), 0);
    } else {
      // Without a usable limit the same check runs in this process: order and choice of blocks are
      // still tested, the memory use is not.
      EXPECT_EQ(check(), 0);
    }
  }
}

}  // namespace
// TEST_P defines the test bodies without running them; this supplies the mapping modes they run
// under.
INSTANTIATE_MAPPING_MODES(FirmwareTest);

}  // namespace brenvik
