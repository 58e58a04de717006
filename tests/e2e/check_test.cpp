// --check: patch files against the firmware (each format) and against each
// other, a directory of them, the JSON form, and a patch being made refused
// for a conflict.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tool.h"

namespace {

using testing_support::Bytes;
using testing_support::buildBabeImage;
using testing_support::buildCxcContainer;
using testing_support::buildElf;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::readText;
using testing_support::runTool;
using testing_support::TempDir;
using testing_support::upperHex;
using testing_support::writeFile;
using testing_support::writeText;

constexpr std::uint32_t kBase = 0xA0000000;

// What the run printed after its banner.
std::string afterBanner(const std::string& output) { return output.substr(output.find('\n') + 1); }

// The firmware's bytes, and the arguments that give them, in each format.
struct Firmware {
  const char* format;
  Bytes bytes;  // at kBase on
  std::vector<std::string> arguments;
};

std::vector<Firmware> firmwareIn(const TempDir& dir) {
  const Bytes bytes = patternBytes(0x200, 0x21);
  writeFile(dir / "flash.bin", bytes);
  writeFile(dir / "fw.babe", buildBabeImage({{.address = kBase, .data = bytes}}));
  writeFile(dir / "phone_app.cxc", buildCxcContainer(kBase, bytes));
  return {{"raw", bytes, {"--base=A0000000", "-fflash.bin"}},
          {"babe", bytes, {"-ffw.babe"}},
          {"cxc", bytes, {"-fphone_app.cxc"}}};
}

TEST(CheckTest, VerdictsInEveryFirmwareFormat) {
  TempDir dir;
  const auto firmware = firmwareIn(dir);
  const Bytes& fw = firmware[0].bytes;
  const std::string at10 = upperHex(fw, 0x10, 4);  // what A0000010 holds
  const std::string at20 = upperHex(fw, 0x20, 2);
  struct Case {
    const char* name;
    std::string text;
    std::string lines;  // after "x.vkp: N records, M bytes: "
    int status;
  };
  const std::vector<Case> cases = {
      {"applies", "A0000010: " + at10 + " 00000000\r\n", "1 record, 4 bytes: applies\n", 0},
      {"applied", "A0000010: 00000000 " + at10 + "\r\n", "1 record, 4 bytes: applied\n", 0},
      {"applied, no old", "A0000010: " + at10 + "\r\n", "1 record, 4 bytes: applied\n", 0},
      {"partly", "A0000010: " + at10 + " 00000000\r\nA0000020: 0000 " + at20 + "\r\n",
       "2 records, 6 bytes: partly applied\n  line 1 (A0000010) finds its old bytes, line 2 (A0000020) its new "
       "bytes\n",
       1},
      {"does not fit", "; a comment\r\nA0000010: " + upperHex(fw, 0x10, 2) + "0000 FFFFFFFF\r\n",
       "1 record, 4 bytes: does not fit\n  line 2: at A0000012 the patch expects 00 00, the firmware holds " +
           upperHex(fw, 0x12, 1) + " " + upperHex(fw, 0x13, 1) + "\n",
       1},
      {"outside", "A0000010: " + at10 + " 00000000\r\nA00001FE: 00000000 11112222\r\n",
       "2 records, 8 bytes: outside the firmware\n  line 2: A0000200 lies in no firmware file\n", 1},
      {"old unknown", "A0000010: 00000000\r\n",
       "1 record, 4 bytes: old bytes unknown\n  line 1: the record at A0000010 gives no old bytes, and the firmware "
       "does not hold its new bytes\n",
       1},
      {"old_equal_ff", "#pragma enable old_equal_ff\r\nA0000010: 00000000\r\n",
       "1 record, 4 bytes: does not fit\n  line 2: at A0000010 the patch expects FF FF FF FF, the firmware holds " +
           upperHex(fw, 0x10, 1) + " " + upperHex(fw, 0x11, 1) + " " + upperHex(fw, 0x12, 1) + " " +
           upperHex(fw, 0x13, 1) + "\n",
       1},
      // Every old byte given is compared, those past the new bytes too.
      {"old longer than new", "A0000010: " + at10 + "DEADBEEF 00000000\r\n",
       "1 record, 4 bytes: does not fit\n  line 1: at A0000014 the patch expects DE AD BE EF, the firmware holds " +
           upperHex(fw, 0x14, 1) + " " + upperHex(fw, 0x15, 1) + " " + upperHex(fw, 0x16, 1) + " " +
           upperHex(fw, 0x17, 1) + "\n",
       1},
      {"old longer than new, all there", "A0000010: " + upperHex(fw, 0x10, 8) + " 00000000\r\n",
       "1 record, 4 bytes: applies\n", 0},
      // A placeholder in the old bytes fits any firmware byte.
      {"placeholder in the old bytes", "A0000010: " + at10.substr(0, 2) + "XX" + at10.substr(4) + " 00000000\r\n",
       "1 record, 4 bytes: applies\n", 0},
      {"comments only", "; nothing to apply\r\n", "0 records, 0 bytes: valid\n", 0},
      {"invalid", "A0000010: 00\r\nA0000011: XX\r\n",
       "1 record, 1 byte: invalid\n  line 2, column 11: placeholder 'XX' in the data: the patch must be edited "
       "before use\n",
       1},
  };
  for (const Firmware& f : firmware) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.format) + ": " + c.name);
      writeText(dir / "x.vkp", c.text);
      std::vector<std::string> arguments = f.arguments;
      arguments.push_back("--check=x.vkp");
      const auto run = runTool(dir.path(), arguments);
      EXPECT_EQ(afterBanner(run.output), "'x.vkp': " + c.lines);
      EXPECT_EQ(run.status, c.status);
    }
  }
  // Without firmware, a file is valid or not.
  writeText(dir / "x.vkp", "A0000010: 00000000\r\n");
  auto run = runTool(dir.path(), {"--check=x.vkp"});
  EXPECT_EQ(afterBanner(run.output), "'x.vkp': 1 record, 4 bytes: valid\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing_support::listDirectory(dir.path()).size(), 4u);  // nothing written
}

TEST(CheckTest, ExplainGivesEveryErrorAndWarning) {
  TempDir dir;
  writeText(dir / "x.vkp", "A0000010: XX\r\nA0000011: 0x123456789\r\n/* open");
  const auto run = runTool(dir.path(), {"--check=x.vkp", "--explain"});
  EXPECT_EQ(afterBanner(run.output),
            "'x.vkp': 0 records, 0 bytes: invalid\n"
            "  line 1, column 11: placeholder 'XX' in the data: the patch must be edited before use\n"
            "note: 'x.vkp': line 1, column 11: placeholder 'XX' in the data: the patch must be edited before use\n"
            "note: 'x.vkp': line 2, column 11: number '0x123456789' has 9 digits; at most 8\n"
            "note: 'x.vkp': line 3, column 1: warning: a /* comment that the file ends inside\n");
  EXPECT_EQ(run.status, 1);
}

TEST(CheckTest, Conflicts) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // a.vkp, b.vkp, ...
    std::string output;              // after the banner
    int status;
  };
  const std::vector<Case> cases = {
      {"two files",
       {"A0000010: 11223344\r\n", "A0000012: 3355\r\n"},
       "'a.vkp': 1 record, 4 bytes: valid\n'b.vkp': 1 record, 2 bytes: valid\n"
       "'a.vkp' and 'b.vkp' write different bytes at 1 place, first A0000013 (a.vkp line 1, b.vkp line 1)\n",
       1},
      {"identical bytes",
       {"A0000010: 11223344\r\n", "A0000010: 1122\r\nA0000013: 44\r\n"},
       "'a.vkp': 1 record, 4 bytes: valid\n'b.vkp': 2 records, 3 bytes: valid\n",
       0},
      // Every pair is compared, not each file with the first to write there.
      {"three files at one address",
       {"A0000010: 11\r\n", "A0000010: 22\r\n", "A0000010: 33\r\n"},
       "'a.vkp': 1 record, 1 byte: valid\n'b.vkp': 1 record, 1 byte: valid\n'c.vkp': 1 record, 1 byte: valid\n"
       "'a.vkp' and 'b.vkp' write different bytes at 1 place, first A0000010 (a.vkp line 1, b.vkp line 1)\n"
       "'a.vkp' and 'c.vkp' write different bytes at 1 place, first A0000010 (a.vkp line 1, c.vkp line 1)\n"
       "'b.vkp' and 'c.vkp' write different bytes at 1 place, first A0000010 (b.vkp line 1, c.vkp line 1)\n",
       1},
      {"two agree, a third differs",
       {"A0000010: 11223344\r\n", "A0000010: 11223344\r\n", "A0000011: 2299\r\n"},
       "'a.vkp': 1 record, 4 bytes: valid\n'b.vkp': 1 record, 4 bytes: valid\n'c.vkp': 1 record, 2 bytes: valid\n"
       "'a.vkp' and 'c.vkp' write different bytes at 1 place, first A0000012 (a.vkp line 1, c.vkp line 1)\n"
       "'b.vkp' and 'c.vkp' write different bytes at 1 place, first A0000012 (b.vkp line 1, c.vkp line 1)\n",
       1},
      // A file's later record over an earlier one is what the file leaves.
      {"a record over an earlier one",
       {"A0000400: 0804 1111\r\nA0000400: 1111 2222\r\n", "A0000400: 2222\r\n"},
       "'a.vkp': 2 records, 4 bytes: valid\n'b.vkp': 1 record, 2 bytes: valid\n",
       0},
      {"a record that contradicts an earlier one",
       {"A0000400: 0804 1111\r\nA0000400: 3333 2222\r\n"},
       "'a.vkp': 2 records, 4 bytes: does not fit\n"
       "  line 2: at A0000400 the patch expects 33 33, where its line 1 leaves 11 11\n",
       1},
      {"wrapping past FFFFFFFF",
       {"FFFFFFFF: 1122\r\n", "00000000: 3344\r\n"},
       "'a.vkp': 1 record, 2 bytes: valid\n'b.vkp': 1 record, 2 bytes: valid\n"
       "'a.vkp' and 'b.vkp' write different bytes at 1 place, first 00000000 (a.vkp line 1, b.vkp line 1)\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".vkp";
      writeText(dir / name, c.files[i]);
      arguments.push_back("--check=" + name);
    }
    const auto run = runTool(dir.path(), arguments);
    EXPECT_EQ(afterBanner(run.output), c.output);
    EXPECT_EQ(run.status, c.status);
  }
}

// The notes of a run's output (after "note: ").
std::vector<std::string> notesOf(const std::string& output) {
  std::vector<std::string> notes;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    if (output.compare(start, 6, "note: ") == 0) notes.push_back(output.substr(start + 6, end - start - 6));
  }
  return notes;
}

bool underWindows() { return testing_support::toolPathSeparator() == '\\'; }

TEST(CheckTest, ADirectoryChecksItsPatchFilesByName) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "patches" / "old.vkp");  // a directory named as a patch file: walked
  writeText(dir / "patches" / "b.VKP", "A0000000: 11\r\n");
  writeText(dir / "patches" / "a.vkp", "A0000000: 1122\r\n");
  writeText(dir / "patches" / "notes.txt", "not a patch\r\n");
  writeText(dir / "patches" / "old.vkp" / "c.vkp", "A0000010: 33\r\n");
  fs::create_directories(dir / "patches" / "a" / "deep");
  writeText(dir / "patches" / "a" / "deep" / "d.vkp", "A0000020: 44\r\n");
  fs::create_directories(dir / "elsewhere");
  writeText(dir / "elsewhere" / "e.vkp", "A0000000: 99\r\n");  // would conflict with a.vkp
  // Links to directories are not followed (under Wine, reparse points);
  // a link to a patch file is read.
  fs::create_directory_symlink("../elsewhere", dir / "patches" / "linked");
  fs::create_symlink("../../elsewhere/e.vkp", dir / "patches" / "old.vkp" / "link.vkp");
  const auto run = runTool(dir.path(), {"--check=patches", "--explain"});
  const std::string sep(1, testing_support::toolPathSeparator());
  const auto in = [&sep](std::initializer_list<const char*> parts) {
    std::string path = "'patches";
    for (const char* part : parts) path += sep + part;
    return path + "'";
  };
  // By path, byte-wise: "a.vkp" < "a/..." < "b.VKP" < "old.vkp/..." ('.'
  // sorts before both '/' and '\\').
  std::string expected = in({"a.vkp"}) + ": 1 record, 2 bytes: valid\n" + in({"a", "deep", "d.vkp"}) +
                         ": 1 record, 1 byte: valid\n";
  expected += in({"b.VKP"}) + ": 1 record, 1 byte: valid\n" + in({"old.vkp", "c.vkp"}) +
              ": 1 record, 1 byte: valid\n";
  expected += in({"old.vkp", "link.vkp"}) + ": 1 record, 1 byte: valid\n";
  const auto bare = [](const std::string& quoted) { return quoted.substr(1, quoted.size() - 2); };
  expected += in({"a.vkp"}) + " and " + in({"old.vkp", "link.vkp"}) +
              " write different bytes at 1 place, first A0000000 (" + bare(in({"a.vkp"})) + " line 1, " +
              bare(in({"old.vkp", "link.vkp"})) + " line 1)\n";
  expected += in({"b.VKP"}) + " and " + in({"old.vkp", "link.vkp"}) +
              " write different bytes at 1 place, first A0000000 (" + bare(in({"b.VKP"})) + " line 1, " +
              bare(in({"old.vkp", "link.vkp"})) + " line 1)\n";
  const std::string output = afterBanner(run.output);
  EXPECT_EQ(output.substr(0, output.find("note: ")), expected);
  EXPECT_EQ(run.status, 1);

  // Files from several folders: a note says so, and how to check one
  // folder alone. Followed, the folder's files alone are checked.
  const std::vector<std::string> notes = notesOf(run.output);
  const std::string word = "--check=patches" + sep + "a";
  ASSERT_GE(notes.size(), 1u) << run.output;
  EXPECT_EQ(notes[0], "the patch files of 'patches' lie in 3 folders, and conflicts between files of different folders are reported too; to check "
                          "one firmware version's folder alone, give that folder: " +
                          word);
  const auto one = runTool(dir.path(), {word});
  EXPECT_EQ(afterBanner(one.output), in({"a", "deep", "d.vkp"}) + ": 1 record, 1 byte: valid\n");
  EXPECT_EQ(one.status, 0);

  // A patch file that cannot be read ends the run, named.
  const auto missing = runTool(dir.path(), {"--check=none.vkp", "--explain"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("unable to read 'none.vkp'\n"), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("note: the patch file 'none.vkp' cannot be opened:"), std::string::npos);

  // A directory with no patch file under it checks nothing: an error.
  fs::create_directories(dir / "empty" / "sub");
  writeText(dir / "empty" / "sub" / "readme.txt", "none here\r\n");
  const auto empty = runTool(dir.path(), {"--check=empty", "--explain"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(afterBanner(empty.output),
            "no patch file in 'empty'\n"
            "note: the directory 'empty' holds no patch file: --check= takes the regular files named *.vkp (in any "
            "case) in it and in its sub-folders\n");
}

// A FIFO or a device named as a patch file inside a directory is never
// opened (opening a FIFO waits for a writer, which this test never starts):
// skipped, with a note.
TEST(CheckTest, ADirectorysFifosAndDevicesAreNeverOpened) {
  if (underWindows()) GTEST_SKIP() << "FIFOs: not under Wine";
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directory(dir / "patches");
  writeText(dir / "patches" / "a.vkp", "A0000000: 11\r\n");
  ASSERT_EQ(::mkfifo((dir / "patches" / "x.vkp").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "patches" / "zero.vkp");
  fs::create_symlink("gone.vkp", dir / "patches" / "dangling.vkp");
  const auto run = runTool(dir.path(), {"--check=patches", "--explain"});
  EXPECT_EQ(afterBanner(run.output),
            "'patches/a.vkp': 1 record, 1 byte: valid\n"
            "note: 'patches/dangling.vkp' is no regular file (a FIFO, a device, or a link that leads nowhere): "
            "skipped, never opened\n"
            "note: 'patches/x.vkp' is no regular file (a FIFO, a device, or a link that leads nowhere): skipped, "
            "never opened\n"
            "note: 'patches/zero.vkp' is no regular file (a FIFO, a device, or a link that leads nowhere): skipped, "
            "never opened\n");
  EXPECT_EQ(run.status, 0);
}

// What --check= reads is never written over: not by a patch file of the
// run, not by the JSON form.
TEST(CheckTest, NothingCheckedIsWrittenOver) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto firmware = firmwareIn(dir);
  writeFile(dir / "patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(8, 0x40)}}));
  fs::create_directory(dir / "patches");
  const std::string handWritten = "; mine\r\nA0000100: 21 22 ; one byte\r\n";
  writeText(dir / "patches" / "mine.vkp", handWritten);
  writeText(dir / "patches" / "out.vkp", handWritten);
  const std::string sep(1, testing_support::toolPathSeparator());
  const std::string outVkp = "patches" + sep + "out.vkp";

  // A hand-written out.vkp in the directory checked: refused, as an input.
  const std::vector<std::string> arguments = {"-epatch.elf", "-ffw.babe", "--check=patches", "--out-dir=patches"};
  auto withExplain = arguments;
  withExplain.push_back("--explain");
  auto run = runTool(dir.path(), withExplain);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(afterBanner(run.output).starts_with("refusing to overwrite input file '" + outVkp + "'\n"))
      << run.output;
  EXPECT_EQ(notesOf(run.output).size(), 1u) << run.output;  // the --out-dir= way: no word of a stale file
  EXPECT_EQ(readText(dir / "patches" / "out.vkp"), handWritten);
  EXPECT_EQ(testing_support::listDirectory(dir / "patches"), (std::vector<std::string>{"mine.vkp", "out.vkp"}));

  // An out.vkp the run wrote before, with the version trailer and
  // without: named as one, with the two ways out, each followed.
  ASSERT_EQ(runTool(dir.path(), {"-epatch.elf", "-ffw.babe"}).status, 0);
  const std::string patch = readText(dir / "out.vkp");
  for (const bool trailer : {false, true}) {
    SCOPED_TRACE(trailer ? "with its trailer" : "without");
    fs::remove(dir / "patches" / "out.vkp");
    std::vector<std::string> first = {"-epatch.elf", "-ffw.babe", "--out-dir=patches"};
    if (trailer) first.push_back("-v");
    ASSERT_EQ(runTool(dir.path(), first).status, 0);
    const std::string stale = readText(dir / "patches" / "out.vkp");
    auto again = withExplain;
    if (trailer) again.push_back("-v");
    run = runTool(dir.path(), again);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> notes = notesOf(run.output);
    ASSERT_EQ(notes.size(), 2u) << run.output;
    EXPECT_EQ(notes[1], "'" + outVkp + "', checked in this run, reads as a patch file brenvik wrote (" +
                        (trailer ? "its last line is brenvik's version trailer" : "each of its lines is one brenvik writes") +
                        "), likely one left by an earlier run: remove it and run again, or write the patch elsewhere "
                        "with --out-dir=: " +
                        std::string(underWindows() ? "mkdir DIR" : "mkdir -p DIR") +
                        ", then the same command line with --out-dir=DIR");
    EXPECT_EQ(readText(dir / "patches" / "out.vkp"), stale);
    // Elsewhere: the patch is written there.
    fs::create_directory(dir / "DIR");
    auto elsewhere = arguments;
    elsewhere.back() = "--out-dir=DIR";
    run = runTool(dir.path(), elsewhere);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readText(dir / "DIR" / "out.vkp"), patch);
    fs::remove_all(dir / "DIR");
    // Removed: the run writes it anew.
    fs::remove(dir / "patches" / "out.vkp");
    run = runTool(dir.path(), arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readText(dir / "patches" / "out.vkp"), patch);
  }
  EXPECT_EQ(readText(dir / "patches" / "mine.vkp"), handWritten);

  // --outcome= naming a patch file checked, one found in a directory
  // checked, or a link to one: refused before anything is written.
  struct Case {
    std::string outcome;
    std::string check;
    std::string patch;  // as the note names it
  };
  std::vector<Case> cases = {
      {"patches/mine.vkp", "--check=patches", "patches" + sep + "mine.vkp"},
      {"patches/mine.vkp", "--check=patches/mine.vkp", "patches/mine.vkp"},
  };
  if (!underWindows()) {
    fs::create_symlink("patches/mine.vkp", dir / "link.json");
    cases.push_back({"link.json", "--check=patches", "patches/mine.vkp"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome + " " + c.check);
    fs::remove(dir / "out.vkp");
    run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", c.check, "--outcome=" + c.outcome, "--explain"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(afterBanner(run.output),
              "refusing to overwrite input file '" + c.outcome + "'\nnote: --outcome= names '" + c.outcome +
                  "', the patch file '" + c.patch +
                  "' checked by argument 3: nothing was written; give --outcome= a file of its own\n");
    EXPECT_EQ(readText(dir / "patches" / "mine.vkp"), handWritten);
    EXPECT_FALSE(fs::exists(dir / "out.vkp"));
  }
  // Followed: a file of its own takes the JSON form.
  run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=patches/mine.vkp", "--outcome=o.json"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(readText(dir / "o.json").find("\"end\":\"walked\""), std::string::npos);
}

TEST(CheckTest, OutcomeHasTheCheck) {
  TempDir dir;
  const auto firmware = firmwareIn(dir);
  const Bytes& fw = firmware[0].bytes;
  writeText(dir / "a.vkp", "A0000010: " + upperHex(fw, 0x10, 2) + " 1122\r\nA0000300: 33\r\n");
  writeText(dir / "b.vkp", "A0000011: 00\r\nXX\r\n");
  const auto run = runTool(dir.path(), {"-ffw.babe", "--check=a.vkp", "--check=b.vkp", "--outcome=o.json"});
  EXPECT_EQ(run.status, 1);
  const std::string json = readText(dir / "o.json");
  const auto has = [&json](const std::string& part) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  };
  has("\"end\":\"checked\"");
  has("\"check\":{\"patches\":[{\"file\":\"a.vkp\",\"valid\":true,\"verdict\":\"outside the firmware\","
      "\"errors\":[],\"warnings\":[],\"problems\":[{\"kind\":\"outside\",\"line\":2,\"address\":\"A0000300\"}],"
      "\"writes\":[{\"line\":1,\"address\":\"A0000010\",\"old\":\"" +
      upperHex(fw, 0x10, 2) +
      "\",\"new\":\"1122\",\"firmware\":{\"old\":true,\"new\":false,\"other\":false,\"outside\":false}},"
      "{\"line\":2,\"address\":\"A0000300\",\"old\":null,\"new\":\"33\",\"firmware\":{\"old\":false,\"new\":false,"
      "\"other\":false,\"outside\":true}}]}");
  has("{\"file\":\"b.vkp\",\"valid\":false,\"verdict\":\"invalid\",\"errors\":[{\"kind\":\"placeholder\",\"line\":2,\"column\":1,");
  has("\"conflicts\":[{\"first\":\"A0000011\",\"last\":\"A0000011\",\"writes\":[{\"patch\":0,\"write\":0},"
      "{\"patch\":1,\"write\":0}]}]");
  has("\"pairs\":[{\"writes\":[{\"patch\":0,\"write\":0},{\"patch\":1,\"write\":0}],\"places\":1,"
      "\"first\":\"A0000011\"}]");
  // Where the firmware's blocks lie, for a view of the address space.
  has("\"firmware\":[{\"file\":\"fw.babe\",\"first\":\"A0000000\",\"last\":\"A00001FF\"}]");

  // A run without --check has no check member.
  writeFile(dir / "patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(4, 1)}}));
  ASSERT_EQ(runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--outcome=o.json"}).status, 0);
  EXPECT_EQ(readText(dir / "o.json").find("\"check\""), std::string::npos);
}

TEST(CheckTest, APatchThatConflictsIsNotWritten) {
  TempDir dir;
  const auto firmware = firmwareIn(dir);
  const Bytes fw = firmware[0].bytes;
  const Bytes code = patternBytes(8, 0x40);
  Bytes elf = buildElf({{.vaddr = 0xA0000010, .data = code}});
  testing_support::addNameTables(elf, {{".text", 0xA0000010, 8}}, {});
  writeFile(dir / "patch.elf", elf);

  // Identical bytes pass: the patch is the one a run without --check writes.
  ASSERT_EQ(runTool(dir.path(), {"-epatch.elf", "-ffw.babe"}).status, 0);
  const Bytes alone = readFile(dir / "out.vkp");
  std::filesystem::rename(dir / "out.vkp", dir / "old.vkp");
  writeText(dir / "other.vkp", "A0000000: 00\r\n");
  auto run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=old.vkp", "--check=other.vkp"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readFile(dir / "out.vkp"), alone);
  EXPECT_EQ(afterBanner(run.output), "");
  std::filesystem::remove(dir / "out.vkp");

  // Other bytes in the range refuse the run, naming the file, its line,
  // the addresses and the section of the patch there.
  writeText(dir / "other.vkp", "; two\r\nA0000014: " + upperHex(fw, 0x14, 2) + " 0000\r\n");
  run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=old.vkp", "--check=other.vkp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(afterBanner(run.output),
            "refusing to write a patch that conflicts with the patch files checked\n"
            "'old.vkp' and 'other.vkp' write different bytes at 2 places, first A0000014 (old.vkp line 1, "
            "other.vkp line 2)\n"
            "the patch (.text) and 'other.vkp' write different bytes at 2 places, first A0000014 (program header 0, "
            "other.vkp line 2)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.vkp"));

  // --explain shows what each writes there, and the ways out.
  run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=other.vkp", "--explain"});
  EXPECT_NE(run.output.find("note: at A0000014-A0000015:\nnote:   'other.vkp' line 2 leaves 00 00\n"
                            "note:   the patch (program header 0) writes " +
                            upperHex(code, 4, 1) + " " + upperHex(code, 5, 1) + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("note: the patch and 'other.vkp' cannot both be flashed: leave 'other.vkp' out of the "
                            "flash, or link the patch elsewhere"),
            std::string::npos)
      << run.output;
  // Followed: without the other file, the patch is written.
  ASSERT_EQ(runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=old.vkp"}).status, 0);
  EXPECT_EQ(readFile(dir / "out.vkp"), alone);
  std::filesystem::remove(dir / "out.vkp");

  // The patch's own segments that overlap are no conflict with the files
  // checked: the patch is made as without --check.
  writeFile(dir / "two.elf", buildElf({{.vaddr = 0xA0000010, .data = code},
                                       {.vaddr = 0xA0000012, .data = patternBytes(2, 0x90)}}));
  writeText(dir / "far.vkp", "A0000100: 00\r\n");
  run = runTool(dir.path(), {"-etwo.elf", "-ffw.babe", "--check=far.vkp"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.vkp"));
  std::filesystem::remove(dir / "out.vkp");

  // Files checked that conflict among themselves are said, and the run
  // does not end 0; the patch, which conflicts with neither, is written.
  writeText(dir / "x.vkp", "A0000100: 11\r\n");
  run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=far.vkp", "--check=x.vkp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(afterBanner(run.output),
            "'far.vkp' and 'x.vkp' write different bytes at 1 place, first A0000100 (far.vkp line 1, x.vkp line 1)\n");
  EXPECT_EQ(readFile(dir / "out.vkp"), alone);
  std::filesystem::remove(dir / "out.vkp");

  // A patch file checked that cannot be read refuses the run: what it
  // writes is unknown.
  writeText(dir / "x.vkp", "A0000100: XX\r\n");
  run = runTool(dir.path(), {"-epatch.elf", "-ffw.babe", "--check=far.vkp", "--check=x.vkp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(afterBanner(run.output),
            "refusing to write a patch: a patch file checked cannot be read\n"
            "'x.vkp': 0 records, 0 bytes: invalid\n"
            "  line 1, column 11: placeholder 'XX' in the data: the patch must be edited before use\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.vkp"));

  // Without firmware, the patch is checked against the files alone.
  run = runTool(dir.path(), {"-epatch.elf", "--check=other.vkp"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(afterBanner(run.output),
            "'other.vkp': 1 record, 2 bytes: valid\n"
            "the patch (.text) and 'other.vkp' write different bytes at 2 places, first A0000014 (program header 0, "
            "other.vkp line 2)\n");
  EXPECT_EQ(runTool(dir.path(), {"-epatch.elf", "--check=far.vkp"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.vkp"));
}

// A patch file's directive names the firmware file its records are for:
// they are checked against that file alone, as the walk routes them.
TEST(CheckTest, ADirectiveNamesTheFirmwareFileChecked) {
  TempDir dir;
  const auto firmware = firmwareIn(dir);
  const Bytes& fw = firmware[0].bytes;
  const std::string record = "A0000010: " + upperHex(fw, 0x10, 4) + " 00000000\r\n";
  writeText(dir / "app.vkp", ";pAtChFiLe=/boot/phone_app.cxc\r\n" + record);
  writeText(dir / "acc.vkp", ";pAtChFiLe=/boot/phone_acc.cxc\r\n" + record);
  auto run = runTool(dir.path(), {"-fphone_app.cxc", "--check=app.vkp", "--check=acc.vkp"});
  EXPECT_EQ(afterBanner(run.output),
            "'app.vkp': 1 record, 4 bytes: applies\n"
            "'acc.vkp': 1 record, 4 bytes: for another firmware file\n"
            "  line 1: the records after it are for '/boot/phone_acc.cxc', which is none of the firmware files "
            "given\n");
  EXPECT_EQ(run.status, 1);
  // The same bytes in a raw image are not the container the directive names.
  run = runTool(dir.path(), {"--base=A0000000", "-fflash.bin", "--check=app.vkp"});
  EXPECT_EQ(afterBanner(run.output),
            "'app.vkp': 1 record, 4 bytes: for another firmware file\n"
            "  line 1: the records after it are for '/boot/phone_app.cxc', which is none of the firmware files "
            "given\n");
  EXPECT_EQ(run.status, 1);
}

// Where a block was left out for another file's at the same address, the
// check says so rather than that no file holds the address.
TEST(CheckTest, AnAddressOfADroppedBlockIsNamedSo) {
  TempDir dir;
  writeFile(dir / "small.bin", patternBytes(0x100, 3));
  writeFile(dir / "firmware.bin", patternBytes(0x10000, 5));
  writeText(dir / "x.vkp", "A000F000: " + upperHex(patternBytes(0x10000, 5), 0xF000, 2) + " 0000\r\n");
  const auto run = runTool(dir.path(), {"--base=A0000000", "-fsmall.bin", "--base=A0000000", "-ffirmware.bin",
                                        "--check=x.vkp", "--outcome=o.json"});
  EXPECT_EQ(afterBanner(run.output),
            "'x.vkp': 1 record, 2 bytes: outside the firmware\n"
            "  line 1: A000F000 lies in no firmware file read: the block of 'firmware.bin' there was left out for the "
            "one of 'small.bin' at the same address\n");
  EXPECT_EQ(run.status, 1);
  // The JSON lists where bytes are found, as the verdict does.
  EXPECT_NE(readText(dir / "o.json").find("\"firmware\":[{\"file\":\"small.bin\",\"first\":\"A0000000\","
                                         "\"last\":\"A00000FF\"}]"),
            std::string::npos);
}

// One file named twice, or found again through a folder, is checked once.
TEST(CheckTest, AFileCheckedTwiceIsOneFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "patches");
  writeText(dir / "patches" / "a.vkp", "A0000400: 0804 1111\r\nA0000400: 1111 2222\r\n");
  const auto run = runTool(dir.path(), {"--check=patches", "--check=patches/a.vkp"});
  const std::string sep(1, testing_support::toolPathSeparator());
  EXPECT_EQ(afterBanner(run.output), "'patches" + sep + "a.vkp': 2 records, 4 bytes: valid\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
