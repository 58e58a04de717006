// A run's outcome, said the same everywhere: the advice of a note, followed,
// gives a right patch; the notes agree with the map and the JSON form; and
// names reach no terminal as control characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tool.h"

namespace {

using testing_support::Bytes;
using testing_support::buildCxcContainer;
using testing_support::buildElf;
using testing_support::buildRawImage;
using testing_support::patternBytes;
using testing_support::readFile;
using testing_support::readText;
using testing_support::runTool;
using testing_support::TempDir;
using testing_support::writeFile;

bool underWindows() { return testing_support::toolPathSeparator() == '\\'; }

// The note lines of a run's output.
std::vector<std::string> notesOf(const std::string& output) {
  std::vector<std::string> notes;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    if (output.compare(start, 6, "note: ") == 0) notes.push_back(output.substr(start + 6, end - start - 6));
  }
  return notes;
}

std::string noteWith(const std::string& output, const std::string& part) {
  for (const std::string& note : notesOf(output)) {
    if (note.find(part) != std::string::npos) return note;
  }
  return {};
}

class OutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)}}));
  }
  TempDir dir_;
};

TEST_F(OutcomeTest, FollowingTheAdviceOfANoteGivesTheRightPatch) {
  // A container under another name: renamed as the note says, it gives its
  // directive and the old bytes behind its header chunk.
  const Bytes container = buildCxcContainer(0xA0000000, patternBytes(0x100, 2));
  writeFile(dir_ / "fw.cxc", container);
  auto run = runTool(dir_.path(), {"-epatch.elf", "-ffw.cxc", "--explain"});
  ASSERT_EQ(run.status, 1);
  ASSERT_NE(noteWith(run.output, "name it phone_app.cxc"), "") << run.output;
  std::filesystem::rename(dir_ / "fw.cxc", dir_ / "phone_app.cxc");
  run = runTool(dir_.path(), {"-epatch.elf", "-fphone_app.cxc"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string patch = readText(dir_ / "out.vkp");
  EXPECT_TRUE(patch.starts_with(";pAtChFiLe=/boot/phone_app.cxc\r\nA0000010: " +
                                testing_support::upperHex(container, 4096 + 0x10, 16)))
      << patch;
  std::filesystem::remove(dir_ / "out.vkp");

  // The upper half of a dump, without a vector table: the note offers no
  // address (nothing in the file tells it) but says which one; the
  // address the dump was read from gives the phone's old bytes.
  Bytes image = buildRawImage(0xA0000000, 0x100000);
  image[0x80000] = 0x00;  // code, not text
  const Bytes high(image.begin() + 0x80000, image.end());
  writeFile(dir_ / "high.bin", high);
  writeFile(dir_ / "high.elf", buildElf({{.vaddr = 0xA0080010, .data = patternBytes(16, 1)}}));
  run = runTool(dir_.path(), {"-ehigh.elf", "-fhigh.bin", "--explain"});
  ASSERT_NE(noteWith(run.output, "--base=ADDR -fhigh.bin, ADDR in hexadecimal being the address the dump was read from"), "")
      << run.output;
  EXPECT_EQ(run.output.find("0xA0000000"), std::string::npos) << run.output;
  run = runTool(dir_.path(), {"-ehigh.elf", "--base=0xA0080000", "-fhigh.bin"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readText(dir_ / "out.vkp"), "A0080010: " + testing_support::upperHex(image, 0x80010, 16) + " " +
                                            testing_support::upperHex(patternBytes(16, 1), 0, 16) + "\r\n");
  std::filesystem::remove(dir_ / "out.vkp");

  // A BABE image and a container after --base: given without it, as the
  // note says, each gives the bytes behind its own header.
  const Bytes babe = testing_support::buildBabeImage({{0xA0000000, patternBytes(0x100, 3)}});
  writeFile(dir_ / "main.babe", babe);
  writeFile(dir_ / "phone_app.cxc", container);
  for (const auto& [file, expected] : {std::pair{std::string("main.babe"), testing_support::upperHex(patternBytes(0x100, 3), 0x10, 16)},
                                        std::pair{std::string("phone_app.cxc"), testing_support::upperHex(container, 4096 + 0x10, 16)}}) {
    SCOPED_TRACE(file);
    run = runTool(dir_.path(), {"-epatch.elf", "--base=A0000000", "-f" + file, "--explain"});
    ASSERT_EQ(run.status, 1);
    ASSERT_NE(noteWith(run.output, "give it without --base=, -f" + file), "") << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.vkp"));
    run = runTool(dir_.path(), {"-epatch.elf", "-f" + file});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(readText(dir_ / "out.vkp").find("A0000010: " + expected), std::string::npos) << readText(dir_ / "out.vkp");
    std::filesystem::remove(dir_ / "out.vkp");
  }
  std::filesystem::remove(dir_ / "phone_app.cxc");

  // A patch file name that names an input: the directory the note says to
  // make, named with --out-dir=, takes the patch file.
  writeFile(dir_ / "out.vkp", buildRawImage(0xA0000000, 0x1000));
  run = runTool(dir_.path(), {"-epatch.elf", "-fout.vkp", "--explain"});
  ASSERT_EQ(run.status, 1);
  ASSERT_NE(noteWith(run.output, underWindows() ? "mkdir DIR, then the same command line with --out-dir=DIR"
                                                 : "mkdir -p DIR, then the same command line with --out-dir=DIR"),
            "")
      << run.output;
  std::filesystem::create_directories(dir_ / "DIR");
  run = runTool(dir_.path(), {"-epatch.elf", "-fout.vkp", "--out-dir=DIR"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "DIR" / "out.vkp").starts_with("A0000010: "));
  std::filesystem::remove(dir_ / "out.vkp");

  // A block dropped for a file given before it: the order the note gives
  // takes it.
  writeFile(dir_ / "first.bin", buildRawImage(0xA0000000, 0x24));
  Bytes second = buildRawImage(0xA0000000, 0x1000);
  writeFile(dir_ / "second.bin", second);
  run = runTool(dir_.path(), {"-epatch.elf", "-ffirst.bin", "-fsecond.bin", "--explain"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string order = "brenvik -epatch.elf -fsecond.bin -ffirst.bin";
  ASSERT_NE(noteWith(run.output, order), "") << run.output;
  run = runTool(dir_.path(), {"-epatch.elf", "-fsecond.bin", "-ffirst.bin"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "out1.vkp").starts_with("A0000010: " + testing_support::upperHex(second, 0x10, 16)))
      << readText(dir_ / "out1.vkp");
  for (const char* name : {"out1.vkp", "out2.vkp", "first.bin", "second.bin"}) std::filesystem::remove(dir_ / name);

  // Vectors that load handlers below 64 KiB: the address the dump was read
  // from, given with --base=.
  const Bytes low = buildRawImage(0x00000000, 0x1000);
  writeFile(dir_ / "low.bin", low);
  run = runTool(dir_.path(), {"-epatch.elf", "-flow.bin", "--explain"});
  ASSERT_NE(noteWith(run.output, "its vectors load handlers below 64 KiB, which do not tell where it lies: "
                                 "--base=ADDR -flow.bin"),
            "")
      << run.output;
  run = runTool(dir_.path(), {"-epatch.elf", "--base=A0000000", "-flow.bin"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "out.vkp").starts_with("A0000010: " + testing_support::upperHex(low, 0x10, 16)));
  std::filesystem::remove(dir_ / "out.vkp");

  // The path given as the next argument, and an output directory to make.
  writeFile(dir_ / "fw.bin", buildRawImage(0xA0000000, 0x1000));
  run = runTool(dir_.path(), {"-epatch.elf", "-f", "fw.bin", "--explain"});
  ASSERT_NE(noteWith(run.output, ": -ffw.bin;"), "") << run.output;
  run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--out-dir=new", "--explain"});
  ASSERT_NE(noteWith(run.output, underWindows() ? "mkdir new" : "mkdir -p new"), "") << run.output;
  std::filesystem::create_directory(dir_ / "new");
  run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--out-dir=new"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "new" / "out.vkp"));
}

// A firmware file given after --base= that is, by its bytes, a container
// under another name, a BABE image or an ELF file: refused, with what it is
// and how to give it; followed, the right patch.
TEST_F(OutcomeTest, AFileAfterBaseIsTakenForWhatItsBytesSay) {
  const Bytes container = buildCxcContainer(0xA0000000, patternBytes(0x100, 2));
  writeFile(dir_ / "fw_app.bin", container);
  auto run = runTool(dir_.path(), {"-epatch.elf", "--base=0xA0000000", "-ffw_app.bin", "--explain"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.substr(run.output.find('\n') + 1),
            "unable to read 'fw_app.bin'\n"
            "note: the firmware file 'fw_app.bin' given after --base=A0000000 is a CXC container, which tells where "
            "its bytes lie itself: give it without --base=, -ffw_app.bin\n"
            "note: it holds a CXC container: name it phone_app.cxc (or phone_emp_app.cxc, phone_acc.cxc, for the "
            "container it is), for its patch file starts with the directive that names it in the phone\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.vkp"));
  // Both pieces of advice followed: its directive and the bytes behind its header chunk.
  std::filesystem::rename(dir_ / "fw_app.bin", dir_ / "phone_app.cxc");
  run = runTool(dir_.path(), {"-epatch.elf", "-fphone_app.cxc"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "out.vkp")
                  .starts_with(";pAtChFiLe=/boot/phone_app.cxc\r\nA0000010: " +
                               testing_support::upperHex(container, 4096 + 0x10, 16)))
      << readText(dir_ / "out.vkp");

  // An ELF file and a BABE image under any name, as before.
  writeFile(dir_ / "elf.bin", readFile(dir_ / "patch.elf"));
  writeFile(dir_ / "babe.bin", testing_support::buildBabeImage({{0xA0000000, patternBytes(0x100, 3)}}));
  for (const char* file : {"elf.bin", "babe.bin"}) {
    SCOPED_TRACE(file);
    run = runTool(dir_.path(), {"-epatch.elf", "--base=0xA0000000", std::string("-f") + file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.substr(run.output.find('\n') + 1), "unable to read '" + std::string(file) + "'\n");
  }
}

// A --base= that the image's own vectors disagree with is named first,
// and the advice to relink is not given: the base is the likely fault.
// Followed, the base the vectors give makes the right patch.
TEST_F(OutcomeTest, AWrongBaseIsNamedFirst) {
  const Bytes image = buildRawImage(0xA0000000, 0x1000);
  writeFile(dir_ / "fw.bin", image);
  auto run = runTool(dir_.path(), {"-epatch.elf", "--base=A0100000", "-ffw.bin", "--explain"});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> notes = notesOf(run.output);
  ASSERT_FALSE(notes.empty()) << run.output;
  EXPECT_EQ(notes[0], "warning: the firmware file 'fw.bin' was read from --base=A0100000, but its own vector table "
                      "places it at A0000000; the old bytes are those of the address given");
  EXPECT_EQ(noteWith(run.output, "put the lowest segment inside a firmware image"), "") << run.output;
  // Relinked into the base given instead, the patch would fit addresses
  // the phone does not have there: the base still comes first.
  writeFile(dir_ / "relinked.elf", buildElf({{.vaddr = 0xA0100010, .data = patternBytes(40, 1)}}));
  run = runTool(dir_.path(), {"-erelinked.elf", "--base=A0100000", "-ffw.bin", "--explain"});
  EXPECT_EQ(run.status, 0);
  notes = notesOf(run.output);
  ASSERT_FALSE(notes.empty()) << run.output;
  EXPECT_TRUE(notes[0].starts_with("warning: the firmware file 'fw.bin' was read from --base=A0100000")) << run.output;
  std::filesystem::remove(dir_ / "out.vkp");
  // The base the vector table gives.
  run = runTool(dir_.path(), {"-epatch.elf", "--base=A0000000", "-ffw.bin"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "out.vkp").starts_with("A0000010: " + testing_support::upperHex(image, 0x10, 16)));
  // Without a vector table to disagree, the advice to relink stands.
  writeFile(dir_ / "plain.bin", patternBytes(0x1000, 0));
  run = runTool(dir_.path(), {"-epatch.elf", "--base=A0100000", "-fplain.bin", "--explain"});
  EXPECT_NE(noteWith(run.output, "put the lowest segment inside a firmware image"), "") << run.output;
}

// An output directory whose name starts with '-': the command the note
// gives makes it, taken as no option.
TEST_F(OutcomeTest, AnOutputDirectoryLikeAnOption) {
  writeFile(dir_ / "fw.bin", buildRawImage(0xA0000000, 0x1000));
  auto run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--out-dir=-x", "--explain"});
  EXPECT_EQ(run.status, 1);
  const std::string command = underWindows() ? "mkdir \"-x\"" : "mkdir -p -- -x";
  ASSERT_EQ(noteWith(run.output, "make it first, " + command), "there is no directory '-x'; --out-dir= does not make one: make it first, " + command) << run.output;
  if (underWindows()) {
    std::filesystem::create_directory(dir_ / "-x");
  } else {
    ASSERT_EQ(std::system(("cd '" + dir_.path().string() + "' && " + command).c_str()), 0);
  }
  run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--out-dir=-x"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(readText(dir_ / "-x" / "out.vkp").starts_with("A0000010: "));
}

TEST_F(OutcomeTest, TheOutcomeFileNeverTakesThePlaceOfAnInputOrAPatchFile) {
  const Bytes firmware = buildRawImage(0xA0000000, 0x1000);
  writeFile(dir_ / "fw.bin", firmware);
  writeFile(dir_ / "header.txt", Bytes{'h', 'i', '\n'});
  const Bytes elf = readFile(dir_ / "patch.elf");
  struct Case {
    std::string outcome;
    std::string message;
  };
  std::vector<Case> cases = {
      {"fw.bin", "refusing to overwrite input file 'fw.bin'\n"},
      {"patch.elf", "refusing to overwrite input file 'patch.elf'\n"},
      {"header.txt", "refusing to overwrite input file 'header.txt'\n"},
      {"out.vkp", "refusing to overwrite patch file 'out.vkp'\n"},
  };
  if (!underWindows()) {
    std::filesystem::create_symlink("fw.bin", dir_ / "link.bin");
    cases.push_back({"link.bin", "refusing to overwrite input file 'link.bin'\n"});
  }
  const std::vector<std::string> arguments = {"-epatch.elf", "-ffw.bin", "--header=header.txt"};
  auto run = runTool(dir_.path(), arguments);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string patch = readText(dir_ / "out.vkp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    std::filesystem::remove(dir_ / "out.vkp");
    auto withOutcome = arguments;
    withOutcome.push_back("--outcome=" + c.outcome);
    run = runTool(dir_.path(), withOutcome);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, testing_support::bannerLine() + c.message);
    EXPECT_EQ(readFile(dir_ / "fw.bin"), firmware);
    EXPECT_EQ(readFile(dir_ / "patch.elf"), elf);
    EXPECT_EQ(readText(dir_ / "header.txt"), "hi\n");
    // Refused over an input: nothing at all written; over the patch file:
    // the patch file stays as written.
    if (c.outcome == "out.vkp") {
      EXPECT_EQ(readText(dir_ / "out.vkp"), patch);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_ / "out.vkp"));
    }
  }
  // What the note says to do: a file of its own.
  run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--header=header.txt", "--outcome=outcome.json"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(readText(dir_ / "out.vkp"), patch);
  EXPECT_TRUE(readText(dir_ / "outcome.json").starts_with("{\"status\":0,"));
  std::vector<std::string> expected = {"fw.bin", "header.txt", "out.vkp", "outcome.json", "patch.elf"};
  if (!underWindows()) expected.insert(expected.begin() + 2, "link.bin");
  EXPECT_EQ(testing_support::listDirectory(dir_.path()), expected) << "no temporary file left";
}

TEST_F(OutcomeTest, EveryWindowsSpellingOfAnInputIsThatInput) {
  if (!underWindows()) GTEST_SKIP() << "the spellings of Windows paths";
  const Bytes firmware = buildRawImage(0xA0000000, 0x1000);
  writeFile(dir_ / "fw.bin", firmware);
  std::string absolute = "Z:" + dir_.path().string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  const std::string parent = dir_.path().filename().string();
  for (const std::string& spelling : {std::string("FW.BIN"), std::string("fw.bin."), std::string("fw.bin "),
                                      std::string(".\\fw.bin"), "..\\" + parent + "\\fw.bin", absolute + "\\fw.bin",
                                      "\\\\?\\" + absolute + "\\fw.bin"}) {
    SCOPED_TRACE(spelling);
    const auto run = runTool(dir_.path(), {"-epatch.elf", "-ffw.bin", "--outcome=" + spelling});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, testing_support::bannerLine() + "refusing to overwrite input file '" + spelling + "'\n");
    EXPECT_EQ(readFile(dir_ / "fw.bin"), firmware);
  }
}

TEST_F(OutcomeTest, NotesAgreeWithTheMapAndTheJsonForm) {
  // Fill past a file's end, fill in no block, two firmware files, a stop.
  writeFile(dir_ / "phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(0x18, 2), false, 0x1000));
  writeFile(dir_ / "fw.bin", buildRawImage(0xB0000000, 0x100));
  writeFile(dir_ / "spread.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)},
                                           {.vaddr = 0xA0002000, .data = patternBytes(20, 2)},
                                           {.vaddr = 0xB00000F0, .data = patternBytes(40, 3)}}));
  const auto run = runTool(dir_.path(), {"-espread.elf", "-fphone_app.cxc", "-ffw.bin", "--map", "--explain",
                                         "--outcome=outcome.json"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::uint64_t mapFill = 0;
  for (std::size_t start = 0, end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = run.output.substr(start, end - start);
    if (const auto at = line.find(" read, "); at != std::string::npos && !line.starts_with("note: ")) {
      mapFill += std::stoull(line.substr(at + 7));
    }
  }
  std::uint64_t warned = 0;
  for (const std::string& note : notesOf(run.output)) {
    if (note.starts_with("warning: ") && note.find(" bytes) ") != std::string::npos) {
      warned += std::stoull(note.substr(note.find(" (") + 2));
    }
  }
  EXPECT_EQ(mapFill, 32u + 20u + 24u) << run.output;
  EXPECT_EQ(warned, mapFill) << run.output;
  // Each file written, as the notes and the JSON form tell it, is the file.
  for (const std::string name : {"out.app.vkp", "out1.vkp"}) {
    const std::string text = readText(dir_ / name);
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::string told = "wrote '" + name + "': " + std::to_string(lines) + " text lines, " +
                             std::to_string(text.size()) + " bytes";
    EXPECT_NE(noteWith(run.output, told), "") << told << "\n" << run.output;
    const std::string json = readText(dir_ / "outcome.json");
    EXPECT_NE(json.find("{\"patchFile\":\"" + name + "\",\"firmwareFile\":"), std::string::npos) << json;
    EXPECT_NE(json.find("\"lines\":" + std::to_string(lines) + ",\"bytes\":" + std::to_string(text.size())),
              std::string::npos)
        << json;
  }
  const std::string json = readText(dir_ / "outcome.json");
  EXPECT_TRUE(json.starts_with("{\"status\":0,\"end\":\"walked\",")) << json;
  EXPECT_NE(json.find("{\"first\":\"A0000018\",\"count\":32,\"reason\":\"past-file-end\",\"firmwareFile\":\"phone_app.cxc\"}"),
            std::string::npos)
      << json;
}

TEST_F(OutcomeTest, NamesThatCannotBeReadLeaveThePatchAsWithoutThem) {
  // Section and symbol tables that cannot be trusted: the patch file is
  // the one of a run without --names, and --explain says why.
  writeFile(dir_ / "fw.bin", buildRawImage(0xA0000000, 0x1000));
  const auto named = [] {
    Bytes elf = buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)}});
    const auto tables = testing_support::addNameTables(elf, {{".text", 0xA0000010, 40}}, {{"patched", 0xA0000021}});
    return std::pair{elf, tables};
  };
  struct Case {
    const char* name;
    std::function<Bytes()> elf;
    const char* fact;
  };
  const Case cases[] = {
      {"no section headers", [] { return buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)}}); },
       "no section headers"},
      {"stripped",
       [&] {
         auto [elf, tables] = named();
         testing_support::putU32le(elf, tables.sectionField(tables.symtab, 4), 0);  // SHT_NULL
         return elf;
       },
       "no symbol table"},
      {"a table past the end",
       [&] {
         auto [elf, tables] = named();
         testing_support::putU32le(elf, tables.sectionField(tables.symtab, 20), 0x7FFFFFF0);  // sh_size
         return elf;
       },
       "field sh_size"},
      {"a name without its end",
       [&] {
         auto [elf, tables] = named();
         const std::size_t size = tables.sectionField(tables.strtab, 20);
         testing_support::putU32le(elf, size, elf[size] - 1u);  // the last NUL cut off
         return elf;
       },
       "has no end"},
      {"an absurd count",
       [&] {
         auto [elf, tables] = named();
         testing_support::putU16le(elf, 48, 0xFFFF);  // e_shnum
         return elf;
       },
       "field e_shnum (the ELF header, at offset 0x30)"},
      {"a symbol table linked to itself",
       [&] {
         auto [elf, tables] = named();
         testing_support::putU32le(elf, tables.sectionField(tables.symtab, 24), tables.symtab);  // sh_link
         return elf;
       },
       "field sh_link (section header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_ / "x.elf", c.elf());
    const auto plain = runTool(dir_.path(), {"-ex.elf", "-ffw.bin"});
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::string patch = readText(dir_ / "out.vkp");
    const auto run = runTool(dir_.path(), {"-ex.elf", "-ffw.bin", "--names", "--explain"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readText(dir_ / "out.vkp"), patch);
    EXPECT_NE(noteWith(run.output, "--names: the patch files hold no names, for "), "") << run.output;
    EXPECT_NE(noteWith(run.output, c.fact), "") << run.output;
  }
  // The same tables, whole, give the names.
  writeFile(dir_ / "x.elf", named().first);
  ASSERT_EQ(runTool(dir_.path(), {"-ex.elf", "-ffw.bin", "--names"}).status, 0);
  EXPECT_TRUE(readText(dir_ / "out.vkp").starts_with("; .text\r\nA0000010: ")) << readText(dir_ / "out.vkp");
  EXPECT_NE(readText(dir_ / "out.vkp").find("; patched\r\nA0000020: "), std::string::npos);
}

TEST_F(OutcomeTest, NamesReachNoTerminalAsControlCharacters) {
  if (underWindows()) GTEST_SKIP() << "Windows file names hold no control characters";
  // A name that would set a terminal's title and one that would forge a note.
  const std::string title = "t\x1B]0;owned\x07.bin";
  const std::string forged = "f\nnote: wrote 'out.vkp': 999 lines.bin";
  writeFile(dir_ / title, buildRawImage(0xA0000000, 0x1000));
  writeFile(dir_ / forged, buildRawImage(0xB0000000, 0x1000));
  writeFile(dir_ / "patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)},
                                          {.vaddr = 0xB0000010, .data = patternBytes(8, 2)}}));
  const auto run = runTool(dir_.path(), {"-epatch.elf", "-f" + title, "-f" + forged, "--map", "--explain"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string added = run.output.substr(run.output.find('\n') + 1);
  EXPECT_EQ(added.find('\x1B'), std::string::npos) << added;
  EXPECT_EQ(added.find('\x07'), std::string::npos) << added;
  EXPECT_NE(added.find("t\\x1B]0;owned\\x07.bin"), std::string::npos) << added;
  EXPECT_EQ(added.find("\nnote: wrote 'out.vkp': 999"), std::string::npos) << added;
  EXPECT_NE(added.find("f\\x0Anote: wrote"), std::string::npos) << added;

  // The text every run prints stays byte for byte when it goes to a file.
  const auto missing = runTool(dir_.path(), {"-epatch.elf", "-fgone\x1B[2J.bin"});
  EXPECT_EQ(missing.output, testing_support::bannerLine() + "unable to read 'gone\x1B[2J.bin'\n");
}

}  // namespace
