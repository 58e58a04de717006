// The names an ELF32 file gives to addresses: its allocated sections and
// its named functions and data objects, read from the section headers and
// the symbol table, for comments beside the patch lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_bytes.h"

namespace brenvik {

// One name and the address it starts at.
struct NamedAddress {
  enum class Kind : std::uint8_t {
    Section,  // an allocated section (SHF_ALLOC): sh_addr
    Symbol,   // a function or data object: st_value (a Thumb function's without bit 0)
  };
  std::uint32_t address = 0;
  Kind kind = Kind::Section;
  std::string name;  // the bytes as in the file, without the terminating NUL; never empty

  friend bool operator==(const NamedAddress&, const NamedAddress&) = default;
};

// The names of one ELF file, or why it has none.
struct ElfNames {
  enum class Kind {
    Read,              // `names` holds them (perhaps none)
    ShortHeader,       // fewer than the 52 bytes of the ELF header
    NoSectionHeaders,  // e_shoff is 0, or there are no entries
    NoSymbolTable,     // no SHT_SYMTAB section: a stripped file
    BadEntrySize,      // e_shentsize is not 40, or a symbol table's sh_entsize is not 16
                       // or its sh_size not a whole number of entries
    TableOutsideFile,  // a table (section headers, string or symbol table) runs past the end
    BadLink,           // e_shstrndx or the symbol table's sh_link names no string table
    NameOutsideTable,  // sh_name or st_name lies past the end of its string table
    UnterminatedName,  // a name has no NUL before the end of its string table
    NamesExceedFile,   // the names together would take more bytes than the file holds
  };
  Kind kind = Kind::Read;
  // What was wrong, where: the field ("e_shoff", "e_shnum", "sh_size",
  // "st_name", ...); the section header it lies in (sh_* fields; for st_*
  // fields the symbol table's) and the symbol (st_* fields alone); the field's
  // offset in the file; the value it held; and the bound it broke (the
  // file's length, the number of section headers or of entries that fit in
  // the file, the string table's size, the entry size or sh_type expected).
  const char* field = "";
  // Where that field lies: in the ELF header, in section header `section`,
  // or in symbol `symbol` of the table of section `section`.
  enum class Place { Header, Section, Symbol };
  Place place = Place::Header;
  std::uint32_t section = 0;
  std::optional<std::uint32_t> symbol;
  std::uint64_t offset = 0;
  std::uint64_t found = 0;
  std::uint64_t limit = 0;

  // Read: by address in ascending unsigned order; at one address the
  // sections first, in section header order, then the symbols in symbol
  // table order. A name is listed once at an address, where it first comes.
  std::vector<NamedAddress> names;

  bool read() const { return kind == Kind::Read; }
};

// Reads the names of the ELF file open in `file` (opened whole, as
// loadElfSegments opens it; the reader only asks it for bytes):
// - each section with SHF_ALLOC set and a name, at sh_addr;
// - each symbol with a name that is defined (st_shndx not SHN_UNDEF) and is
//   an STT_FUNC, an STT_OBJECT, or an STT_NOTYPE other than an ARM mapping
//   symbol ("$a", "$t", "$d", "$x", or one of them followed by '.'), at
//   st_value; for an STT_FUNC in an ARM file (e_machine 40) with bit 0 clear.
// The section names come from e_shstrndx's table (SHN_XINDEX: section 0's
// sh_link), the symbols from the first SHT_SYMTAB section and the string
// table its sh_link names; e_shnum 0 with a non-zero e_shoff takes the count
// from section 0's sh_size. Like loadElfSegments it reads every field as
// little-endian ELF32 and does not consult the rest of e_ident.
//
// Never fails otherwise: any field that cannot be trusted gives no names
// and the reason, and the reader asks for no byte outside the file. Every
// size, offset and count is checked against the file's length before use;
// the memory taken is bounded by that length (the names together may not
// take more bytes than the file), the time is linear in it but for sorting
// the names.
ElfNames readElfNames(platform::FileBytes& file);

}  // namespace brenvik
