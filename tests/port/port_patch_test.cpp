// Porting a patch: small firmware builds made here, in which code moves,
// repeats or changes, and what the port makes of each record.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "firmware/phone_memory.h"
#include "port/arm_refs.h"
#include "port/port_patch.h"
#include "port/ported_file.h"
#include "support/fixtures.h"

namespace {

using namespace brenvik;
using testing_support::Bytes;
using testing_support::TempDir;

constexpr std::uint32_t kBase = 0xA0000000;

// Code nobody can mistake for free space: random bytes, as compiled code
// looks to the anchors.
Bytes code(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 0xF0);  // no call patterns
  return bytes;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  return testing_support::upperHex(Bytes(p, p + n), 0, n);
}

struct Builds {
  TempDir dir;
  FirmwareBlockTable oldTable, newTable;
  Builds(const Bytes& oldImage, const Bytes& newImage) {
    testing_support::writeFile(dir / "old.bin", oldImage);
    testing_support::writeFile(dir / "new.bin", newImage);
    std::uint8_t fill = 0;
    EXPECT_TRUE(loadRawImageAt(platform::fromAscii((dir / "old.bin").string()), kBase, oldTable, fill).loaded());
    EXPECT_TRUE(loadRawImageAt(platform::fromAscii((dir / "new.bin").string()), kBase, newTable, fill).loaded());
  }
  PortedPatch port(const std::string& text) {
    const VkpFile file = readVkp(text);
    EXPECT_FALSE(file.hasError());
    PhoneMemory oldMemory(oldTable), newMemory(newTable);
    return portPatch(file, oldMemory, newMemory, {});
  }
};

std::string record(std::uint32_t address, const Bytes& image, std::size_t n, const std::string& fresh) {
  char line[16];
  std::snprintf(line, sizeof line, "%08X: ", address);
  return line + hex(&image[address - kBase], n) + " " + fresh + "\r\n";
}

const Bytes kFree(0x1000, 0xFF);

TEST(PortPatchTest, EachRecordPortedOnlyWhereItsPlaceIsCertain) {
  const Bytes a = code(0x300, 1), f = code(0x200, 2), b = code(0x300, 3);
  const Bytes oldImage = join({a, f, b, kFree});
  struct Case {
    const char* name;
    Bytes newImage;
    std::optional<std::uint32_t> to;  // of the record at f + 0x40
    PortRefusal refusal;
  };
  Bytes changed = f;
  changed[0x42] ^= 0x55;  // the record's own bytes changed
  const Case cases[] = {
      {"moved function", join({code(0x340, 9), f, b, kFree}), kBase + 0x340 + 0x40, PortRefusal::None},
      {"changed neighbour", join({code(0x300, 9), f, code(0x300, 8), kFree}), kBase + 0x340, PortRefusal::None},
      {"the neighbourhood twice", join({a, f, b, a, f, b, kFree}), std::nullopt, PortRefusal::Ambiguous},
      {"its old bytes changed", join({a, changed, b, kFree}), std::nullopt, PortRefusal::OldBytesDiffer},
      {"not there", join({code(0x800, 7), kFree}), std::nullopt, PortRefusal::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builds builds(oldImage, c.newImage);
    const PortedPatch ported = builds.port(record(kBase + 0x340, oldImage, 4, "00BF00BF"));
    ASSERT_EQ(ported.records.size(), 1u);
    EXPECT_EQ(ported.records[0].to, c.to);
    EXPECT_EQ(ported.records[0].refusal, c.refusal);
    EXPECT_EQ(ported.complete(), c.to.has_value());
    if (c.to) {
      EXPECT_EQ(ported.records[0].newBytes, (Bytes{0x00, 0xBF, 0x00, 0xBF}));
    }
  }
}

TEST(PortPatchTest, CallsAndAddressesMoveWithTheCodeAndBodiesGoToFreeSpace) {
  const Bytes a = code(0x300, 1), f = code(0x200, 2), g = code(0x200, 4), b = code(0x300, 3);
  const Bytes oldImage = join({a, f, g, b, kFree});
  // New build: f moved up by 0x20, g by 0x60, and free space after more code.
  const Bytes newImage = join({code(0x320, 5), f, code(0x40, 6), g, b, code(0x100, 7), kFree});
  Builds builds(oldImage, newImage);
  const std::uint32_t hook = kBase + 0x340, gEntry = kBase + 0x500 + 0x10;
  const std::uint32_t body = kBase + 0xC00 + 0x100;  // in the old free space
  std::uint8_t call[4], back[4], word[4];
  port::storeU32(call, *port::encodeCall({port::Branch::Kind::ThumbBl, body, true}, hook, 0));
  port::storeU32(back, *port::encodeCall({port::Branch::Kind::ThumbBl, gEntry, true}, body + 2, 0));
  port::storeU32(word, gEntry);
  const std::string text = record(hook, oldImage, 4, hex(call, 4)) +
                           "; the body\r\n" + record(body, oldImage, 8, "00BF" + hex(back, 4) + "70BD") +
                           record(hook + 0x10, oldImage, 4, hex(word, 4));
  const PortedPatch ported = builds.port(text);
  ASSERT_TRUE(ported.complete());
  const std::uint32_t newHook = hook + 0x20, newG = gEntry + 0x60;
  EXPECT_EQ(ported.records[0].to, newHook);
  EXPECT_EQ(ported.records[2].to, newHook + 0x10);
  const std::uint32_t newBody = *ported.records[1].to;
  EXPECT_GE(newBody, kBase + newImage.size() - kFree.size());  // in the new free space
  EXPECT_EQ(newBody % 8, body % 8);
  EXPECT_EQ(ported.records[1].oldBytes, Bytes(8, 0xFF));
  // The hook calls the body where it now is; the body calls g where it now is.
  EXPECT_EQ(port::decodeThumbCall(ported.records[0].newBytes.data(), newHook)->target, newBody);
  EXPECT_EQ(port::decodeThumbCall(ported.records[1].newBytes.data() + 2, newBody + 2)->target, newG);
  EXPECT_EQ(port::loadU32(ported.records[2].newBytes.data()), newG);

  // The ported file keeps the comment, and says where each record came from.
  const std::string written = portedFileText(text, readVkp(text), ported);
  EXPECT_NE(written.find("; the body\r\n"), std::string::npos);
  char from[32];
  std::snprintf(from, sizeof from, "; from %08X\r\n%X: ", hook, newHook);
  EXPECT_NE(written.find(from), std::string::npos);
  const VkpFile reread = readVkp(written);
  ASSERT_EQ(reread.writes.size(), 3u);
  EXPECT_EQ(reread.writes[1].address, newBody);
}

TEST(PortPatchTest, AReferenceWithoutACertainPlaceRefusesTheRecord) {
  const Bytes a = code(0x300, 1), f = code(0x200, 2), b = code(0x300, 3);
  const Bytes oldImage = join({a, f, b, kFree});
  // b is gone from the new build: a call into it has nowhere to go.
  const Bytes newImage = join({a, f, code(0x300, 8), kFree});
  Builds builds(oldImage, newImage);
  std::uint8_t call[4];
  port::storeU32(call, *port::encodeCall({port::Branch::Kind::ThumbBl, kBase + 0x600, true}, kBase + 0x340, 0));
  const PortedPatch ported = builds.port(record(kBase + 0x340, oldImage, 4, hex(call, 4)));
  EXPECT_FALSE(ported.complete());
  EXPECT_EQ(ported.records[0].refusal, PortRefusal::Reference);
  EXPECT_EQ(ported.records[0].reference, kBase + 0x600);
}

// A row of small Thumb accessors of one structure, `return p ? p->field :
// -1`, each 16 bytes: cbz; ldr.w r0, [r0, #offset]; bx lr; mov.w r0, #-1;
// bx lr; nop. A build whose structure gained a field has every offset
// `moved` further on.
Bytes accessors(std::size_t count, std::uint32_t moved) {
  Bytes row;
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t offset = 0x100 + 4 * static_cast<std::uint32_t>(k) + moved;
    const Bytes one = {0x10, 0xB1, 0xD0, 0xF8, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                       0x70, 0x47, 0x4F, 0xF0, 0xFF, 0x30, 0x70, 0x47, 0x00, 0xBF};
    row.insert(row.end(), one.begin(), one.end());
  }
  return row;
}

TEST(PortPatchTest, AcrossCodeWhoseLoadsAndStoresMovedOnlyAnchorsOnBothSidesPlaceARecord) {
  // 60 accessors: the record's near neighbourhood lies all within them, no
  // 16 bytes of it the same in the new build; the code on either side is.
  const Bytes a = code(0x300, 1), b = code(0x300, 3);
  const Bytes oldImage = join({a, accessors(60, 0), b, kFree});
  // The new structure: its fields 0x202 further on, none at an offset the
  // old one had.
  const Bytes newRow = accessors(60, 0x202);
  const std::uint32_t accessor = kBase + 0x300 + 30 * 16;
  // A row in which the accessor five on reads the record's old offset: the
  // rows stand alike at that accessor as well as at the record's own.
  Bytes collidingRow = newRow;
  collidingRow[35 * 16 + 4] = 0x78;
  collidingRow[35 * 16 + 5] = 0x01;
  struct Case {
    const char* name;
    Bytes newImage;
    std::uint32_t at;  // the record: 6 bytes in the accessor
    std::optional<std::uint32_t> to;
    PortRefusal refusal;
  };
  const Case cases[] = {
      {"its bytes, moved with the row", join({code(0x20, 9), a, newRow, b, kFree}), accessor + 8, accessor + 8 + 0x20,
       PortRefusal::None},
      // The code around it stands there, in the looser form; its own bytes do not.
      {"over the load whose offset changed", join({code(0x20, 9), a, newRow, b, kFree}), accessor + 2, std::nullopt,
       PortRefusal::OldBytesDiffer},
      {"the code after the row gone", join({code(0x20, 9), a, newRow, code(0x300, 8), kFree}), accessor + 8,
       std::nullopt, PortRefusal::NotFound},
      {"all of it twice", join({a, newRow, b, a, newRow, b, kFree}), accessor + 8, std::nullopt,
       PortRefusal::Ambiguous},
      {"an accessor further on alike", join({code(0x20, 9), a, collidingRow, b, kFree}), accessor + 8, std::nullopt,
       PortRefusal::Ambiguous},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builds builds(oldImage, c.newImage);
    const PortedPatch ported = builds.port(record(c.at, oldImage, 6, "00BF00BF00BF"));
    ASSERT_EQ(ported.records.size(), 1u);
    EXPECT_EQ(ported.records[0].to, c.to);
    EXPECT_EQ(ported.records[0].refusal, c.refusal);
  }
}

}  // namespace

namespace {

// Erased flash is passed over in steps: a pattern that stands anywhere in
// a run of FF bytes, at either parity and at every place against the
// steps, is still masked, and so is one that FF bytes complete (an ARM BL
// whose offset bytes are FF); the other FF bytes stay as they are.
TEST(PortNormalFormTest, PatternsInErasedFlashAreMaskedWhereverTheyStand) {
  struct Case {
    const char* what;
    Bytes put;  // placed at `at` in 64 FF bytes
    // The bytes expected at [at - 2, at + 4) when the placed bytes start at
    // an address `at` that has this remainder modulo 4 (-1: any even one).
    int remainder;
    Bytes masked;  // at - 2 ...
  };
  const Case cases[] = {
      {"Thumb BL", {0x12, 0xF0, 0x34, 0xF9}, -1, {0xFF, 0xFF, 0x00, 0xF0, 0x00, 0xD0}},
      {"ARM BL over FF FF", {0x00, 0xEB}, 2, {0x00, 0x00, 0x00, 0xEB, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 2; at < 22; ++at) {
      for (const std::uint32_t address : {0xA0000000u, 0xA0000001u}) {
        Bytes raw(64, 0xFF), out(raw.size());
        std::copy(c.put.begin(), c.put.end(), raw.begin() + static_cast<std::ptrdiff_t>(at));
        // A range of 256 bytes: no word is taken for an offset (FFFFF934 would be).
        port::normalise(raw.data(), raw.size(), address, out.data(), 0xA0000000u, 0xA0000100u);
        Bytes expected = raw;
        const std::uint32_t placed = address + static_cast<std::uint32_t>(at);
        if (c.remainder < 0 ? placed % 2 == 0 : placed % 4 == static_cast<std::uint32_t>(c.remainder)) {
          std::copy(c.masked.begin(), c.masked.end(), expected.begin() + static_cast<std::ptrdiff_t>(at - 2));
        }
        EXPECT_EQ(out, expected) << c.what << " at " << at << ", address " << std::hex << address;
      }
    }
  }
}

}  // namespace
