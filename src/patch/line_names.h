// The comment lines that name what starts within a patch line, written
// before it: "; .text", "; gain_table at A00F001C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "elf/elf_names.h"

namespace brenvik {

// Where a walk over the lines has got to in the names: the first name at or
// above the first address of the line asked about last. A walk starts with
// a cursor of its own, value-initialised.
struct LineNamesCursor {
  std::size_t next = 0;
  std::uint32_t lineAddress = 0;
};

// Appends to `out` one comment line for each name in `names` (by address in
// ascending order, as ElfNames holds them) that starts within the line of
// `count` byte pairs (1 to 16) at `address`: within [address, address +
// count), which wraps past 0xFFFFFFFF to 0 as the line's addresses do. In
// address order, and at one address in the order of `names`. A name at the
// line's first address is "; NAME\r\n", one further in "; NAME at ADDR\r\n"
// with ADDR as a patch line writes addresses ("%X"). Bytes of a name below
// 0x20, 0x7F and those above it are written as "\xHH" (upper-case digits),
// so no name can end the line early or put a byte into the file that a line
// does not hold; the others as they are.
//
// Each line gets the names that start within it, whatever was asked before;
// a name in no line is written nowhere. Asked in ascending address order,
// as a walk goes, a whole walk costs time linear in the lines and names; a
// line below the one before (segments that overlap, addresses that wrap)
// costs a binary search.
void appendLineNames(std::span<const NamedAddress> names, LineNamesCursor& cursor, std::uint32_t address,
                     std::size_t count, std::string& out);

}  // namespace brenvik
