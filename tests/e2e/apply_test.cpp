// --apply=, --undo= and --free: patch files applied to copies of raw
// images and taken back off, the copies checked with --check=, refusals
// that write nothing, and the free space a new patch can take.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/run_tool.h"

namespace {

using testing_support::Bytes;
using testing_support::buildBabeImage;
using testing_support::buildElf;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::readText;
using testing_support::runTool;
using testing_support::TempDir;
using testing_support::writeFile;
using testing_support::writeText;

// 0x100 bytes of code (11) and 0x300 erased bytes, at A0000000.
Bytes firmware() {
  Bytes bytes(0x400, 0xFF);
  std::fill_n(bytes.begin(), 0x100, 0x11);
  return bytes;
}

TEST(ApplyTest, AppliedInOrderCheckedAsAppliedAndUndoneByteForByte) {
  TempDir dir;
  const Bytes fw = firmware();
  writeFile(dir / "fw.bin", fw);
  // b.vkp is made over a.vkp: it fits only after it.
  writeText(dir / "a.vkp", "A0000010: 1111 2222\r\nA0000200: FFFFFFFF 01020304\r\n");
  writeText(dir / "b.vkp", "A0000010: 2222 3333\r\n");

  const auto applied = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--apply=a.vkp", "--apply=b.vkp"});
  EXPECT_EQ(applied.status, 0) << applied.output;
  EXPECT_NE(applied.output.find("'a.vkp': applied\n'b.vkp': applied\nwrote 'fw.patched.bin': 'fw.bin' with 6 bytes changed"),
            std::string::npos)
      << applied.output;
  Bytes expected = fw;
  expected[0x10] = expected[0x11] = 0x33;
  for (std::size_t i = 0; i < 4; ++i) expected[0x200 + i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(readFile(dir / "fw.patched.bin"), expected);
  EXPECT_EQ(readFile(dir / "fw.bin"), fw);  // the input untouched

  // The check reads b.vkp as applied on the copy.
  const auto checked = runTool(dir.path(), {"--base=A0000000", "-ffw.patched.bin", "--check=b.vkp"});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("'b.vkp': 1 record, 2 bytes: applied"), std::string::npos) << checked.output;

  // Applied again: said and skipped, nothing changed.
  std::filesystem::create_directory(dir / "again");
  const auto again =
      runTool(dir.path(), {"--base=A0000000", "-ffw.patched.bin", "--apply=b.vkp", "--out-dir=again"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("'b.vkp': applied already, skipped\nno firmware file changed: nothing written"),
            std::string::npos)
      << again.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "again"));

  // Undone in the reverse order, the copy of the copy is the input again.
  std::filesystem::create_directory(dir / "undone");
  const auto undone = runTool(dir.path(), {"--base=A0000000", "-ffw.patched.bin", "--undo=b.vkp", "--undo=a.vkp",
                                           "--out-dir=undone", "--outcome=o.json"});
  EXPECT_EQ(undone.status, 0) << undone.output;
  EXPECT_EQ(readFile(dir / "undone" / "fw.patched.patched.bin"), fw);
  const std::string json = readText(dir / "o.json");
  EXPECT_NE(json.find("\"end\":\"applied\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"file\":\"b.vkp\",\"direction\":\"undo\",\"before\":\"applied\",\"after\":\"applies\","
                      "\"action\":\"written\"}"),
            std::string::npos)
      << json;
}

TEST(ApplyTest, ALargeImageKeepsEveryByteNoWriteReaches) {
  TempDir dir;
  // Over 4 MiB: whole stretches no write reaches lie before, between and
  // after the written ones, and the image ends inside a stretch.
  const Bytes fw = patternBytes((4 << 20) + 3, 0x5C);
  writeFile(dir / "fw.bin", fw);
  const std::uint32_t places[] = {0x180000, 0x180001, 0x3FFFFE, (4 << 20) + 1};
  std::string text;
  Bytes expected = fw;
  for (const std::uint32_t place : places) {
    char line[64];
    std::snprintf(line, sizeof line, "%08X: %02X %02X\r\n", 0xA0000000u + place, fw[place], fw[place] ^ 0xFFu);
    text += line;
    expected[place] ^= 0xFF;
  }
  writeText(dir / "p.vkp", text);
  const auto applied = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--apply=p.vkp"});
  ASSERT_EQ(applied.status, 0) << applied.output;
  EXPECT_EQ(readFile(dir / "fw.patched.bin"), expected);
  std::filesystem::create_directory(dir / "undone");
  const auto undone =
      runTool(dir.path(), {"--base=A0000000", "-ffw.patched.bin", "--undo=p.vkp", "--out-dir=undone"});
  ASSERT_EQ(undone.status, 0) << undone.output;
  EXPECT_EQ(readFile(dir / "undone" / "fw.patched.patched.bin"), fw);
}

TEST(ApplyTest, RefusalsWriteNothing) {
  TempDir dir;
  writeFile(dir / "fw.bin", firmware());
  writeFile(dir / "fw.babe", buildBabeImage({{.address = 0xA0000000, .data = firmware()}}));
  writeText(dir / "a.vkp", "A0000010: 1111 2222\r\n");
  writeText(dir / "b.vkp", "A0000010: 2222 3333\r\n");
  writeText(dir / "x.vkp", "A0000010: 11XX 2222\r\n");
  writeFile(dir / "p.elf", buildElf({{.vaddr = 0xA0000300, .data = patternBytes(4, 1)}}));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {"out of order", {"--base=A0000000", "-ffw.bin", "--apply=b.vkp", "--apply=a.vkp"},
       "'b.vkp': 1 record, 2 bytes: does not fit\n  line 1: at A0000010 the patch expects 22 22, the firmware holds 11 "
       "11\nrefusing to apply 'b.vkp': nothing written\n"},
      {"undone where it does not fit", {"--base=A0000000", "-ffw.bin", "--undo=b.vkp"},
       "'b.vkp': 1 record, 2 bytes: does not fit\n  line 1: at A0000010 the patch expects 22 22, the firmware holds 11 "
       "11\nrefusing to undo 'b.vkp': nothing written\n"},
      {"undone without its old bytes", {"--base=A0000000", "-ffw.bin", "--apply=x.vkp", "--undo=x.vkp"},
       "refusing to undo 'x.vkp': its line 1 gives no old bytes to write back; nothing written"},
      {"a BABE image", {"-ffw.babe", "--apply=a.vkp"},
       "refusing to write a patched copy of 'fw.babe': it is a BABE image"},
      {"with -e", {"-ep.elf", "--base=A0000000", "-ffw.bin", "--apply=a.vkp"},
       "refusing to apply patch files in a run that makes a patch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--outcome=o.json");
    const auto run = runTool(dir.path(), arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // The JSON form has the same lines, as notes, in its "apply".
    const std::string json = readText(dir / "o.json");
    const std::size_t lines = json.find("\"lines\":[", json.find("\"apply\":"));
    ASSERT_NE(lines, std::string::npos) << json;
    std::istringstream said(c.says);
    for (std::string line; std::getline(said, line);) {
      EXPECT_NE(json.find("\"text\":\"" + line, lines), std::string::npos) << line << "\n" << json;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "fw.patched.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "fw.patched.babe"));
  }
  // The advice on a file that does not fit, followed: checked alone, it
  // shows the record.
  const auto explained = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--apply=b.vkp", "--explain"});
  ASSERT_NE(explained.output.find("check it alone, -f and --check=b.vkp"), std::string::npos) << explained.output;
  const auto followed = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--check=b.vkp"});
  EXPECT_NE(followed.output.find("line 1: at A0000010 the patch expects 22 22"), std::string::npos);
}

TEST(ApplyTest, AWriteChangesOnlyTheFileThatGivesItsAddress) {
  TempDir dir;
  // b.bin's block starts inside a.bin's: the addresses they share are one
  // file's, as the walk and the check take them. A0000500 is b.bin's alone,
  // so both files are written.
  writeFile(dir / "a.bin", Bytes(0x400, 0x11));
  writeFile(dir / "b.bin", Bytes(0x400, 0x11));
  writeText(dir / "p.vkp", "A0000300: 1111 2222\r\nA0000500: 1111 3333\r\n");
  const auto run =
      runTool(dir.path(), {"--base=A0000000", "-fa.bin", "--base=A0000200", "-fb.bin", "--apply=p.vkp"});
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes a = readFile(dir / "a.patched.bin");
  const Bytes b = readFile(dir / "b.patched.bin");
  // A0000300 lies at 0x300 of a.bin and 0x100 of b.bin: one of them takes
  // the write, the other keeps its byte.
  EXPECT_TRUE((a[0x300] == 0x22 && b[0x100] == 0x11) || (a[0x300] == 0x11 && b[0x100] == 0x22));
  EXPECT_EQ(b[0x300], 0x33);
}

TEST(ApplyTest, FreeSpaceIsWhatNoPatchFileWrites) {
  TempDir dir;
  writeFile(dir / "fw.bin", firmware());
  writeText(dir / "a.vkp", "A0000200: FFFFFFFF 01020304\r\n");
  const auto listed = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--free", "--check=a.vkp"});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("A0000204-A00003FF 508 bytes free in 'fw.bin'\n"
                               "A0000100-A00001FF 256 bytes free in 'fw.bin'\n"),
            std::string::npos)
      << listed.output;

  const auto fits = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--free=300", "--check=a.vkp", "--outcome=o.json"});
  EXPECT_EQ(fits.status, 0);
  EXPECT_NE(fits.output.find("A0000204-A00003FF 508 bytes free in 'fw.bin', room for 300 bytes\n"
                             "link the patch there with GNU ld: -Wl,--section-start=.text=0xA0000204\n"
                             "or, in a linker script: MEMORY { FREE (rwx) : ORIGIN = 0xA0000204, LENGTH = 0x1FC }"),
            std::string::npos)
      << fits.output;
  EXPECT_NE(readText(dir / "o.json").find("\"free\":[{\"file\":\"fw.bin\",\"first\":\"A0000204\",\"last\":\"A00003FF\","
                                          "\"size\":508}]"),
            std::string::npos);

  const auto tooSmall = runTool(dir.path(), {"--base=A0000000", "-ffw.bin", "--free=4096", "--check=a.vkp", "--explain"});
  EXPECT_EQ(tooSmall.status, 1);
  EXPECT_NE(tooSmall.output.find("no free run of 4096 bytes or more that no patch file writes\n"), std::string::npos);
  EXPECT_NE(tooSmall.output.find("note: the largest free run holds 508 bytes"), std::string::npos) << tooSmall.output;
}

}  // namespace
