// ELF32 section headers and symbol table, read for the names they give to
// addresses. Every table is checked against the file before a byte of it is
// read, and every name against its string table; what fails is told as a
// value, and the file itself is never refused for it.
#include "elf/elf_names.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <span>
#include <string_view>

#include "platform/byte_order.h"

namespace brenvik {
namespace {

constexpr std::size_t kElfHeaderSize = 52;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;

// Where the header's section fields lie.
constexpr std::uint64_t kMachineAt = 18, kShoffAt = 32, kShentsizeAt = 46, kShnumAt = 48, kShstrndxAt = 50;
// Where a section header's fields lie within it.
constexpr std::uint64_t kShNameAt = 0, kShOffsetAt = 16, kShSizeAt = 20, kShLinkAt = 24,
                        kShEntsizeAt = 36;

constexpr std::uint16_t kEmArm = 40;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::uint16_t kShnUndef = 0;
constexpr std::uint32_t kShtSymtab = 2;
constexpr std::uint32_t kShtStrtab = 3;
constexpr std::uint32_t kShfAlloc = 0x2;
constexpr std::uint8_t kSttNotype = 0, kSttObject = 1, kSttFunc = 2;

// The fields of one section header that the reader uses.
struct SectionHeader {
  std::uint32_t sh_name = 0;
  std::uint32_t sh_type = 0;
  std::uint32_t sh_flags = 0;
  std::uint32_t sh_addr = 0;
  std::uint32_t sh_offset = 0;
  std::uint32_t sh_size = 0;
  std::uint32_t sh_link = 0;
  std::uint32_t sh_entsize = 0;
};

SectionHeader decodeSectionHeader(const std::uint8_t* entry) {
  return {u32le(entry + 0),  u32le(entry + 4),  u32le(entry + 8),  u32le(entry + 12),
          u32le(entry + 16), u32le(entry + 20), u32le(entry + 24), u32le(entry + 36)};
}

// "$a", "$t", "$d", "$x", and each of them followed by '.' and more: they
// mark where ARM code, Thumb code and data begin, and name nothing. `name`
// ends in a NUL; no byte after it is looked at.
bool isMappingSymbol(const std::uint8_t* name) {
  return name[0] == '$' && (name[1] == 'a' || name[1] == 't' || name[1] == 'd' || name[1] == 'x') &&
         (name[2] == '\0' || name[2] == '.');
}

bool isNotMappingSymbol(const std::uint8_t* name) { return !isMappingSymbol(name); }

// One past the last NUL of a string table (0 without one): a name that
// starts below it ends within the table.
std::size_t terminatedEnd(std::span<const std::uint8_t> table) {
  std::size_t end = table.size();
  while (end > 0 && table[end - 1] != 0) --end;
  return end;
}

// A string table and where its last name ends.
struct StringTable {
  std::span<const std::uint8_t> bytes;
  std::size_t terminatedEnd = 0;
};

// The reading of one file: its checked tables, and the first thing found
// wrong.
class NamesReader {
 public:
  explicit NamesReader(platform::FileBytes& file) : file_(file) {}

  ElfNames read() {
    if (readSectionHeaders() && checkTables() && holdTables() && readSectionNames() && readSymbolNames()) {
      sortAndDropRepeats();
    } else {
      result_.names.clear();
    }
    return std::move(result_);
  }

 private:
  bool fail(ElfNames::Kind kind, const char* field, std::uint64_t offset, std::uint64_t found, std::uint64_t limit,
            std::uint32_t section = 0, std::optional<std::uint32_t> symbol = std::nullopt) {
    result_.kind = kind;
    result_.field = field;
    result_.offset = offset;
    result_.found = found;
    result_.limit = limit;
    result_.section = section;
    result_.symbol = symbol;
    result_.place = symbol                              ? ElfNames::Place::Symbol
                    : std::string_view(field).starts_with("e_") ? ElfNames::Place::Header
                                                                : ElfNames::Place::Section;
    return false;
  }

  // Where field `at` of section header `index` lies in the file.
  std::uint64_t sectionField(std::uint32_t index, std::uint64_t at) const {
    return shoff_ + std::uint64_t{index} * kSectionHeaderSize + at;
  }

  // Whether the file holds [offset, offset + size) of section `index`'s
  // table; else the failure, blaming sh_offset when the table starts past
  // the end and sh_size otherwise.
  bool checkWithinFile(std::uint32_t index) {
    const SectionHeader& s = sections_[index];
    if (s.sh_offset > length_) {
      return fail(ElfNames::Kind::TableOutsideFile, "sh_offset", sectionField(index, kShOffsetAt), s.sh_offset,
                  length_, index);
    }
    if (s.sh_size > length_ - s.sh_offset) {
      return fail(ElfNames::Kind::TableOutsideFile, "sh_size", sectionField(index, kShSizeAt), s.sh_size,
                  length_ - s.sh_offset, index);
    }
    return true;
  }

  // Whether `index`, read from `field` of the header or of a section header,
  // names a string table.
  bool checkStringTable(std::uint32_t index, const char* field, std::uint64_t fieldOffset, std::uint32_t fieldSection) {
    if (index == 0 || index >= sections_.size()) {
      return fail(ElfNames::Kind::BadLink, field, fieldOffset, index, sections_.size(), fieldSection);
    }
    // The link is what is wrong, not the section it names (which may be
    // the symbol table itself, of a type right for what it is).
    if (sections_[index].sh_type != kShtStrtab) {
      return fail(ElfNames::Kind::BadLink, field, fieldOffset, index, sections_.size(), fieldSection);
    }
    return checkWithinFile(index);
  }

  bool readSectionHeaders() {
    length_ = file_.length().value_or(0);
    const auto header = file_.bytes(0, kElfHeaderSize);
    if (header.empty()) return fail(ElfNames::Kind::ShortHeader, "", 0, length_, kElfHeaderSize);
    machine_ = u16le(header.data() + kMachineAt);
    shoff_ = u32le(header.data() + kShoffAt);
    const std::uint16_t shentsize = u16le(header.data() + kShentsizeAt);
    const std::uint16_t shnum = u16le(header.data() + kShnumAt);
    const std::uint16_t shstrndx = u16le(header.data() + kShstrndxAt);
    if (shoff_ == 0) return fail(ElfNames::Kind::NoSectionHeaders, "e_shoff", kShoffAt, 0, 0);
    if (shentsize != kSectionHeaderSize) {
      return fail(ElfNames::Kind::BadEntrySize, "e_shentsize", kShentsizeAt, shentsize, kSectionHeaderSize);
    }
    // Section 0 is read first: with e_shnum 0 it holds the count, and with
    // e_shstrndx SHN_XINDEX the index of the section names.
    if (shoff_ > length_ || length_ - shoff_ < kSectionHeaderSize) {
      return fail(ElfNames::Kind::TableOutsideFile, "e_shoff", kShoffAt, shoff_, length_);
    }
    const auto first = file_.bytes(shoff_, kSectionHeaderSize);
    if (first.empty()) return fail(ElfNames::Kind::TableOutsideFile, "e_shoff", kShoffAt, shoff_, length_);
    const SectionHeader zero = decodeSectionHeader(first.data());
    const std::uint64_t count = shnum != 0 ? shnum : zero.sh_size;
    const char* countField = shnum != 0 ? "e_shnum" : "sh_size";
    const std::uint64_t countAt = shnum != 0 ? kShnumAt : shoff_ + kShSizeAt;
    if (count == 0) return fail(ElfNames::Kind::NoSectionHeaders, countField, countAt, 0, 0);
    const std::uint64_t fitting = (length_ - shoff_) / kSectionHeaderSize;
    if (count > fitting) return fail(ElfNames::Kind::TableOutsideFile, countField, countAt, count, fitting);
    shstrndx_ = shstrndx == kShnXindex ? zero.sh_link : shstrndx;
    shstrndxField_ = shstrndx == kShnXindex ? "sh_link" : "e_shstrndx";
    shstrndxAt_ = shstrndx == kShnXindex ? shoff_ + kShLinkAt : kShstrndxAt;

    // The whole table at once: count entries lie in the file, so what is
    // taken for them is bounded by its length.
    const std::uint64_t tableBytes = count * kSectionHeaderSize;
    if (tableBytes > std::numeric_limits<std::size_t>::max()) {
      return fail(ElfNames::Kind::TableOutsideFile, countField, countAt, count, fitting);
    }
    const auto table = file_.bytes(shoff_, static_cast<std::size_t>(tableBytes));
    if (table.empty()) return fail(ElfNames::Kind::TableOutsideFile, countField, countAt, count, fitting);
    sections_.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      sections_[i] = decodeSectionHeader(table.data() + i * kSectionHeaderSize);
    }
    return true;
  }

  bool checkTables() {
    if (!checkStringTable(shstrndx_, shstrndxField_, shstrndxAt_, 0)) return false;
    const auto symtab = std::find_if(sections_.begin(), sections_.end(),
                                     [](const SectionHeader& s) { return s.sh_type == kShtSymtab; });
    if (symtab == sections_.end()) return fail(ElfNames::Kind::NoSymbolTable, "", 0, 0, 0);
    symtab_ = static_cast<std::uint32_t>(symtab - sections_.begin());
    if (symtab->sh_entsize != kSymbolSize) {
      return fail(ElfNames::Kind::BadEntrySize, "sh_entsize", sectionField(symtab_, kShEntsizeAt), symtab->sh_entsize,
                  kSymbolSize, symtab_);
    }
    if (symtab->sh_size % kSymbolSize != 0) {
      return fail(ElfNames::Kind::BadEntrySize, "sh_size", sectionField(symtab_, kShSizeAt), symtab->sh_size,
                  kSymbolSize, symtab_);
    }
    if (!checkWithinFile(symtab_)) return false;
    return checkStringTable(symtab->sh_link, "sh_link", sectionField(symtab_, kShLinkAt), symtab_);
  }

  // The three tables, each byte of the file held once (mapped: views of
  // the mapping; read: one copy of what they cover).
  bool holdTables() {
    const SectionHeader& names = sections_[shstrndx_];
    const SectionHeader& symbols = sections_[symtab_];
    const SectionHeader& strings = sections_[symbols.sh_link];
    platform::ByteRange ranges[] = {
        {names.sh_offset, names.sh_size}, {symbols.sh_offset, symbols.sh_size}, {strings.sh_offset, strings.sh_size}};
    if (file_.hold(ranges, held_) != std::size(ranges)) {
      // The file was cut short after its length was taken.
      return fail(ElfNames::Kind::TableOutsideFile, "sh_size", sectionField(symtab_, kShSizeAt), symbols.sh_size,
                  length_, symtab_);
    }
    const auto heldRange = [this](const platform::ByteRange& range) { return held_.bytesOf(range); };
    sectionNames_.bytes = heldRange(ranges[0]);
    sectionNames_.terminatedEnd = terminatedEnd(sectionNames_.bytes);
    symbols_ = heldRange(ranges[1]);
    symbolNames_.bytes = heldRange(ranges[2]);
    symbolNames_.terminatedEnd = terminatedEnd(symbolNames_.bytes);
    return true;
  }

  // A section header or a symbol whose name field gives the name of an
  // address: where the name starts in its string table (`at`, the field's
  // value), the field's name and where it lies in the file, and the index
  // of the section header (for a symbol, of the symbol table's) and of the
  // symbol.
  struct NameEntry {
    NamedAddress::Kind kind = NamedAddress::Kind::Section;
    std::uint32_t address = 0;
    std::uint32_t at = 0;
    const char* field = "";
    std::uint64_t fieldOffset = 0;
    std::uint32_t section = 0;
    std::uint32_t symbol = 0;  // a symbol's only
  };

  // The name of `entry` in `table`, kept when not empty and `wanted` (when
  // given) wants it; false, with the failure, when it does not lie whole in
  // the table or the names would take more bytes than the file holds. Only
  // a name that is kept is looked at beyond its first bytes, and the names
  // kept are bounded by the file's length, so the time taken stays linear
  // in it however many entries name one long string.
  bool takeName(const StringTable& table, const NameEntry& entry, bool (*wanted)(const std::uint8_t*) = nullptr) {
    const std::uint32_t at = entry.at;
    const char* const field = entry.field;
    const std::uint64_t fieldOffset = entry.fieldOffset;
    const std::uint32_t section = entry.section;
    // A symbol's field names its symbol; a section's does not.
    const auto symbolOf = entry.kind == NamedAddress::Kind::Symbol ? std::optional(entry.symbol) : std::nullopt;
    if (at >= table.bytes.size()) {
      return fail(ElfNames::Kind::NameOutsideTable, field, fieldOffset, at, table.bytes.size(), section, symbolOf);
    }
    if (at >= table.terminatedEnd) {
      return fail(ElfNames::Kind::UnterminatedName, field, fieldOffset, at, table.bytes.size(), section, symbolOf);
    }
    const std::uint8_t* begin = table.bytes.data() + at;
    if (*begin == 0 || (wanted != nullptr && !wanted(begin))) return true;
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, table.terminatedEnd - at));
    const std::string_view name(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    // Names that share their bytes in the table (one string named by many
    // symbols) are each a string of their own here: without this bound a
    // small file could ask for far more memory than it holds.
    nameBytes_ += name.size();
    if (nameBytes_ > length_) {
      return fail(ElfNames::Kind::NamesExceedFile, field, fieldOffset, nameBytes_, length_, section, symbolOf);
    }
    result_.names.push_back({entry.address, entry.kind, std::string(name)});
    return true;
  }

  bool readSectionNames() {
    for (std::uint32_t i = 1; i < sections_.size(); ++i) {
      const SectionHeader& s = sections_[i];
      if (s.sh_type == 0 || (s.sh_flags & kShfAlloc) == 0) continue;
      const NameEntry named{.kind = NamedAddress::Kind::Section,
                            .address = s.sh_addr,
                            .at = s.sh_name,
                            .field = "sh_name",
                            .fieldOffset = sectionField(i, kShNameAt),
                            .section = i,
                            .symbol = 0};
      if (!takeName(sectionNames_, named)) return false;
    }
    return true;
  }

  bool readSymbolNames() {
    const std::uint64_t tableAt = sections_[symtab_].sh_offset;
    const std::size_t count = symbols_.size() / kSymbolSize;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = symbols_.data() + i * kSymbolSize;
      const std::uint32_t st_name = u32le(entry + 0);
      std::uint32_t st_value = u32le(entry + 4);
      const std::uint8_t type = entry[12] & 0xF;
      const std::uint16_t st_shndx = u16le(entry + 14);
      if (st_shndx == kShnUndef || (type != kSttFunc && type != kSttObject && type != kSttNotype)) continue;
      // Bit 0 of an ARM function's address says that it is Thumb code.
      if (type == kSttFunc && machine_ == kEmArm) st_value &= ~std::uint32_t{1};
      const auto symbol = static_cast<std::uint32_t>(i);
      const NameEntry named{.kind = NamedAddress::Kind::Symbol,
                            .address = st_value,
                            .at = st_name,
                            .field = "st_name",
                            .fieldOffset = tableAt + i * kSymbolSize,
                            .section = symtab_,
                            .symbol = symbol};
      if (!takeName(symbolNames_, named, type == kSttNotype ? &isNotMappingSymbol : nullptr)) return false;
    }
    return true;
  }

  // Sorts the names by address, keeping the order in which they were found
  // at one address, and keeps the first of several with the same name and
  // address.
  void sortAndDropRepeats() {
    std::vector<NamedAddress>& names = result_.names;
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&names](std::size_t a, std::size_t b) {
      if (names[a].address != names[b].address) return names[a].address < names[b].address;
      return names[a].name < names[b].name;
    });
    std::vector<bool> repeat(names.size(), false);
    for (std::size_t k = 1; k < order.size(); ++k) {
      const NamedAddress& before = names[order[k - 1]];
      const NamedAddress& here = names[order[k]];
      repeat[order[k]] = here.address == before.address && here.name == before.name;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (repeat[i]) continue;
      if (kept != i) names[kept] = std::move(names[i]);
      ++kept;
    }
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(kept), names.end());
    std::stable_sort(names.begin(), names.end(),
                     [](const NamedAddress& a, const NamedAddress& b) { return a.address < b.address; });
  }

  platform::FileBytes& file_;
  ElfNames result_;
  std::uint64_t length_ = 0;
  std::uint16_t machine_ = 0;
  std::uint64_t shoff_ = 0;
  std::uint32_t shstrndx_ = 0;
  const char* shstrndxField_ = "";
  std::uint64_t shstrndxAt_ = 0;
  std::uint32_t symtab_ = 0;
  std::vector<SectionHeader> sections_;
  platform::HeldBytes held_;
  StringTable sectionNames_;
  std::span<const std::uint8_t> symbols_;
  StringTable symbolNames_;
  std::uint64_t nameBytes_ = 0;
};

}  // namespace

ElfNames readElfNames(platform::FileBytes& file) { return NamesReader(file).read(); }

}  // namespace brenvik
