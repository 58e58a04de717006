// Builders for the inputs brenvik reads (ELF32 files, raw, BABE and CXC
// firmware images), and small file helpers for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

void putU16le(Bytes& bytes, std::size_t offset, std::uint16_t value);
void putU32le(Bytes& bytes, std::size_t offset, std::uint32_t value);
Bytes u32leBytes(std::uint32_t value);
// Bytes that differ from their neighbours: seed, seed+7, seed+14, ...
Bytes patternBytes(std::size_t count, std::uint8_t seed = 0x11);

// One program header entry. Unset offset/filesz are taken from `data`, which
// the builder places after the program header table.
struct ElfSegment {
  std::uint32_t vaddr = 0;
  Bytes data;
  std::uint32_t type = 1;
  std::optional<std::uint32_t> offset;
  std::optional<std::uint32_t> filesz;
  std::uint32_t memsz = 0;
};

struct ElfLayout {
  std::uint16_t phentsize = 32;
  std::optional<std::uint32_t> phoff;  // default: right after the 52-byte header
  std::optional<std::uint16_t> phnum;  // default: the number of segments
};

Bytes buildElf(const std::vector<ElfSegment>& segments, const ElfLayout& layout = {});

// A section for addNameTables: SHT_PROGBITS, allocated and executable
// unless said otherwise. Its bytes are not in the file (sh_offset 0).
struct ElfSection {
  std::string name;
  std::uint32_t addr = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0x6;  // SHF_ALLOC | SHF_EXECINSTR
  std::uint32_t type = 1;     // SHT_PROGBITS
};

// A symbol for addNameTables: a global function in section 1 unless said
// otherwise.
struct ElfSymbol {
  std::string name;
  std::uint32_t value = 0;
  std::uint8_t type = 2;  // STT_FUNC
  std::uint16_t shndx = 1;
  std::uint8_t bind = 1;  // STB_GLOBAL
};

// Where addNameTables put the tables, for tests that change a field. The
// section headers are the null entry, the sections given (from 1 on), then
// .symtab, .strtab and .shstrtab; the symbols are the null symbol, then
// those given (from 1 on). Each string table ends with the names of the
// sections or symbols given, in their order, so a table one byte shorter
// cuts the last of them.
struct ElfNameTables {
  std::uint32_t shoff = 0;  // the section header table, at the end of the file
  std::uint16_t shnum = 0;
  std::uint16_t symtab = 0, strtab = 0, shstrtab = 0;  // section indexes
  std::uint32_t symbolsAt = 0;                         // the symbol table's offset
  // The offset of field `at` of section header `index`, of symbol `index`.
  std::size_t sectionField(std::uint32_t index, std::size_t at) const { return shoff + 40 * std::size_t{index} + at; }
  std::size_t symbolField(std::uint32_t index, std::size_t at) const {
    return symbolsAt + 16 * std::size_t{index} + at;
  }
};

// Appends string tables, a symbol table and a section header table to
// `elf` (a file from buildElf) and sets e_shoff, e_shentsize, e_shnum and
// e_shstrndx to them.
ElfNameTables addNameTables(Bytes& elf, const std::vector<ElfSection>& sections,
                            const std::vector<ElfSymbol>& symbols);

// An ELF file of `fileSize` bytes (at least 52 + 32 x `entries`) whose
// `entries` program headers each select the whole file after the headers:
// PT_LOAD, p_offset the end of the program header table, p_filesz the rest
// of the file, p_vaddr `vaddr` + i x `vaddrStep` for entry i. The bytes
// after the table are patternBytes(…, 0x5A) content.
Bytes buildWholeFileElf(std::size_t fileSize, std::uint16_t entries, std::uint32_t vaddr,
                        std::uint32_t vaddrStep = 0);

// A raw flash image of `length` bytes (at least 64) whose vector table makes
// the raw reader derive `base`: eight LDR PC, [PC, #0x18] words and a literal
// pool of handler addresses base + 0x100, base + 0x104, ... Every other byte
// is patternBytes() content.
Bytes buildRawImage(std::uint32_t base, std::size_t length);

// A BABE image: header with the given version, count and words, the version
// stretch, then the records.
struct BabeRecord {
  std::uint32_t address = 0;
  Bytes data;
  std::optional<std::uint32_t> declaredSize;  // default: data.size()
};

struct BabeHeader {
  std::uint8_t version = 2;
  std::uint32_t word4 = 0x00000060;
  std::uint32_t word8 = 0x00100000;
  std::optional<std::int32_t> blockCount;  // default: the number of records
};

Bytes buildBabeImage(const std::vector<BabeRecord>& records, const BabeHeader& header = {});

// A CXC container whose header chunk lies at offset 0 (or 4096 when
// `secondChunk`), declares `base` and `size` and passes the size test; the
// body follows the chunk.
Bytes buildCxcContainer(std::uint32_t base, const Bytes& body, bool secondChunk = false,
                        std::optional<std::uint32_t> declaredSize = std::nullopt);

// A patch file as people write them, with every kind of line and of data
// item, that reads without a diagnostic: a directive, comments of each
// kind, pragmas, address offsets, numbers, strings of both kinds, a
// continued field, line ends of all three kinds.
std::string vkpDialectSample();

// "%02X" of `count` bytes from `offset` on, as patch lines show them.
std::string upperHex(const Bytes& bytes, std::size_t offset, std::size_t count);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names of the regular files and directories directly in `dir`, sorted.
std::vector<std::string> listDirectory(const std::filesystem::path& dir);

// The text of every regular file directly in `dir` whose name ends in
// ".vkp", by name, leaving out the names in `except` (inputs that happen to
// bear such a name).
std::map<std::string, std::string> patchFilesIn(const std::filesystem::path& dir,
                                                const std::set<std::string>& except = {});

}  // namespace testing_support
