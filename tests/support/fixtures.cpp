// Builders for test inputs.
#include "support/fixtures.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

namespace testing_support {

// Grows the buffer with zeros when the field reaches past its end, so writing at bytes.size()
// appends and writing further on leaves a zero gap. An existing tail is never cut. The low byte
// goes first: 0x1234 becomes 34 12.
void putU16le(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Grows the buffer as putU16le does. buildBabeImage relies on this to append record headers, while
// writes inside a buffer leave its size alone.
void putU32le(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes u32leBytes(std::uint32_t value) {
  Bytes bytes;
  putU32le(bytes, 0, value);
  return bytes;
}

Bytes patternBytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  // The sum is cut to a byte, so it wraps at 256. As 7 is odd, a value comes back only after 256
  // bytes; seed 0x5A gives 5A, 61, 68.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return bytes;
}

Bytes buildElf(const std::vector<ElfSegment>& segments, const ElfLayout& layout) {
  constexpr std::size_t kHeaderSize = 52;
  const std::uint32_t phoff = layout.phoff.value_or(kHeaderSize);
  // An override changes only the count in the header. The table below still gets one entry per
  // segment, so the two can disagree; buildWholeFileElf passes a count with no segments at all.
  const std::uint16_t phnum = layout.phnum.value_or(static_cast<std::uint16_t>(segments.size()));
  // Fields not set below stay zero, among them the section header fields that addNameTables fills
  // in later.
  Bytes elf(kHeaderSize, 0);
  elf[0] = 0x7F;
  elf[1] = 'E';
  elf[2] = 'L';
  elf[3] = 'F';
  elf[4] = 1;  // ELFCLASS32
  elf[5] = 1;  // little-endian
  elf[6] = 1;
  putU16le(elf, 16, 2);   // ET_EXEC
  putU16le(elf, 18, 40);  // EM_ARM
  putU32le(elf, 20, 1);
  putU32le(elf, 28, phoff);
  putU16le(elf, 40, kHeaderSize);
  putU16le(elf, 42, layout.phentsize);
  putU16le(elf, 44, phnum);

  // Counts the entries really written, not phnum. Two segments with the default layout end the
  // table at 52 + 2 * 32 = 116.
  const std::size_t tableEnd = phoff + std::size_t{layout.phentsize} * segments.size();
  // A phoff inside the header can end the table before byte 52; the maximum keeps segment data
  // clear of the header even then.
  std::size_t dataOffset = std::max(tableEnd, elf.size());
  Bytes data;
  std::vector<std::uint32_t> offsets;
  for (const auto& segment : segments) {
    // Segments are packed without padding: with data from 116 on, a first segment of 10 bytes puts
    // the second at 126.
    offsets.push_back(static_cast<std::uint32_t>(dataOffset + data.size()));
    data.insert(data.end(), segment.data.begin(), segment.data.end());
  }
  // The copy below does not grow the file, so room for the whole table has to exist first.
  if (elf.size() < tableEnd) elf.resize(tableEnd, 0);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    Bytes entry(32, 0);
    putU32le(entry, 0, segment.type);
    // An offset or filesz override changes what the entry claims, not where the data goes or how
    // much of it is written.
    putU32le(entry, 4, segment.offset.value_or(offsets[i]));
    putU32le(entry, 8, segment.vaddr);
    putU32le(entry, 12, segment.vaddr);
    putU32le(entry, 16, segment.filesz.value_or(static_cast<std::uint32_t>(segment.data.size())));
    // The memory size is raised to the data's length, so the default of 0 means "as large as the
    // data". A larger memsz leaves a tail that has no bytes in the file.
    putU32le(entry, 20, std::max<std::uint32_t>(segment.memsz, static_cast<std::uint32_t>(segment.data.size())));
    putU32le(entry, 24, 5);
    putU32le(entry, 28, 4);
    const std::size_t at = phoff + i * layout.phentsize;
    // An entry size below 32 cuts the entry, so it cannot run into the next one. A larger size
    // leaves zeros between entries: with 40, they start at 52 and 92, and bytes 84 to 91 stay
    // zero.
    const std::size_t count = std::min<std::size_t>(layout.phentsize, entry.size());
    std::copy_n(entry.begin(), count, elf.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // The data has to start exactly at dataOffset, because the offsets already written into the
  // entries count from there.
  elf.resize(dataOffset, 0);
  elf.insert(elf.end(), data.begin(), data.end());
  return elf;
}

// Appends in the order section names, symbol names, symbols, section headers. The headers come
// last because they record the offsets and sizes of the other three, each noted as its table is
// written.
ElfNameTables addNameTables(Bytes& elf, const std::vector<ElfSection>& sections,
                            const std::vector<ElfSymbol>& symbols) {
  // Rounds the file size up to a multiple of 4: 117 becomes 120, and 120 stays as it is.
  const auto align4 = [&elf] { elf.resize((elf.size() + 3) & ~std::size_t{3}, 0); };
  const auto offset = [&elf] { return static_cast<std::uint32_t>(elf.size()); };
  // A string table: a NUL, then each name and its NUL; where each starts.
  const auto appendStrings = [&elf](const std::vector<std::string>& names) {
    std::vector<std::uint32_t> at;
    const std::size_t start = elf.size();
    elf.push_back(0);
    for (const auto& name : names) {
      // An empty name adds no bytes and points at the leading NUL. The names "a", "", "bc" start
      // at 1, 0 and 3 in a table of 6 bytes.
      at.push_back(name.empty() ? 0 : static_cast<std::uint32_t>(elf.size() - start));
      elf.insert(elf.end(), name.begin(), name.end());
      if (!name.empty()) elf.push_back(0);
    }
    return at;
  };

  ElfNameTables t;
  // Index 0 is the null section, so those given take 1 to `given`. Two sections put .symtab at 3,
  // .strtab at 4 and .shstrtab at 5, with 6 headers in all.
  const auto given = static_cast<std::uint16_t>(sections.size());
  t.symtab = static_cast<std::uint16_t>(given + 1);
  t.strtab = static_cast<std::uint16_t>(given + 2);
  t.shstrtab = static_cast<std::uint16_t>(given + 3);
  t.shnum = static_cast<std::uint16_t>(given + 4);

  // The three fixed names take places 0 to 2 in sectionNameAt, which is why a given section i
  // looks up its name at 3 + i.
  std::vector<std::string> sectionNames = {".symtab", ".strtab", ".shstrtab"};
  for (const auto& section : sections) sectionNames.push_back(section.name);
  const std::uint32_t shstrtabAt = offset();
  const std::vector<std::uint32_t> sectionNameAt = appendStrings(sectionNames);
  const auto shstrtabSize = offset() - shstrtabAt;

  std::vector<std::string> symbolNames;
  for (const auto& symbol : symbols) symbolNames.push_back(symbol.name);
  const std::uint32_t strtabAt = offset();
  const std::vector<std::uint32_t> symbolNameAt = appendStrings(symbolNames);
  // Taken before align4, so the padding does not count as part of the string table.
  const auto strtabSize = offset() - strtabAt;

  align4();
  t.symbolsAt = offset();
  elf.resize(elf.size() + 16, 0);  // the null symbol
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::size_t at = elf.size();
    elf.resize(at + 16, 0);
    putU32le(elf, at, symbolNameAt[i]);
    putU32le(elf, at + 4, symbols[i].value);
    // Binding goes in the high four bits and type in the low four: a global function, 1 and 2,
    // gives 0x12.
    elf[at + 12] = static_cast<std::uint8_t>((symbols[i].bind << 4) | (symbols[i].type & 0xF));
    putU16le(elf, at + 14, symbols[i].shndx);
  }
  const auto symtabSize = offset() - t.symbolsAt;

  align4();
  t.shoff = offset();
  // Zeroing the whole table leaves entry 0 as the null section, and the fields putSection skips,
  // at 28 and 32, as zero.
  elf.resize(elf.size() + 40 * std::size_t{t.shnum}, 0);
  const auto putSection = [&](std::uint32_t index, std::uint32_t name, std::uint32_t type, std::uint32_t flags,
                              std::uint32_t addr, std::uint32_t at, std::uint32_t size, std::uint32_t link,
                              std::uint32_t entsize) {
    // sectionField counts from t.shoff, so that must be set before the first call.
    const std::size_t h = t.sectionField(index, 0);
    const std::pair<std::size_t, std::uint32_t> fields[] = {{0, name}, {4, type}, {8, flags}, {12, addr},
                                                             {16, at}, {20, size}, {24, link}, {36, entsize}};
    for (const auto& [field, value] : fields) putU32le(elf, h + field, value);
  };
  for (std::uint16_t i = 0; i < given; ++i) {
    const ElfSection& s = sections[i];
    putSection(i + 1u, sectionNameAt[3 + i], s.type, s.flags, s.addr, 0, s.size, 0, 0);
  }
  // Type 2 is a symbol table and 3 a string table. The link to .strtab tells a reader where the
  // symbol names are, and 16 is the size of one symbol.
  putSection(t.symtab, sectionNameAt[0], 2, 0, 0, t.symbolsAt, symtabSize, t.strtab, 16);
  putSection(t.strtab, sectionNameAt[1], 3, 0, 0, strtabAt, strtabSize, 0, 0);
  putSection(t.shstrtab, sectionNameAt[2], 3, 0, 0, shstrtabAt, shstrtabSize, 0, 0);

  putU32le(elf, 32, t.shoff);
  putU16le(elf, 46, 40);
  putU16le(elf, 48, t.shnum);
  putU16le(elf, 50, t.shstrtab);
  return t;
}

Bytes buildWholeFileElf(std::size_t fileSize, std::uint16_t entries, std::uint32_t vaddr,
                        std::uint32_t vaddrStep) {
  // With 2 entries the table ends at 116, so a file of 200 bytes leaves 84 for every entry to
  // select. A fileSize equal to tableEnd is accepted and leaves none.
  const std::size_t tableEnd = 52 + std::size_t{32} * entries;
  if (fileSize < tableEnd) throw std::invalid_argument("the program header table does not fit");
  ElfLayout layout;
  layout.phnum = entries;
  // Without segments this returns just the 52-byte header, though it already declares `entries`
  // program headers; the table itself is written below.
  Bytes elf = buildElf({}, layout);
  const Bytes rest = patternBytes(fileSize - tableEnd, 0x5A);
  elf.resize(tableEnd, 0);
  elf.insert(elf.end(), rest.begin(), rest.end());
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = 52 + std::size_t{32} * i;
    putU32le(elf, at, 1);
    putU32le(elf, at + 4, static_cast<std::uint32_t>(tableEnd));
    // The sum wraps at 32 bits. With the default step of 0 all entries share one address.
    putU32le(elf, at + 8, vaddr + i * vaddrStep);
    putU32le(elf, at + 16, static_cast<std::uint32_t>(fileSize - tableEnd));
  }
  return elf;
}

Bytes buildRawImage(std::uint32_t base, std::size_t length) {
  // At least 64 bytes are built so that both eight-word tables fit; the resize at the end then
  // cuts a shorter image to `length`.
  Bytes image = patternBytes(std::max<std::size_t>(length, 64), 0x21);
  for (std::uint32_t i = 0; i < 8; ++i) {
    putU32le(image, 4 * i, 0xE59FF018);
    // In ARM state PC reads 8 bytes ahead, so the instruction at 4 * i loads from 4 * i + 8 +
    // 0x18, which is 32 + 4 * i. The one at 12 loads the word at 44, base + 0x10C.
    putU32le(image, 32 + 4 * i, base + 0x100 + 4 * i);
  }
  image.resize(length);
  return image;
}

Bytes buildBabeImage(const std::vector<BabeRecord>& records, const BabeHeader& header) {
  const std::int32_t count = header.blockCount.value_or(static_cast<std::int32_t>(records.size()));
  Bytes image(896, 0);
  image[0] = 0xBA;
  image[1] = 0xBE;
  image[2] = 0x5A;
  image[3] = header.version;
  putU32le(image, 4, header.word4);
  putU32le(image, 8, header.word8);
  putU32le(image, 744, static_cast<std::uint32_t>(count));
  // A count far beyond the records given (a corrupt header) gets the stretch
  // of the records that are there, so the image stays small.
  const std::size_t listed = count > 0 ? std::min(static_cast<std::size_t>(count), records.size() + 16) : 0;
  std::size_t stretch = 256;
  if (header.version == 3) stretch = listed;
  if (header.version == 4) stretch = 20 * listed;
  image.resize(896 + stretch, 0x5C);
  for (const auto& record : records) {
    // Each record is appended as address, size and data, with no padding. The position is kept in
    // `at` because the first write already grows the image.
    const std::size_t at = image.size();
    putU32le(image, at, record.address);
    putU32le(image, at + 4, record.declaredSize.value_or(static_cast<std::uint32_t>(record.data.size())));
    image.insert(image.end(), record.data.begin(), record.data.end());
  }
  return image;
}

Bytes buildCxcContainer(std::uint32_t base, const Bytes& body, bool secondChunk,
                        std::optional<std::uint32_t> declaredSize) {
  // With a second chunk the body starts at 8192 instead of 4096, and the fields below move to the
  // chunk at 4096.
  const std::size_t chunkAt = secondChunk ? 4096 : 0;
  Bytes file(chunkAt + 4096, 0x3C);
  file.insert(file.end(), body.begin(), body.end());
  putU16le(file, chunkAt + 32, 2);
  putU16le(file, chunkAt + 34, 1);
  // Taken once the body is in place, since the two words at 56 and 60 must add up to the file
  // size. A body of 100 bytes in a one-chunk file gives 4196, so the second word is 100.
  const auto total = static_cast<std::uint32_t>(file.size());
  putU32le(file, chunkAt + 56, 0x1000);
  putU32le(file, chunkAt + 60, total - 0x1000);
  putU32le(file, chunkAt + 72, declaredSize.value_or(static_cast<std::uint32_t>(body.size())));
  putU32le(file, chunkAt + 76, base);
  if (secondChunk) putU16le(file, 32, 7);  // the first chunk fails its first test
  return file;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Line ends are spelled out because CRLF, LF and a lone CR are all part of the sample, and some
// bytes above 0x7F are not valid UTF-8. Save it with writeText, whose binary mode keeps every
// byte. A doubled backslash here is a single one in the patch.
std::string vkpDialectSample() {
  return ";pAtChFiLe=/boot/phone_app.cxc\r\n"
         "; every kind of line and data item \xC2\xF1\xE5\r\n"
         "#pragma enable warn_no_old_on_apply\r\n"
         "/* a comment\r\n"
         "   across lines */\r\n"
         "+A0000000\r\n"
         "1230: FFFFFFFF 00B51C46\r\n"
         "0x1240: 0x1234,0n101,0i255 0i-00001,'\xC6'\n"
         "1250: \"ab\\x41\\101\\t\\/\\/\" ; a comment\n"
         "#pragma enable old_equal_ff\r"
         "1260: 01,02\\\r\n03 // continued\r\n"
         "-10\n"
         "A0001290: 'a\\u0416' 0x0000,0x0,0x0 # a comment\n"
         "+0\n"
         "A0001280: 00 /* between */ 01\n"
         "#pragma disable old_equal_ff\n"
         "A0001290:0i+00300\n"
         ";generated by brenvik v1.03\r\n";
}

std::string upperHex(const Bytes& bytes, std::size_t offset, std::size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = offset; i < offset + count; ++i) {
    // at() throws std::out_of_range when the range runs past the end, so a short buffer cannot
    // yield a shorter text. The bytes 0A F1 give "0AF1".
    text += digits[bytes.at(i) >> 4];
    text += digits[bytes.at(i) & 0xF];
  }
  return text;
}

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators take every byte as it is, whitespace included; an empty file gives an
  // empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

TempDir::TempDir() {
  // Shared by all objects in the process, so two of them get different names even if the random
  // numbers repeat.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("brenvik-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    // Returns false when the directory already exists, and the loop then tries another name. Only
    // a directory created here becomes path_, so the destructor does not delete one that was there
    // before. Other errors throw at once.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor; the
  // failure is dropped.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> listDirectory(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so sorting makes results comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> patchFilesIn(const std::filesystem::path& dir,
                                                const std::set<std::string>& except) {
  std::map<std::string, std::string> files;
  for (const auto& name : listDirectory(dir)) {
    // listDirectory returns directories too, hence the file type test. The suffix match is
    // case-sensitive, so "A.VKP" is left out.
    if (name.ends_with(".vkp") && except.count(name) == 0 && std::filesystem::is_regular_file(dir / name)) {
      files[name] = readText(dir / name);
    }
  }
  return files;
}

}  // namespace testing_support
