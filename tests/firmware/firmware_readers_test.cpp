// Firmware readers and the prober: recognition, blocks and fill bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "firmware/firmware_probe.h"
#include "support/fixtures.h"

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

struct Expected {
  std::uint32_t baseAddress;
  std::uint32_t size;
  std::uint32_t fileOffset;
  CxcKind cxcKind = CxcKind::None;
};

class FirmwareTest : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const Bytes& bytes) {
    const auto path = dir_ / name;
    testing_support::writeFile(path, bytes);
    return path.string();
  }

  // Runs one reader on a fresh stream over `bytes` stored as `name`.
  bool read(bool (*reader)(platform::InputFile&, FirmwareBlockTable&, const platform::NativeString&),
            const Bytes& bytes, const std::string& name = "image.bin") {
    const std::string path = put(name, bytes);
    platform::InputFile stream;
    EXPECT_TRUE(stream.open(path));
    return reader(stream, table_, path);
  }

  void expectBlocks(const std::vector<Expected>& expected) {
    ASSERT_EQ(table_.size(), expected.size());
    auto it = table_.blocks.begin();
    for (const auto& e : expected) {
      const FirmwareBlock& block = (it++)->second;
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

Bytes rawWith(std::initializer_list<std::pair<std::size_t, std::uint32_t>> words, std::size_t length = 64) {
  Bytes image = patternBytes(length, 0x40);
  for (const auto& [offset, value] : words) putU32le(image, offset, value);
  image.resize(std::max(length, image.size()));
  return image;
}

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

TEST_F(FirmwareTest, RawImageRecognition) {
  for (const auto& c : kRawCases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    const Bytes image = c.build();
    EXPECT_EQ(read(readRawImage, image), c.base.has_value());
    if (c.base) {
      expectBlocks({{*c.base, static_cast<std::uint32_t>(image.size()), 0}});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
}

TEST_F(FirmwareTest, RawImageOfFourGibibytesIsRefused) {
  // A sparse file: its size cannot be described by a 32-bit block size.
  const auto path = dir_ / "huge.bin";
  testing_support::writeFile(path, buildRawImage(0xA0000000, 64));
  std::error_code error;
  std::filesystem::resize_file(path, 0x100000000ull, error);
  if (error) GTEST_SKIP() << "cannot make a sparse 4 GiB file here: " << error.message();
  platform::InputFile stream;
  ASSERT_TRUE(stream.open(path.string()));
  EXPECT_FALSE(readRawImage(stream, table_, path.string()));
  EXPECT_TRUE(table_.empty());

  // One byte less fits and is a block of 0xFFFFFFFF bytes.
  stream.close();
  std::filesystem::resize_file(path, 0xFFFFFFFFull);
  ASSERT_TRUE(stream.open(path.string()));
  EXPECT_TRUE(readRawImage(stream, table_, path.string()));
  expectBlocks({{0xA0000000, 0xFFFFFFFF, 0}});
}

// ---------------------------------------------------------------- BABE images

struct BabeCase {
  const char* name;
  std::function<Bytes()> build;
  bool recognised;
  std::vector<Expected> blocks;
};

const std::vector<BabeRecord> kTwoRecords = {{0xA0000000, patternBytes(16)}, {0xA0100000, patternBytes(8)}};

Bytes babeWith(std::function<void(Bytes&)> change, const BabeHeader& header = {}) {
  Bytes image = buildBabeImage(kTwoRecords, header);
  change(image);
  return image;
}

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

TEST_F(FirmwareTest, BabeImageRecognition) {
  for (const auto& c : kBabeCases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    EXPECT_EQ(read(readBabeImage, c.build()), c.recognised);
    expectBlocks(c.blocks);
  }
}

TEST_F(FirmwareTest, BabeImageIsTakenWholeOrNotAtAll) {
  FirmwareBlock earlier{.baseAddress = 0xA0100000, .size = 1, .fileOffset = 0, .sourcePath = "earlier"};
  table_.insert(earlier);
  EXPECT_FALSE(read(readBabeImage, buildBabeImage(kTwoRecords, {.blockCount = 3})));
  ASSERT_EQ(table_.size(), 1u);

  EXPECT_TRUE(read(readBabeImage, buildBabeImage(kTwoRecords)));
  ASSERT_EQ(table_.size(), 2u);
  EXPECT_EQ(table_.blocks.at(0xA0100000).sourcePath, "earlier") << "the first block at an address stays";
}

TEST_F(FirmwareTest, BabeImageOfManySmallBlocks) {
  // Heads are read ahead in chunks; these records run over many of them,
  // with heads that straddle chunk borders.
  std::vector<BabeRecord> records;
  std::vector<Expected> expected;
  std::uint32_t offset = 1152;
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::uint32_t size = i % 7 == 3 ? 0 : 5 + i % 13;
    records.push_back({0x10000000 + 0x100 * i, patternBytes(size, static_cast<std::uint8_t>(i))});
    expected.push_back({0x10000000 + 0x100 * i, size, offset + 8});
    offset += 8 + size;
  }
  EXPECT_TRUE(read(readBabeImage, buildBabeImage(records)));
  expectBlocks(expected);

  for (const std::size_t cut : {1u, 4u, 8u}) {
    SCOPED_TRACE(cut);
    table_ = {};
    Bytes image = buildBabeImage(records);
    image.resize(image.size() - records.back().data.size() - cut);  // into the last head
    EXPECT_FALSE(read(readBabeImage, image));
    EXPECT_TRUE(table_.empty());
  }
}

TEST_F(FirmwareTest, BabeBlockCountInTheMillionsOnASmallFileEndsAtOnce) {
  EXPECT_FALSE(read(readBabeImage, buildBabeImage(kTwoRecords, {.version = 3, .blockCount = 50'000'000})));
  EXPECT_TRUE(table_.empty());
}

// ---------------------------------------------------------------- CXC containers

TEST_F(FirmwareTest, CxcKindComesFromTheNameEnding) {
  struct NameCase {
    const char* name;
    std::optional<CxcKind> kind;
  };
  const NameCase cases[] = {
      {"phone_app.cxc", CxcKind::App},
      {"PHONE_APP.CXC", CxcKind::App},
      {"Phone_Emp_App.cxc", CxcKind::EmpApp},
      {"myphone_acc.cxc", CxcKind::Acc},
      {"phone_app.cxc.bak", std::nullopt},
      {"app.cxc", std::nullopt},
      {"phone_emp.cxc", std::nullopt},
  };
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

Bytes cxcWith(std::function<void(Bytes&)> change, bool secondChunk = false) {
  Bytes file = buildCxcContainer(0xA0100000, patternBytes(64), secondChunk);
  change(file);
  return file;
}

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
         putU32le(b, 56, 0x80000000);
         putU32le(b, 60, static_cast<std::uint32_t>(0x80000000u + b.size()));
       });
     }, Expected{0xA0100000, 64, 4096, CxcKind::App}},
    {"size at 72 larger than the file", [] { return cxcWith([](Bytes& b) { putU32le(b, 72, 0x7FFFFFFF); }); },
     Expected{0xA0100000, 0x7FFFFFFF, 4096, CxcKind::App}},
    {"shorter than 4096 bytes", [] { Bytes b = cxcWith([](Bytes&) {}); b.resize(4095); return b; }, std::nullopt},
    {"first chunk fails, file shorter than 8192", [] {
       Bytes b = cxcWith([](Bytes& x) { putU16le(x, 32, 9); });
       b.resize(8191);
       return b;
     }, std::nullopt},
    {"valid chunk at 8192 is not searched", [] {
       Bytes b(8192, 0);
       const Bytes tail = buildCxcContainer(0xA0100000, patternBytes(16));
       b.insert(b.end(), tail.begin(), tail.end());
       putU32le(b, 8192 + 60, static_cast<std::uint32_t>(b.size() - 0x1000));
       return b;
     }, std::nullopt},
};

TEST_F(FirmwareTest, CxcContainerHeaderSearch) {
  for (const auto& c : kCxcCases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    EXPECT_EQ(read(readCxcContainer, c.build(), "phone_app.cxc"), c.block.has_value());
    if (c.block) {
      expectBlocks({*c.block});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
}

// ---------------------------------------------------------------- the prober

TEST_F(FirmwareTest, ProberOffersTheFileToTheReadersInOrder) {
  struct ProbeCase {
    const char* name;
    std::string fileName;
    Bytes bytes;
    int result;
    std::uint8_t fill;
    std::optional<Expected> block;
  };
  Bytes cxcLookingLikeRaw = buildRawImage(0xA0000000, 5000);
  const ProbeCase cases[] = {
      {"raw", "fw.bin", buildRawImage(0xA0000000, 256), kFirmwareLoaded, 0xFF, Expected{0xA0000000, 256, 0}},
      {"BABE named like a container", "phone_app.cxc", buildBabeImage({{0x1000, patternBytes(4)}}), kFirmwareLoaded,
       0xFF, Expected{0x1000, 4, 1160}},
      {"container", "phone_acc.cxc", buildCxcContainer(0xA0000000, patternBytes(8)), kFirmwareLoaded, 0x00,
       Expected{0xA0000000, 8, 4096, CxcKind::Acc}},
      {"container without a header chunk but with vectors", "phone_app.cxc", cxcLookingLikeRaw, kFirmwareLoaded, 0xFF,
       Expected{0xA0000000, 5000, 0}},
      {"BABE whose block list ends early", "fw.babe", buildBabeImage(kTwoRecords, {.blockCount = 5}),
       kFirmwareUnknown, 0x77, std::nullopt},
      {"empty file", "empty.bin", {}, kFirmwareUnknown, 0x77, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_ = {};
    std::uint8_t fill = 0x77;
    EXPECT_EQ(probeFirmwareFile(put(c.fileName, c.bytes), table_, fill), c.result);
    EXPECT_EQ(fill, c.fill);
    if (c.block) {
      expectBlocks({*c.block});
    } else {
      EXPECT_TRUE(table_.empty());
    }
  }
  std::uint8_t fill = 0x77;
  EXPECT_EQ(probeFirmwareFile((dir_ / "missing.bin").string(), table_, fill), kFirmwareCannotOpen);
  EXPECT_EQ(fill, 0x77);
}

TEST_F(FirmwareTest, FirstFileAtABaseAddressWins) {
  std::uint8_t fill = 0;
  const std::string a = put("a.bin", buildRawImage(0xA0000000, 128));
  const std::string b = put("b.bin", buildRawImage(0xA0000000, 256));
  const std::string c = put("phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(8)));
  EXPECT_EQ(probeFirmwareFile(a, table_, fill), kFirmwareLoaded);
  EXPECT_EQ(probeFirmwareFile(b, table_, fill), kFirmwareLoaded);
  EXPECT_EQ(probeFirmwareFile(c, table_, fill), kFirmwareLoaded);
  EXPECT_EQ(fill, 0x00) << "the last file loaded decides the fill byte";
  ASSERT_EQ(table_.size(), 1u);
  EXPECT_EQ(table_.blocks.begin()->second.sourcePath, a);
  EXPECT_EQ(table_.blocks.begin()->second.size, 128u);
}

}  // namespace
}  // namespace brenvik
