// --explain: every refusal, stop and finished run gets note lines with its
// facts (the path, the field, the remedy's option), and the same run without
// the option prints and writes exactly what it prints and writes without
// the notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_tool.h"

namespace {

using testing_support::Bytes;
using testing_support::buildBabeImage;
using testing_support::buildCxcContainer;
using testing_support::buildElf;
using testing_support::buildRawImage;
using testing_support::patternBytes;
using testing_support::TempDir;

// One row of the table below. The loop runs its arguments twice in the same directory, first as
// given and then with --explain added, and holds both runs to the same expectations.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  // The exit status expected of both runs, since --explain may add text but not change the result.
  // In the table 1 stands for a refusal or stop and 0 for a run that finished, be it with warnings
  // in its notes.
  int status;
  std::vector<std::string> facts;  // each must appear in some note line
  // Writes what the row needs beyond the fixture's patch.elf and fw.bin, once before both runs. It
  // stays null where those two suffice; the loop tests it first, because calling an empty
  // std::function throws.
  std::function<void(const std::filesystem::path&)> prepare = nullptr;
  // Matched as plain substrings of the whole note text, so a short entry such as "--base" rules
  // out every option spelling that contains it. A row that needs this but no preparation passes
  // nullptr for prepare.
  std::vector<std::string> absent = {};  // none may appear in the notes
};

// Copies just the characters, without a terminating NUL, so a file written from it has exactly
// s.size() bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// GoogleTest builds a new fixture, and with it a new directory, for each TEST_F, but the rows of
// one test share that directory. Files made by an earlier row are still there for later ones, so a
// row that reuses a name such as phone_app.cxc has to write its own version.
class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 40 patch bytes cover A0000010-A0000037, well inside the 0x1000 bytes of fw.bin at
    // A0000000. Rows using this pair unchanged therefore fail or warn for their own reason; the
    // ranges expected in some notes, such as A0000018-A0000037, follow from these numbers.
    put("patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)}}));
    put("fw.bin", buildRawImage(0xA0000000, 0x1000));
  }
  void put(const std::string& name, const Bytes& bytes) { testing_support::writeFile(dir_ / name, bytes); }

  // The patch files in the directory, by name.
  std::map<std::string, std::string> patchFiles() const {
    // A map keyed by name and holding the contents makes two snapshots comparable with ==,
    // whatever order the directory is listed in.
    std::map<std::string, std::string> files;
    for (const auto& name : testing_support::listDirectory(dir_.path())) {
      // The check for a regular file matters: one row creates a directory named out.vkp, which
      // must be neither read as text nor counted as a patch file.
      if (name.ends_with(".vkp") && std::filesystem::is_regular_file(dir_ / name)) {
        files[name] = testing_support::readText(dir_ / name);
      }
    }
    return files;
  }
  void removePatchFiles() const {
    // The loop walks a finished snapshot, not a live directory listing, so deleting files while it
    // runs is harmless. Directories are not in the snapshot and stay.
    for (const auto& [name, text] : patchFiles()) std::filesystem::remove(dir_ / name);
  }

  TempDir dir_;
};

// The ELF64 header: class 2, one PT_LOAD entry read as ELF32 would find no
// table where ELF32 has it.
Bytes elf64() {
  Bytes elf = buildElf({});
  // Byte 4 of an ELF file is its class. Nothing else is changed, so the rest of the header keeps
  // the layout buildElf gave it.
  elf[4] = 2;
  return elf;
}

// An unlinked object: e_type 1 (ET_REL), no program headers.
Bytes object() {
  Bytes elf = buildElf({});
  // The two-byte e_type follows the 16 bytes of e_ident. Its first byte is set here and the second
  // stays as buildElf wrote it.
  elf[16] = 1;
  return elf;
}

// A word quoted for the tool's shell: cmd's double quotes for the Windows
// build, single quotes elsewhere.
std::string shellQuoted(const std::string& word) {
  // The choice follows the tool under test, not the platform this test was compiled for, because
  // the notes are worded for the shell the tool is run from.
  const char quote = testing_support::toolPathSeparator() == '\\' ? '"' : '\'';
  // The word is wrapped without escaping, so it must not itself contain the quote character.
  return quote + word + quote;
}

TEST_F(ExplainTest, NotesGiveTheFactsAndTheRemedy) {
  // Picks the wording expected where the remedy is a shell command or variable: %USERPROFILE% and
  // mkdir on Windows, $HOME and mkdir -p elsewhere.
  const bool windows = testing_support::toolPathSeparator() == '\\';
  // Fields are given in the order name, arguments, status, facts, prepare, absent. Addresses,
  // sizes and offsets in the facts are worked out from the files the row builds, so changing a
  // builder call means recomputing them.
  const std::vector<Case> cases = {
      {"path as its own argument", {"-e", "patch.elf", "-ffw.bin"}, 1, {"-epatch.elf", "'patch.elf'"}},
      {"= glued to the switch", {"-e=patch.elf", "-ffw.bin"}, 1, {"'=patch.elf'", "-epatch.elf"}},
      // ENOENT is 2 for every build, under Node too (not emscripten's own 44).
      {"missing file", {"-emissing.elf", "-ffw.bin"}, 1, {"'missing.elf'", "No such file or directory (error 2)"}},
      {"a directory as -e", {"-edir", "-ffw.bin"}, 1, {"'dir'", "directory"},
       [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "dir"); }},
      {"an empty file as -e", {"-eempty.elf", "-ffw.bin"}, 1, {"'empty.elf'", "empty"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "empty.elf", {}); }},
      {"a text file as -e", {"-enotes.txt", "-ffw.bin"}, 1, {"'notes.txt'", "7F 45 4C 46", "text"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "notes.txt", text(std::string(60, 'x') + "\nSix lines of notes\n")); }},
      {"a firmware image as -e", {"-efw.bin", "-ffw.bin"}, 1, {"'fw.bin'", "-f"}},
      {"the ELF file as -f", {"-epatch.elf", "-fpatch.elf"}, 1, {"'patch.elf'", "with -e"}},
      {"a dump without a vector table", {"-epatch.elf", "-fnovec.bin"}, 1, {"'novec.bin'", "vector at offset 0x0: 0x1C150E07", "--base=ADDR -fnovec.bin", "the address the dump was read from"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "novec.bin", patternBytes(256, 7)); }},
      {"a container under another name", {"-epatch.elf", "-fapp_copy.cxc"}, 1, {"phone_app.cxc", "'app_copy.cxc'"},
       [](const std::filesystem::path& d) {
         testing_support::writeFile(d / "app_copy.cxc", buildCxcContainer(0xA0000000, patternBytes(64, 2)));
       }},
      {"a header with a NUL byte", {"-epatch.elf", "-ffw.bin", "--header=h.txt"}, 1, {"'h.txt'", "NUL byte at offset 3"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "h.txt", Bytes{'a', 'b', 'c', 0, 'd'}); }},
      {"a header over 64 KiB", {"-epatch.elf", "-ffw.bin", "--header=big.txt"}, 1, {"'big.txt'", "65536"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "big.txt", Bytes(65537, 'a')); }},
      {"an option without its =", {"-epatch.elf", "-ffw.bin", "--header", "h.txt"}, 1, {"--header=h.txt"}},
      {"no such switch", {"-epatch.elf", "-x"}, 1, {"-eFILE", "--explain"}},
      {"a bad address", {"--base=0xG"}, 1, {"hexadecimal"}},
      {"--base twice", {"--base=A0000000", "--base=B0000000", "-ffw.bin"}, 1, {"another --base="}},
      {"--base after the last -f", {"-epatch.elf", "-ffw.bin", "--base=A0000000"}, 1, {"no -f follows"}},
      {"--out-dir naming a file", {"-epatch.elf", "-ffw.bin", "--out-dir=fw.bin"}, 1, {"'fw.bin'", "not a directory"}},
      {"--out-dir missing", {"-epatch.elf", "-ffw.bin", "--out-dir=nowhere"}, 1, {"'nowhere'", "no directory"}},
      {"an ELF64 file", {"-ee64.elf", "-ffw.bin"}, 1, {"ELF64"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "e64.elf", elf64()); }},
      {"an unlinked object", {"-eobj.o", "-ffw.bin"}, 1, {"ET_REL", "link"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "obj.o", object()); }},
      {"a patch outside every firmware file", {"-eaway.elf", "-ffw.bin"}, 1, {"B0000000", "lies in no firmware file", "'fw.bin'", "A0000000-A0000FFF"},
       [](const std::filesystem::path& d) {
         // B0000000 is far above the last firmware address, A0000FFF, so not one patch byte has
         // firmware under it and the run stops instead of filling.
         testing_support::writeFile(d / "away.elf", buildElf({{.vaddr = 0xB0000000, .data = patternBytes(4, 1)}}));
       }},
      {"a patch file that cannot be created", {"-epatch.elf", "-ffw.bin"}, 1, {"'out.vkp'", "could not be created", "directory"},
       [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "out.vkp"); }},
      {"a patch partly outside the firmware", {"-epart.elf", "-ffw.bin"}, 0,
       {"wrote 'out.vkp'", "2 text lines, 154 bytes", "warning: A0001000-A000100F (16 bytes)", "fill byte FF"},
       [](const std::filesystem::path& d) {
         // The 32 bytes from A0000FF0 straddle the end of fw.bin at A0000FFF: 16 lie inside, and
         // 16 at A0001000-A000100F get the fill byte. The patch has two lines of 16 bytes, each 10
         // characters of address and separator, 32 hex digits, a space, 32 hex digits and CR LF:
         // 77 bytes, 154 in all.
         testing_support::writeFile(d / "part.elf", buildElf({{.vaddr = 0xA0000FF0, .data = patternBytes(32, 1)}}));
       }},
      {"a block past 2^32", {"-epatch.elf", "-ffw.bin", "--base=0xFFFFF800", "-ffw.bin"}, 0, {"FFFFF800", "2^32"}},
      {"a container under another name gets no --base advice", {"-epatch.elf", "-ffw.cxc"}, 1,
       {"holds a CXC container: name it phone_app.cxc"},
       [](const std::filesystem::path& d) {
         // The same refusal as for app_copy.cxc above, now also checking that advice meant for raw
         // dumps is left out: a container needs its proper name, not a base address.
         testing_support::writeFile(d / "fw.cxc", buildCxcContainer(0xA0000000, patternBytes(64, 2)));
       },
       {"--base"}},
      {"the ELF file as -f gets no --base advice", {"-epatch.elf", "-fpatch.elf"}, 1, {"with -e"}, nullptr, {"--base"}},
      {"a BABE image that is none gets no --base advice", {"-epatch.elf", "-fbad.babe"}, 1,
       {"the bytes BA BE", "version byte at offset 0x3: 0x9"},
       [](const std::filesystem::path& d) {
         // Changing just the version keeps the leading BA BE, so the notes can say what the file
         // resembles as well as which byte rules it out.
         testing_support::writeFile(d / "bad.babe", buildBabeImage({{0xA0000000, patternBytes(16, 3)}}, {.version = 9}));
       },
       {"--base"}},
      {"a text file as -f gets no --base advice", {"-epatch.elf", "-fnotes.txt"}, 1, {"text"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "notes.txt", text(std::string(900, 'x'))); },
       {"--base"}},
      {"a BABE image short of its records", {"-epatch.elf", "-fshort.babe"}, 1,
       {"record head 2 at offset 0x4A0: the file ends before it (it holds 1184 bytes)"},
       [](const std::filesystem::path& d) {
         // Two records are written while the head claims three. Records are counted from 0, so the
         // one missing is record 2, and its head would begin at 0x4A0 = 1184, exactly where the
         // file ends.
         testing_support::writeFile(d / "short.babe", buildBabeImage({{0xA0000000, patternBytes(8, 3)}, {0xA0001000, patternBytes(8, 4)}},
                                                                     {.blockCount = 3}));
       }},
      {"a container block past its file's end", {"-epatch.elf", "-fphone_app.cxc"}, 0,
       {"A0000018-A0000037 (32 bytes) lies past the end of 'phone_app.cxc'", "fill byte 00"},
       [](const std::filesystem::path& d) {
         // The block is declared 0x1000 bytes long but only 0x18 are stored, up to A0000017. Of
         // the patch at A0000010-A0000037 the last 0x20 = 32 bytes have no stored firmware; the
         // run still finishes and uses 00 for them.
         testing_support::writeFile(d / "phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(0x18, 2), false, 0x1000));
       }},
      {"a container cut short", {"-epatch.elf", "-fphone_app.cxc"}, 1, {"declared size at offset 0x38"},
       [](const std::filesystem::path& d) {
         Bytes container = buildCxcContainer(0xA0000000, patternBytes(200, 2));
         // Cutting the finished container leaves its declared sizes as they were, so they promise
         // more than the file holds. Unlike the short block above, this has to be refused.
         container.resize(container.size() - 100);
         testing_support::writeFile(d / "phone_app.cxc", container);
       },
       {"offset 0x1020"}},
      {"the path as the next argument", {"-epatch.elf", "-f", "fw.bin"}, 1, {"-ffw.bin"}, nullptr, {"-fpatch.elf"}},
      {"a name that needs quoting", {"-epatch.elf", "-f=my fw.bin"}, 1, {shellQuoted("-fmy fw.bin")}},
      {"~ glued to a switch", {"-e~/patch.elf", "-ffw.bin"}, 1,
       {windows ? "write the path out, -e%USERPROFILE%/patch.elf" : "write the path out, -e$HOME/patch.elf"}},
      {"--out-dir missing gets its mkdir", {"-epatch.elf", "-ffw.bin", "--out-dir=new patches"}, 1,
       {(windows ? "mkdir " : "mkdir -p ") + shellQuoted("new patches")}},
      {"every firmware file in the stop note", {"-eaway.elf", "-fa.bin", "-fb.bin", "-fc.bin"}, 1,
       {"'a.bin' holds A0000000-A0000FFF", "'b.bin' holds no address read: its block at A0000000 was left out for the one of 'a.bin' at the same address", "'c.bin' holds C0000000-C0000FFF"},
       [](const std::filesystem::path& d) {
         // The patch at B0000000 falls between the images at A0000000 and C0000000. As b.bin
         // repeats the address of a.bin and comes second, the stop note must account for all three
         // files, including the one whose block was left out.
         testing_support::writeFile(d / "away.elf", buildElf({{.vaddr = 0xB0000000, .data = patternBytes(4, 1)}}));
         testing_support::writeFile(d / "a.bin", buildRawImage(0xA0000000, 0x1000));
         testing_support::writeFile(d / "b.bin", buildRawImage(0xA0000000, 0x1000));
         testing_support::writeFile(d / "c.bin", buildRawImage(0xC0000000, 0x1000));
       }},
      {"a block dropped for another file's", {"-ehigh.elf", "-fx/phone_app.cxc", "-fphone_acc.cxc"}, 0,
       {"A0080000-A008000F (16 bytes) lies in no firmware block",
        "'phone_acc.cxc' holds them in its block at A0000000, which was dropped, since a block of 'x",
        "phone_app.cxc', given before it",
        "give it first (the other file's block at that address is then dropped): brenvik -ehigh.elf -fphone_acc.cxc "
        "-fx/phone_app.cxc"},
       [](const std::filesystem::path& d) {
         // A0080000 is 0x80000 past the base both containers share: beyond the 0x100 bytes of
         // x/phone_app.cxc, but within the 0x100000 declared for phone_acc.cxc. The larger block
         // is dropped because it is given second, so swapping the two -f arguments is the remedy.
         testing_support::writeFile(d / "high.elf", buildElf({{.vaddr = 0xA0080000, .data = patternBytes(16, 1)}}));
         std::filesystem::create_directory(d / "x");
         // The facts break the path off after 'x and resume at phone_app.cxc, so the separator the
         // tool prints between them does not matter.
         testing_support::writeFile(d / "x" / "phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(0x100, 2)));
         testing_support::writeFile(d / "phone_acc.cxc", buildCxcContainer(0xA0000000, patternBytes(0x100, 2), false, 0x100000));
       }},
      {"a switch without its path before another switch", {"-e", "-ffw.bin"}, 1,
       {"the next argument, '-ffw.bin', is an argument of its own, so no path was given: -eFILE"}, nullptr,
       {"-e-ffw.bin"}},
      {"a dump whose vectors load handlers below 64 KiB", {"-epatch.elf", "-flow.bin"}, 1,
       {"its vectors load handlers below 64 KiB", "--base=ADDR -flow.bin"},
       [](const std::filesystem::path& d) { testing_support::writeFile(d / "low.bin", buildRawImage(0x00000000, 0x1000)); }},
      {"segments that write the same addresses", {"-eover.elf", "-ffw.bin"}, 0,
       {"warning: the segments of program header 0 (at A0000400) and program header 1 (at A0000404) both write "
        "A0000404-A0000407 (4 bytes), with different bytes"},
       [](const std::filesystem::path& d) {
         // The segments cover A0000400-A0000407 and A0000404-A000040B and so share four bytes,
         // A0000404-A0000407. Different patterns make those bytes disagree, which the warning has
         // to mention.
         testing_support::writeFile(d / "over.elf", buildElf({{.vaddr = 0xA0000400, .data = patternBytes(8, 1)},
                                                              {.vaddr = 0xA0000404, .data = patternBytes(8, 2)}}));
       }},
      {"--base before a BABE image", {"-epatch.elf", "--base=A0000000", "-fmain.babe"}, 1,
       {"'main.babe' given after --base=A0000000 is a BABE image", "give it without --base=, -fmain.babe"},
       [](const std::filesystem::path& d) {
         // An otherwise acceptable BABE image, so that the --base= in front of it is the one
         // reason for the refusal.
         testing_support::writeFile(d / "main.babe", buildBabeImage({{0xA0000000, patternBytes(0x100, 3)}}));
       }},
      {"--base before a container", {"-epatch.elf", "--base=A0000000", "-fphone_app.cxc"}, 1,
       {"'phone_app.cxc' given after --base=A0000000 is a CXC container", "without --base=, -fphone_app.cxc"},
       [](const std::filesystem::path& d) {
         // Stored under the name the tool expects of a container, so the refusal comes from
         // --base= and not from the name.
         testing_support::writeFile(d / "phone_app.cxc", buildCxcContainer(0xA0000000, patternBytes(0x100, 2)));
       }},
      {"--base before the ELF file", {"-epatch.elf", "--base=A0000000", "-fpatch.elf"}, 1,
       {"'patch.elf' given after --base=A0000000 is an ELF file: give the linked patch with -e"}},
      {"--base against the file's own vectors", {"-epatch.elf", "--base=A0000000", "-ffw.bin", "--base=9FFF0000", "-ffw.bin"}, 0,
       {"warning: the firmware file 'fw.bin' was read from --base=9FFF0000, but its own vector table places it at A0000000"},
       nullptr, {"--base=A0000000, but"}},
      {"--outcome= naming an input", {"-epatch.elf", "-ffw.bin", "--outcome=fw.bin"}, 1,
       {"--outcome= names 'fw.bin', the input file of argument 2: nothing was read or written"}},
      {"--outcome= naming the patch file", {"-epatch.elf", "-ffw.bin", "--outcome=out.vkp"}, 1,
       {"--outcome= names 'out.vkp', which is the patch file 'out.vkp' of this run"}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to any failure reported in this iteration; without it a failed check
    // would not tell which row it belongs to.
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(dir_.path());
    // A copy, because the table is const and the second run appends an argument.
    auto arguments = c.arguments;
    const auto plain = testing_support::runTool(dir_.path(), arguments);
    const auto plainFiles = patchFiles();
    // The first run's patch files are removed so that the second starts from the same directory
    // and cannot pass by leaving the old files in place.
    removePatchFiles();
    // Added at the end so the positions of the row's own arguments do not shift; one note names
    // "argument 2". A row should not end in a bare -e or -f, or --explain would become the
    // argument that follows it.
    arguments.push_back("--explain");
    const auto explained = testing_support::runTool(dir_.path(), arguments);
    EXPECT_EQ(plain.status, c.status) << plain.output;
    EXPECT_EQ(explained.status, c.status);
    // Compares names and full contents. For a refused run both maps are normally empty, which
    // shows that --explain did not cause a file to be written.
    EXPECT_EQ(patchFiles(), plainFiles) << "the same patch files";
    removePatchFiles();
    // The same text, then the notes.
    ASSERT_TRUE(explained.output.starts_with(plain.output)) << explained.output;
    // Valid because of the assertion just above: with plain.output as a prefix, what remains is
    // exactly the added text. A failed ASSERT leaves the whole test, so the rows after it are not
    // run.
    const std::string notes = explained.output.substr(plain.output.size());
    ASSERT_FALSE(notes.empty());
    // Visits the lines that end in a newline. Text after the last newline would slip past this
    // loop, which is why the ends_with check follows it.
    for (std::size_t start = 0, end; (end = notes.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_TRUE(notes.substr(start).starts_with("note: ")) << notes.substr(start, end - start);
    }
    EXPECT_TRUE(notes.ends_with("\n"));
    for (const std::string& fact : c.facts) EXPECT_NE(notes.find(fact), std::string::npos) << fact << " in\n" << notes;
    for (const std::string& fact : c.absent) EXPECT_EQ(notes.find(fact), std::string::npos) << fact << " in\n" << notes;
    // removePatchFiles passes over the directory out.vkp that one row creates. Left behind, it
    // would keep later rows from creating their patch file. For a path that does not exist
    // remove_all does nothing.
    std::filesystem::remove_all(dir_ / "out.vkp");
  }
}

}  // namespace

namespace {

// The remedy for a block dropped under the patch moves the -f with its
// --base=; followed, it gives the patch with the other file's bytes.
TEST(DroppedBlockTest, TheRemedyMovesTheFileWithItsBaseAndGivesThePatch) {
  testing_support::TempDir dir;
  // Both files are read at A0000000, but this one ends at A00000FF and the larger at A0000FFF. The
  // patch at A0000800 therefore has firmware under it only in b.bin, whose block is dropped for
  // coming second.
  const testing_support::Bytes small = testing_support::patternBytes(0x100, 1);
  const testing_support::Bytes large = testing_support::patternBytes(0x1000, 2);
  testing_support::writeFile(dir / "a.bin", small);
  testing_support::writeFile(dir / "b.bin", large);
  testing_support::writeFile(dir / "p.elf",
                             testing_support::buildElf({{.vaddr = 0xA0000800, .data = testing_support::patternBytes(4, 9)}}));
  const auto run = testing_support::runTool(
      dir.path(), {"-ep.elf", "--base=A0000000", "-fa.bin", "--base=A0000000", "-fb.bin", "--explain"});
  // Ends with the program name and a space, so what follows on that line is the argument list
  // alone.
  const std::string marker = "give it first (the other file's block at that address is then dropped): brenvik ";
  const auto at = run.output.find(marker);
  ASSERT_NE(at, std::string::npos) << run.output;
  // The length is the distance from the marker to the end of its line, less the marker itself.
  const std::string command = run.output.substr(at + marker.size(), run.output.find('\n', at) - at - marker.size());
  // Each --base= has to travel with its -f. Here both addresses are equal, so it is the place of
  // the options that is checked.
  EXPECT_EQ(command, "-ep.elf --base=A0000000 -fb.bin --base=A0000000 -fa.bin");
  std::vector<std::string> words;
  // Splits at single spaces. At the last word end becomes command.size(), and the next start, one
  // past it, ends the loop. This is enough because no argument here contains a space or needs
  // quotes.
  for (std::size_t start = 0, end; start <= command.size(); start = end + 1) {
    end = command.find(' ', start);
    if (end == std::string::npos) end = command.size();
    words.push_back(command.substr(start, end - start));
  }
  // Clears any out1.vkp left by the first run, so the file read below must come from the suggested
  // command. remove does not fail if there is none.
  std::filesystem::remove(dir / "out1.vkp");
  // Follows the advice literally. With b.bin first, the old bytes expected below come from offset
  // 0x800 of the larger file, A0000800 less the base A0000000, and the new ones from the patch.
  ASSERT_EQ(testing_support::runTool(dir.path(), words).status, 0);
  // Two firmware files: the patch file of the first that holds a line is out1.vkp.
  EXPECT_EQ(testing_support::readText(dir / "out1.vkp"),
            "A0000800: " + testing_support::upperHex(large, 0x800, 4) + " " +
                testing_support::upperHex(testing_support::patternBytes(4, 9), 0, 4) + "\r\n");
}

TEST(EndlessStreamTest, AStreamIsReadOnlyAsFarAsWhatItIsForNeeds) {
  // The stream is a Unix device, so the test depends on which build of the tool is being run.
  if (testing_support::toolPathSeparator() == '\\') GTEST_SKIP() << "no /dev/zero on Windows";
  // /dev/zero never ends: as a header file it is told too large after one
  // byte past the limit, as an ELF file no ELF file after its first bytes,
  // not after the bound on every stream.
  TempDir dir;
  // The patch and firmware are a valid pair, which leaves the endless file as the reason for each
  // refusal.
  testing_support::writeFile(dir / "patch.elf", buildElf({{.vaddr = 0xA0000010, .data = patternBytes(40, 1)}}));
  testing_support::writeFile(dir / "fw.bin", buildRawImage(0xA0000000, 0x1000));
  // A tool that waited for the end of the stream would not return from this call. Reading 65537
  // bytes is enough to know that the limit of 65536 is passed.
  auto run = testing_support::runTool(dir.path(), {"-epatch.elf", "-ffw.bin", "--header=/dev/zero", "--explain"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("unable to read '/dev/zero'\nnote: the header file '/dev/zero' is larger than 65536 bytes"),
            std::string::npos)
      << run.output;
  // The first four bytes already settle it: an ELF file starts with 7F 45 4C 46, and the stream
  // gives 00 00 00 00. The note must quote those bytes, not complain about size.
  run = testing_support::runTool(dir.path(), {"-e/dev/zero", "-ffw.bin", "--explain"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("is no ELF file: it starts with 00 00 00 00"), std::string::npos) << run.output;
}

}  // namespace
