// The command line of a port: the ported file written only when every
// record is ported, and nothing written otherwise.
#include <gtest/gtest.h>

#include <random>

#include "support/fixtures.h"
#include "support/run_tool.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

Bytes code(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 0xF0);
  return bytes;
}

TEST(PortTest, WritesThePortedFileOnlyWhenEveryRecordIsPorted) {
  TempDir dir;
  const Bytes a = code(0x300, 1), f = code(0x200, 2), b = code(0x300, 3), free(0x1000, 0xFF);
  Bytes oldImage = a, newImage = code(0x340, 9);
  for (const Bytes* part : {&f, &b, &free}) oldImage.insert(oldImage.end(), part->begin(), part->end());
  for (const Bytes* part : {&f, &b, &free}) newImage.insert(newImage.end(), part->begin(), part->end());
  testing_support::writeFile(dir / "old.bin", oldImage);
  testing_support::writeFile(dir / "new.bin", newImage);
  const std::string old = testing_support::upperHex(oldImage, 0x340, 4);
  const std::string moved = ";hook\r\n+A0000000\r\n340: " + old + " 00BF00BF\r\n";
  testing_support::writeFile(dir / "p.vkp", Bytes(moved.begin(), moved.end()));
  const std::vector<std::string> args = {"--base=A0000000", "-fold.bin", "--port=p.vkp", "--base=A0000000",
                                         "--onto=new.bin"};
  const auto ported = testing_support::runTool(dir.path(), args);
  EXPECT_EQ(ported.status, 0) << ported.output;
  EXPECT_EQ(testing_support::readText(dir / "out.vkp"),
            ";hook\r\n; +A0000000\r\n; from A0000340\r\nA0000380: " + old + " 00BF00BF\r\n");
  std::filesystem::remove(dir / "out.vkp");

  // A second record that no longer stands in the new build: nothing written.
  const std::string gone = moved + "7F0: " + testing_support::upperHex(oldImage, 0x7F0, 4) + " 00000000\r\n";
  testing_support::writeFile(dir / "p.vkp", Bytes(gone.begin(), gone.end()));
  Bytes changed = newImage;
  changed[0x7F0 + 0x40] ^= 0xFF;
  testing_support::writeFile(dir / "new.bin", changed);
  const auto refused = testing_support::runTool(dir.path(), args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("refusing to write a port of 'p.vkp': 1 of 2 records"), std::string::npos)
      << refused.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.vkp"));
}

}  // namespace
