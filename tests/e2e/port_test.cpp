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

// Two builds in `dir` (old.bin, new.bin: the code from 0x300 on moved up by
// 0x40) and p.vkp, one record there; the arguments that port it.
struct MovedCode {
  Bytes oldImage, newImage;
  std::string moved;  // the text of p.vkp
  std::string old;    // its record's old bytes
  std::vector<std::string> args;
};
MovedCode writeMovedCode(const TempDir& dir) {
  MovedCode m;
  const Bytes a = code(0x300, 1), f = code(0x200, 2), b = code(0x300, 3), free(0x1000, 0xFF);
  m.oldImage = a;
  m.newImage = code(0x340, 9);
  for (const Bytes* part : {&f, &b, &free}) m.oldImage.insert(m.oldImage.end(), part->begin(), part->end());
  for (const Bytes* part : {&f, &b, &free}) m.newImage.insert(m.newImage.end(), part->begin(), part->end());
  testing_support::writeFile(dir / "old.bin", m.oldImage);
  testing_support::writeFile(dir / "new.bin", m.newImage);
  m.old = testing_support::upperHex(m.oldImage, 0x340, 4);
  m.moved = ";hook\r\n+A0000000\r\n340: " + m.old + " 00BF00BF\r\n";
  testing_support::writeFile(dir / "p.vkp", Bytes(m.moved.begin(), m.moved.end()));
  m.args = {"--base=A0000000", "-fold.bin", "--port=p.vkp", "--base=A0000000", "--onto=new.bin"};
  return m;
}

TEST(PortTest, WritesThePortedFileOnlyWhenEveryRecordIsPorted) {
  TempDir dir;
  const auto [oldImage, newImage, moved, old, args] = writeMovedCode(dir);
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

// -e with --port=: the run would make no patch of the ELF file, so it is
// refused before anything is ported or written, though the port would go.
TEST(PortTest, RefusesAnElfFileGivenWithThePort) {
  TempDir dir;
  MovedCode m = writeMovedCode(dir);
  testing_support::writeFile(dir / "p.elf",
                             testing_support::buildElf({{.vaddr = 0xA0000340, .data = testing_support::patternBytes(4)}}));
  m.args.insert(m.args.begin(), "-ep.elf");
  m.args.push_back("--outcome=o.json");
  const auto run = testing_support::runTool(dir.path(), m.args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("refusing to port with -e: a port makes no patch of an ELF file; nothing written"),
            std::string::npos)
      << run.output;
  EXPECT_NE(testing_support::readText(dir / "o.json").find("\"port-with-elf\""), std::string::npos);
  const std::vector<std::string> files = testing_support::listDirectory(dir.path());
  EXPECT_EQ(files, (std::vector<std::string>{"new.bin", "o.json", "old.bin", "p.elf", "p.vkp"}));
}

}  // namespace
