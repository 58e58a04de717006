// ELF names reader: the bundled example, which names are taken and in what
// order, and section and symbol tables that cannot be trusted.
#include "elf/elf_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "elf/elf_loader.h"
#include "support/fixtures.h"
#include "support/mapping_modes.h"
#include "support/memory_limit.h"

namespace brenvik {
namespace {

using testing_support::addNameTables;
using testing_support::Bytes;
using testing_support::buildElf;
using testing_support::ElfNameTables;
using testing_support::ElfSection;
using testing_support::ElfSymbol;
using testing_support::patternBytes;
using testing_support::putU16le;
using testing_support::putU32le;
using Kind = ElfNames::Kind;

constexpr auto kSection = NamedAddress::Kind::Section;
constexpr auto kSymbol = NamedAddress::Kind::Symbol;

// Where the fields lie: in the ELF header, in a section header, in a symbol.
constexpr std::size_t kShoff = 32, kShentsize = 46, kShnum = 48, kShstrndx = 50;
// The ELF header offsets above are file offsets as they stand, and these count from the start of
// one section header, so they need sectionField() to find the place in the file. The widths differ
// too: kShoff and the section header fields take putU32le(), the other three header fields
// putU16le(). A four-byte write to kShnum at 48 would also run over kShstrndx at 50.
constexpr std::size_t kShName = 0, kShType = 4, kShOffset = 16, kShSize = 20, kShLink = 24, kShEntsize = 36;
// Counts from the start of one symbol; symbolField() turns it into a file offset.
constexpr std::size_t kStName = 0;

// The FileBytes is gone when this returns, so callers look at the names after the file object has
// been destroyed. A file that does not open is recorded with ADD_FAILURE(), because the ASSERT
// macros work only in functions that return void.
ElfNames readNamesOf(const std::filesystem::path& path) {
  platform::FileBytes file;
  if (!file.openWhole(path.string())) ADD_FAILURE() << "cannot open " << path;
  return readElfNames(file);
}

// Every case runs with the file mapped and with mapping switched off: the
// tables are then held in a copy.
class ElfNamesTest : public testing_support::MappingModesTest {
 protected:
  // Goes through a real file, so that both mapping modes are exercised. Each call overwrites
  // patch.elf, and HostileTablesGiveNoNamesAndTheReason afterwards loads that same file as
  // segments: the name and the place must stay in step with it.
  ElfNames readNames(const Bytes& bytes) {
    testing_support::writeFile(dir_ / "patch.elf", bytes);
    return readNamesOf(dir_ / "patch.elf");
  }
  testing_support::TempDir dir_;
};

// The expected addresses are those linked into the bundled patch.elf, so linking it again with
// another layout means changing this list. A section and a symbol at one address both stay when
// their names differ, as .hook and its function do.
TEST_P(ElfNamesTest, BundledExample) {
  const ElfNames names = readNamesOf(std::filesystem::path(BRENVIK_EXAMPLE_DIR) / "patch.elf");
  ASSERT_TRUE(names.read()) << names.field;
  // Not .ARM.attributes (not allocated), nor the mapping symbols $t and $d,
  // the file symbols or the section symbols. The Thumb functions lie at
  // their odd symbol values less one.
  EXPECT_EQ(names.names, (std::vector<NamedAddress>{
                             {0xA0000400, kSection, ".audio_limits"},
                             {0xA0000400, kSymbol, "audio_limits"},
                             {0xA0001230, kSection, ".hook"},
                             {0xA0001230, kSymbol, "audio_gain_for_level_hook"},
                             {0xA00F0000, kSection, ".text"},
                             {0xA00F0000, kSymbol, "audio_gain_for_level_patched"},
                             {0xA00F001C, kSymbol, "gain_table"},
                         }));
}

// The symbols are listed out of address order, so that the result shows sorting and not the order
// of the input. Types 0, 1, 2, 3 and 4 are no type, object, function, section and file; shndx 0 is
// undefined and 0xFFF1 absolute. An absolute symbol is kept, an undefined one is not.
TEST_P(ElfNamesTest, WhichNamesAreTakenAndTheirOrder) {
  Bytes elf = buildElf({{.vaddr = 0x1000, .data = patternBytes(16)}});
  addNameTables(elf,
                {{.name = ".text", .addr = 0x1000},
                 {.name = ".comment", .flags = 0x30},                       // not allocated
                 {.name = ".bss", .addr = 0x3000, .flags = 0x3, .type = 8},  // allocated, no file bytes
                 {.name = "", .addr = 0x1000},                              // no name
                 {.name = ".data", .addr = 0x2000, .flags = 0x3}},
                {{.name = "late", .value = 0x2000, .type = 1},
                 {.name = "thumb", .value = 0x1005},
                 {.name = "arm", .value = 0x1000},
                 {.name = "data", .value = 0x1001, .type = 1},  // an object keeps bit 0
                 {.name = "label", .value = 0x1008, .type = 0},
                 {.name = "$t", .value = 0x1000, .type = 0},
                 {.name = "$d.realdata", .value = 0x1008, .type = 0},
                 {.name = "$a.1", .value = 0x1000, .type = 0},
                 {.name = "$x", .value = 0x1000, .type = 0},
                 {.name = "$dummy", .value = 0x1008, .type = 0},  // not a mapping symbol
                 {.name = "$t", .value = 0x1000, .type = 2},      // a function so named is one
                 {.name = "volume.c", .type = 4, .shndx = 0xFFF1, .bind = 0},
                 {.name = ".text", .value = 0x1000, .type = 3, .bind = 0},
                 {.name = "imported", .value = 0x1010, .shndx = 0},
                 {.name = "", .value = 0x1000, .type = 1},
                 {.name = "arm", .value = 0x1000},               // a repeat
                 {.name = "arm", .value = 0x2000},               // the same name elsewhere
                 {.name = ".text", .value = 0x1000, .type = 0},  // the section's name again
                 {.name = "absolute", .value = 0xFFFFFFFF, .type = 1, .shndx = 0xFFF1}});
  const ElfNames names = readNames(elf);
  ASSERT_TRUE(names.read()) << names.field;
  // Addresses sort as unsigned numbers, so 0xFFFFFFFF comes last. At one address the section comes
  // before the symbols, and the symbols keep their order in the table: label stays ahead of $dummy
  // and late ahead of arm, which sorting by name would turn round. A name is dropped as a repeat
  // only at the same address, so arm appears at 0x1000 and at 0x2000 but only once at each.
  EXPECT_EQ(names.names, (std::vector<NamedAddress>{
                             {0x1000, kSection, ".text"},
                             {0x1000, kSymbol, "arm"},
                             {0x1000, kSymbol, "$t"},
                             {0x1001, kSymbol, "data"},
                             {0x1004, kSymbol, "thumb"},
                             {0x1008, kSymbol, "label"},
                             {0x1008, kSymbol, "$dummy"},
                             {0x2000, kSection, ".data"},
                             {0x2000, kSymbol, "late"},
                             {0x2000, kSymbol, "arm"},
                             {0x3000, kSection, ".bss"},
                             {0xFFFFFFFF, kSymbol, "absolute"},
                         }));
}

TEST_P(ElfNamesTest, ThumbBitIsClearedOnlyInArmFiles) {
  Bytes elf = buildElf({});
  addNameTables(elf, {{.name = ".text", .addr = 0x1000}}, {{.name = "f", .value = 0x1001}});
  // Must follow addNameTables() and buildElf(), since it changes the finished header in place.
  putU16le(elf, 18, 3);  // e_machine: not ARM
  const ElfNames names = readNames(elf);
  ASSERT_TRUE(names.read());
  // The symbol is last because its odd address is kept: 0x1001 sorts behind .text at 0x1000.
  EXPECT_EQ(names.names.back(), (NamedAddress{0x1001, kSymbol, "f"}));
}

// The baseline for the hostile cases: two sections and three symbols, the
// tables after the segment's bytes and the section headers last.
struct Baseline {
  Bytes elf;
  // Holds the section indexes of the tables and finds the file offsets of their fields. It
  // describes the file as first built: changing bytes in place or cutting the end leaves it right,
  // but inserting bytes ahead of the tables would not.
  ElfNameTables tables;
};

// Builds a new copy for each call, so that one case's change cannot reach the next. Index 0 is the
// null entry in both tables, which makes .hook section 1 and .text section 2, and hook, table and
// patched symbols 1 to 3. Read unchanged, it gives five names: two of sections and three of
// symbols.
Baseline baseline() {
  Baseline b{buildElf({{.vaddr = 0x1000, .data = patternBytes(16)}}), {}};
  b.tables = addNameTables(b.elf, {{.name = ".hook", .addr = 0x1000}, {.name = ".text", .addr = 0x1008}},
                           {{.name = "hook", .value = 0x1001},
                            {.name = "table", .value = 0x100C, .type = 1, .shndx = 2},
                            {.name = "patched", .value = 0x1009, .shndx = 2}});
  return b;
}

// One hostile change to the baseline and what the reader must make of it.
struct HostileCase {
  const char* name;
  // Gets the whole Baseline, because most changes need the tables to find the bytes they alter. It
  // may also shorten the file.
  std::function<void(Baseline&)> change;
  Kind expected;
  // The field the reader blames, compared as text. It is empty for a successful read and also for
  // a missing symbol table, where no single field is at fault.
  const char* field;
};

void setSection(Baseline& b, std::uint32_t index, std::size_t at, std::uint32_t value) {
  putU32le(b.elf, b.tables.sectionField(index, at), value);
}

// Reads the value back from the file's bytes, so that a case can be set relative to what was
// built, such as one byte less than the present size. Each byte is widened before the shift: a
// byte of 0x80 or more shifted by 24 as a signed int would not fit.
std::uint32_t sectionValue(const Baseline& b, std::uint32_t index, std::size_t at) {
  const std::size_t o = b.tables.sectionField(index, at);
  return std::uint32_t{b.elf[o]} | (std::uint32_t{b.elf[o + 1]} << 8) | (std::uint32_t{b.elf[o + 2]} << 16) |
         (std::uint32_t{b.elf[o + 3]} << 24);
}

// Each case changes as little as it can, so that the expected field names the first check that
// must fail. A 32-bit section header takes 40 bytes and a symbol 16; the sizes 64 and 24 are those
// of the 64-bit format. The baseline's four symbols, the null one included, take 64 bytes, so 72
// is four and a half entries and still fails when the table lies inside the file. Setting the
// symbol table's type to 1 makes it an ordinary section, which is how the stripped file is made.
const HostileCase kHostileCases[] = {
    {"baseline", [](Baseline&) {}, Kind::Read, ""},
    // The section header table.
    {"no section headers", [](Baseline& b) { putU32le(b.elf, kShoff, 0); }, Kind::NoSectionHeaders, "e_shoff"},
    {"e_shnum 0 and section 0 counting none", [](Baseline& b) { putU16le(b.elf, kShnum, 0); },
     Kind::NoSectionHeaders, "sh_size"},
    {"e_shnum 0 and section 0 holding the count",
     [](Baseline& b) {
       // With e_shnum 0 the count is taken from section 0's sh_size, the ELF rule for counts too
       // large for the 16-bit field. It holds for a small count as well.
       putU16le(b.elf, kShnum, 0);
       setSection(b, 0, kShSize, b.tables.shnum);
     },
     Kind::Read, ""},
    {"section 0 counting 0xFFFFFFFF sections",
     [](Baseline& b) {
       // That many 40-byte headers would take 160 GiB. The blamed field is sh_size and not
       // e_shnum, since the count came from there.
       putU16le(b.elf, kShnum, 0);
       setSection(b, 0, kShSize, 0xFFFFFFFF);
     },
     Kind::TableOutsideFile, "sh_size"},
    {"e_shentsize 0", [](Baseline& b) { putU16le(b.elf, kShentsize, 0); }, Kind::BadEntrySize, "e_shentsize"},
    {"e_shentsize 32", [](Baseline& b) { putU16le(b.elf, kShentsize, 32); }, Kind::BadEntrySize, "e_shentsize"},
    {"e_shentsize 64", [](Baseline& b) { putU16le(b.elf, kShentsize, 64); }, Kind::BadEntrySize, "e_shentsize"},
    {"e_shoff past the end", [](Baseline& b) { putU32le(b.elf, kShoff, 0x7FFFFFF0); }, Kind::TableOutsideFile,
     "e_shoff"},
    {"e_shoff 0xFFFFFFFF", [](Baseline& b) { putU32le(b.elf, kShoff, 0xFFFFFFFF); }, Kind::TableOutsideFile,
     "e_shoff"},
    {"e_shnum 0xFFFF", [](Baseline& b) { putU16le(b.elf, kShnum, 0xFFFF); }, Kind::TableOutsideFile, "e_shnum"},
    {"the table's last byte missing", [](Baseline& b) { b.elf.pop_back(); }, Kind::TableOutsideFile, "e_shnum"},
    // The section names.
    {"e_shstrndx 0", [](Baseline& b) { putU16le(b.elf, kShstrndx, 0); }, Kind::BadLink, "e_shstrndx"},
    {"e_shstrndx one past the last section", [](Baseline& b) { putU16le(b.elf, kShstrndx, b.tables.shnum); },
     Kind::BadLink, "e_shstrndx"},
    {"e_shstrndx naming the symbol table", [](Baseline& b) { putU16le(b.elf, kShstrndx, b.tables.symtab); },
     Kind::BadLink, "e_shstrndx"},
    {"e_shstrndx SHN_XINDEX and section 0's sh_link",
     [](Baseline& b) {
       // 0xFFFF is no index but the mark that the real one stands in section 0's sh_link. The case
       // after next sets the mark alone, so sh_link is still 0 and is blamed.
       putU16le(b.elf, kShstrndx, 0xFFFF);
       setSection(b, 0, kShLink, b.tables.shstrtab);
     },
     Kind::Read, ""},
    {"e_shstrndx SHN_XINDEX and section 0's sh_link 0", [](Baseline& b) { putU16le(b.elf, kShstrndx, 0xFFFF); },
     Kind::BadLink, "sh_link"},
    {"section names' sh_offset 0xFFFFFFFF",
     [](Baseline& b) { setSection(b, b.tables.shstrtab, kShOffset, 0xFFFFFFFF); }, Kind::TableOutsideFile,
     "sh_offset"},
    {"section names one byte past the end",
     [](Baseline& b) {
       // The size is chosen so that sh_offset + sh_size is the file's size plus one, the smallest
       // table that does not fit.
       setSection(b, b.tables.shstrtab, kShSize, static_cast<std::uint32_t>(b.elf.size()) + 1 -
                                                     sectionValue(b, b.tables.shstrtab, kShOffset));
     },
     Kind::TableOutsideFile, "sh_size"},
    {"section names' sh_offset + sh_size wrapping in 32 bits",
     [](Baseline& b) {
       // The sum is 0x10 + 0xFFFFFFF8 = 0x100000008. Cut to 32 bits it would be 8, which lies
       // inside the file, so the bounds check has to be made without wrapping.
       setSection(b, b.tables.shstrtab, kShOffset, 0x10);
       setSection(b, b.tables.shstrtab, kShSize, 0xFFFFFFF8);
     },
     Kind::TableOutsideFile, "sh_size"},
    {"sh_name past the section names", [](Baseline& b) { setSection(b, 2, kShName, 0x10000); },
     Kind::NameOutsideTable, "sh_name"},
    {"sh_name at the end of the section names",
     [](Baseline& b) { setSection(b, 2, kShName, sectionValue(b, b.tables.shstrtab, kShSize)); },
     Kind::NameOutsideTable, "sh_name"},
    {"section names cut inside the last name",
     [](Baseline& b) { setSection(b, b.tables.shstrtab, kShSize, sectionValue(b, b.tables.shstrtab, kShSize) - 1); },
     Kind::UnterminatedName, "sh_name"},
    {"an unallocated section's name is not read",
     [](Baseline& b) { setSection(b, b.tables.symtab, kShName, 0xFFFFFFFF); }, Kind::Read, ""},
    // The symbol table and its names.
    {"stripped: no symbol table", [](Baseline& b) { setSection(b, b.tables.symtab, kShType, 1); },
     Kind::NoSymbolTable, ""},
    {"symbol sh_entsize 0", [](Baseline& b) { setSection(b, b.tables.symtab, kShEntsize, 0); }, Kind::BadEntrySize,
     "sh_entsize"},
    {"symbol sh_entsize 24", [](Baseline& b) { setSection(b, b.tables.symtab, kShEntsize, 24); },
     Kind::BadEntrySize, "sh_entsize"},
    {"symbol table of 4.5 entries", [](Baseline& b) { setSection(b, b.tables.symtab, kShSize, 72); },
     Kind::BadEntrySize, "sh_size"},
    {"symbol table of 0xFFFFFFF0 bytes", [](Baseline& b) { setSection(b, b.tables.symtab, kShSize, 0xFFFFFFF0); },
     Kind::TableOutsideFile, "sh_size"},
    {"symbol table's sh_offset past the end",
     [](Baseline& b) { setSection(b, b.tables.symtab, kShOffset, 0x80000000); }, Kind::TableOutsideFile,
     "sh_offset"},
    {"empty symbol table", [](Baseline& b) { setSection(b, b.tables.symtab, kShSize, 0); }, Kind::Read, ""},
    {"symbol sh_link 0", [](Baseline& b) { setSection(b, b.tables.symtab, kShLink, 0); }, Kind::BadLink, "sh_link"},
    {"symbol sh_link 0xFFFFFFFF", [](Baseline& b) { setSection(b, b.tables.symtab, kShLink, 0xFFFFFFFF); },
     Kind::BadLink, "sh_link"},
    {"symbol sh_link to a code section", [](Baseline& b) { setSection(b, b.tables.symtab, kShLink, 1); },
     Kind::BadLink, "sh_link"},
    {"symbol sh_link to the symbol table itself",
     [](Baseline& b) { setSection(b, b.tables.symtab, kShLink, b.tables.symtab); }, Kind::BadLink, "sh_link"},
    {"symbol names past the end",
     [](Baseline& b) { setSection(b, b.tables.strtab, kShSize, 0x10000); }, Kind::TableOutsideFile, "sh_size"},
    {"st_name past the symbol names", [](Baseline& b) { putU32le(b.elf, b.tables.symbolField(2, kStName), 0x10000); },
     Kind::NameOutsideTable, "st_name"},
    {"symbol names cut inside the last name",
     [](Baseline& b) { setSection(b, b.tables.strtab, kShSize, sectionValue(b, b.tables.strtab, kShSize) - 1); },
     Kind::UnterminatedName, "st_name"},
    {"the null symbol's name is not read",
     [](Baseline& b) { putU32le(b.elf, b.tables.symbolField(0, kStName), 0xFFFFFFFF); }, Kind::Read, ""},
};

// A failure anywhere leaves no names at all, not even those read before it: a file without a
// symbol table gives none of its section names either.
TEST_P(ElfNamesTest, HostileTablesGiveNoNamesAndTheReason) {
  for (const auto& c : kHostileCases) {
    SCOPED_TRACE(c.name);
    Baseline b = baseline();
    c.change(b);
    const ElfNames names = readNames(b.elf);
    EXPECT_EQ(names.kind, c.expected);
    EXPECT_STREQ(names.field, c.field);
    if (c.expected == Kind::Read) {
      // Holds for the empty symbol table too, where the two section names remain.
      EXPECT_FALSE(names.names.empty());
    } else {
      EXPECT_TRUE(names.names.empty());
    }
    // The file loads as it did without its names.
    SegmentMap segments;
    // The changes touch only section headers, symbols and the header fields that lead to them,
    // none of which loading the segments depends on. The one segment has to come out whatever the
    // names reader said.
    EXPECT_EQ(loadElfSegments((dir_ / "patch.elf").string(), segments).kind, ElfLoadResult::Loaded);
    EXPECT_EQ(segments.size(), 1u);
  }
}

TEST_P(ElfNamesTest, ReasonTellsWhereAndWhatWasFound) {
  Baseline b = baseline();
  putU32le(b.elf, b.tables.symbolField(3, kStName), 0x10000);
  ElfNames names = readNames(b.elf);
  EXPECT_EQ(names.kind, Kind::NameOutsideTable);
  // The section reported is the symbol table that holds the bad st_name, not the string table it
  // points into.
  EXPECT_EQ(names.section, b.tables.symtab);
  EXPECT_EQ(names.symbol, 3u);
  // A file offset of the field itself, while found is the value read there and limit the size of
  // the string table that value had to stay below.
  EXPECT_EQ(names.offset, b.tables.symbolField(3, kStName));
  EXPECT_EQ(names.found, 0x10000u);
  EXPECT_EQ(names.limit, sectionValue(b, b.tables.strtab, kShSize));

  b = baseline();
  putU16le(b.elf, kShnum, 0xFFFF);
  names = readNames(b.elf);
  EXPECT_EQ(names.kind, Kind::TableOutsideFile);
  EXPECT_EQ(names.offset, kShnum);
  EXPECT_EQ(names.found, 0xFFFFu);
  // The section headers end the file, so exactly the baseline's own number of them fits.
  EXPECT_EQ(names.limit, b.tables.shnum) << "the entries that fit from e_shoff to the end";
}

TEST_P(ElfNamesTest, EveryTruncationGivesAReasonAndNoNames) {
  // The section header table comes last: any prefix cuts it.
  const Baseline b = baseline();
  for (std::size_t length = 0; length <= b.elf.size(); ++length) {
    SCOPED_TRACE(length);
    const ElfNames names = readNames(Bytes(b.elf.begin(), b.elf.begin() + static_cast<std::ptrdiff_t>(length)));
    if (length == b.elf.size()) {
      EXPECT_EQ(names.kind, Kind::Read);
      EXPECT_EQ(names.names.size(), 5u);
    } else {
      // Below 52 bytes the ELF header is incomplete. From 52 on, e_shoff and e_shnum can be read
      // but the table they describe runs past the end, even when a single byte is missing.
      EXPECT_EQ(names.kind, length < 52 ? Kind::ShortHeader : Kind::TableOutsideFile);
      EXPECT_TRUE(names.names.empty());
    }
  }
}

// A file of about 1 MiB whose 65,535 symbols all name one string of
// 64 KiB: read naively, 4 GiB of names.
Bytes manySymbolsNamingOneLongString() {
  // Only the first symbol brings a string; the others are added without a name and pointed at that
  // string below. The file therefore holds it once: about 1 MiB of symbols at 16 bytes each, and
  // 64 KiB of text.
  std::vector<ElfSymbol> symbols(0xFFFF);
  symbols[0].name = std::string(0x10000, 'n');
  // Every symbol needs an address of its own. The same name at the same address counts as a repeat
  // and is dropped, which would leave a single name and nothing to limit.
  for (std::uint32_t i = 0; i < symbols.size(); ++i) symbols[i].value = 0x1000 + 4 * i;
  Bytes elf = buildElf({});
  const ElfNameTables tables = addNameTables(elf, {{.name = ".text", .addr = 0x1000}}, symbols);
  // Starts at 1 and includes symbols.size(), because symbol 0 in the file is the null symbol and
  // the vector's entries follow it. Offset 1 is where the long string begins, behind the zero byte
  // that opens a string table.
  for (std::uint32_t i = 1; i <= symbols.size(); ++i) putU32le(elf, tables.symbolField(i, kStName), 1);
  return elf;
}

TEST_P(ElfNamesTest, NamesTakeNoMoreMemoryThanTheFileHolds) {
  const Bytes elf = manySymbolsNamingOneLongString();
  testing_support::writeFile(dir_ / "many.elf", elf);
  const ElfNames names = readNamesOf(dir_ / "many.elf");
  EXPECT_EQ(names.kind, Kind::NamesExceedFile);
  // The names together may take no more bytes than the file has. Twenty names of 64 KiB are
  // already over that, long before the 65,535th.
  EXPECT_EQ(names.limit, elf.size());
  EXPECT_TRUE(names.names.empty());
  // Returns instead of skipping, since the checks above have already run and count.
  if (!testing_support::kAddressSpaceLimitUsable) return;
  // Again, and every hostile case, in a child that may map no more than
  // 64 MiB beyond what it has: a reader that trusted a count or a name
  // would die taking gigabytes.
  const int status = testing_support::runWithAddressSpaceLimit(64u << 20, [&] {
    // Starts at 1 if the large file is read wrongly, else at 0. The child counts its mismatches
    // and prints their names, because a gtest failure recorded in a child process does not reach
    // the parent; only the status does.
    int mismatches = readNamesOf(dir_ / "many.elf").kind != Kind::NamesExceedFile;
    for (const auto& c : kHostileCases) {
      Baseline b = baseline();
      c.change(b);
      testing_support::writeFile(dir_ / "hostile.elf", b.elf);
      if (readNamesOf(dir_ / "hostile.elf").kind != c.expected) {
        std::fprintf(stderr, "%s\n", c.name);
        ++mismatches;
      }
    }
    return mismatches;
  });
  EXPECT_EQ(status, 0);
}

// TEST_P only defines the tests; this gives them the two mapping modes to run with, and without it
// none of them would run.
INSTANTIATE_MAPPING_MODES(ElfNamesTest);

}  // namespace
}  // namespace brenvik
