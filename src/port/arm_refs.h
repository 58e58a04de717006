// The references in ARM and Thumb code that move when code moves: BL and
// BLX calls (their offsets are relative to the instruction) and 32-bit
// words that hold an address. Decoding, encoding again for another place,
// and the normal form in which two builds' code compare equal although
// their calls and literal pools point elsewhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace brenvik::port {

// A call found in four bytes, and where it goes.
struct Branch {
  enum class Kind : std::uint8_t { ThumbBl, ThumbBlx, ArmBl, ArmBlx };
  Kind kind = Kind::ThumbBl;
  std::uint32_t target = 0;
  // Thumb: both J bits set, as every ARMv4T/v5 BL pair has them (reach
  // +-4 MiB); an encoding for a new place must keep them so.
  bool classicThumb = false;
};

inline std::uint32_t loadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// A Thumb BL or BLX pair (two halfwords) at `address`, if the bytes are one.
inline std::optional<Branch> decodeThumbCall(const std::uint8_t* p, std::uint32_t address) {
  const std::uint32_t hw1 = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
  const std::uint32_t hw2 = std::uint32_t{p[2]} | std::uint32_t{p[3]} << 8;
  if ((hw1 & 0xF800) != 0xF000 || (hw2 & 0xC000) != 0xC000) return std::nullopt;
  const bool blx = (hw2 & 0x1000) == 0;
  if (blx && (hw2 & 1) != 0) return std::nullopt;  // a BLX's target is word-aligned
  const std::uint32_t s = (hw1 >> 10) & 1;
  const std::uint32_t j1 = (hw2 >> 13) & 1;
  const std::uint32_t j2 = (hw2 >> 11) & 1;
  const std::uint32_t i1 = 1 ^ (j1 ^ s);
  const std::uint32_t i2 = 1 ^ (j2 ^ s);
  std::uint32_t offset = (s << 24) | (i1 << 23) | (i2 << 22) | ((hw1 & 0x3FF) << 12) | ((hw2 & 0x7FF) << 1);
  if (s) offset |= 0xFE000000u;
  Branch branch;
  branch.kind = blx ? Branch::Kind::ThumbBlx : Branch::Kind::ThumbBl;
  const std::uint32_t pc = address + 4;
  branch.target = (blx ? (pc & ~3u) : pc) + offset;
  branch.classicThumb = j1 == 1 && j2 == 1;
  return branch;
}

// An ARM BL or BLX (immediate) word at `address` (a multiple of 4), if the bytes are one.
inline std::optional<Branch> decodeArmCall(const std::uint8_t* p, std::uint32_t address) {
  const std::uint32_t word = loadU32(p);
  const std::uint32_t top = word >> 24;
  Branch branch;
  std::uint32_t offset = (word & 0x00FFFFFF) << 2;
  if (offset & 0x02000000) offset |= 0xFC000000u;
  if ((top & 0xFE) == 0xFA) {
    branch.kind = Branch::Kind::ArmBlx;
    offset |= (top & 1) << 1;
  } else if ((top & 0x0F) == 0x0B && (top >> 4) != 0xF) {
    branch.kind = Branch::Kind::ArmBl;
  } else {
    return std::nullopt;
  }
  branch.target = address + 8 + offset;
  return branch;
}

// The four bytes of `branch` (its kind, its target) placed at `address`, or
// none where it cannot reach the target from there. `original` gives the
// bits an encoding keeps (an ARM BL's condition).
inline std::optional<std::uint32_t> encodeCall(const Branch& branch, std::uint32_t address, std::uint32_t original) {
  switch (branch.kind) {
    case Branch::Kind::ThumbBl:
    case Branch::Kind::ThumbBlx: {
      const bool blx = branch.kind == Branch::Kind::ThumbBlx;
      const std::uint32_t pc = blx ? ((address + 4) & ~3u) : address + 4;
      if (blx && (branch.target & 3) != 0) return std::nullopt;
      if (!blx && (branch.target & 1) != 0) return std::nullopt;
      const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::int32_t>(branch.target - pc));
      const std::int64_t reach = branch.classicThumb ? (std::int64_t{1} << 22) : (std::int64_t{1} << 24);
      if (offset < -reach || offset >= reach) return std::nullopt;
      const std::uint32_t v = static_cast<std::uint32_t>(offset);
      const std::uint32_t s = (v >> 24) & 1;
      const std::uint32_t i1 = (v >> 23) & 1;
      const std::uint32_t i2 = (v >> 22) & 1;
      const std::uint32_t j1 = 1 ^ (i1 ^ s);
      const std::uint32_t j2 = 1 ^ (i2 ^ s);
      const std::uint32_t hw1 = 0xF000 | (s << 10) | ((v >> 12) & 0x3FF);
      const std::uint32_t hw2 = 0xC000 | (j1 << 13) | (blx ? 0 : 0x1000) | (j2 << 11) | ((v >> 1) & 0x7FF);
      return hw1 | (hw2 << 16);
    }
    case Branch::Kind::ArmBl:
    case Branch::Kind::ArmBlx: {
      const bool blx = branch.kind == Branch::Kind::ArmBlx;
      const std::int64_t offset =
          static_cast<std::int64_t>(static_cast<std::int32_t>(branch.target - (address + 8)));
      if (offset < -(std::int64_t{1} << 25) || offset >= (std::int64_t{1} << 25)) return std::nullopt;
      if ((offset & (blx ? 1 : 3)) != 0) return std::nullopt;
      const std::uint32_t v = static_cast<std::uint32_t>(offset);
      if (blx) return 0xFA000000u | (((v >> 1) & 1) << 24) | ((v >> 2) & 0x00FFFFFF);
      return (original & 0xFF000000u) | ((v >> 2) & 0x00FFFFFF);
    }
  }
  return std::nullopt;
}

// The normal form of `count` bytes that stand from `address` on: every
// part that moves between builds masked (the offsets of Thumb BL, BLX and
// B.W, of ARM B, BL and BLX, and 32-bit words whose value lies in
// [rangeFirst, rangeEnd), or whose value, taken as a signed offset, is at
// least 256 and less than the range's size: the PC-relative offsets that
// position-independent code keeps in its literal pools). Each mask clears bits of the bytes it covers,
// so the result does not depend on the order the patterns are seen in, nor
// on where a window of the same bytes starts (past its first and last 3
// bytes, which it cannot see whole).
// `out` holds a copy of `raw` already; the masks are applied to it.
inline void normaliseCopy(const std::uint8_t* raw, std::size_t count, std::uint32_t address, std::uint8_t* out,
                          std::uint64_t rangeFirst, std::uint64_t rangeEnd) {
  if (count < 4) return;
  // Four FF bytes are no pattern, unless FFFFFFFF is an address in range:
  // runs of them (erased flash) are passed over eight bytes at a time.
  const bool ffMasked = 0xFFFFFFFFu >= rangeFirst && 0xFFFFFFFFu < rangeEnd;
  const auto ff8 = [raw](std::size_t i) {
    return (loadU32(raw + i) & loadU32(raw + i + 4)) == 0xFFFFFFFFu;
  };
  for (std::size_t i = (address & 1) ? 1 : 0; i + 4 <= count; i += 2) {
    if (!ffMasked) {
      // The windows at i, i + 2 and i + 4 lie within the eight FF bytes.
      while (i + 8 <= count && ff8(i)) i += 6;
      if (i + 4 > count) break;
    }
    const std::uint8_t b1 = raw[i + 1];
    const std::uint8_t b3 = raw[i + 3];
    const bool call = (b1 & 0xF8) == 0xF0 && (b3 & 0xC0) == 0xC0;
    const bool longBranch = (b1 & 0xF8) == 0xF0 && (b3 & 0xD0) == 0x90;
    if (call || longBranch) {
      out[i] = 0;
      out[i + 1] &= 0xF8;
      out[i + 2] = 0;
      out[i + 3] &= 0xD0;
    }
    if (((address + i) & 3) != 0) continue;
    const std::uint8_t top = raw[i + 3];
    if ((top & 0x0E) == 0x0A || (top & 0xFE) == 0xFA) {
      out[i] = out[i + 1] = out[i + 2] = 0;
    }
    const std::uint32_t word = loadU32(raw + i);
    const std::uint32_t magnitude = (word & 0x80000000u) != 0 ? 0u - word : word;
    if ((word >= rangeFirst && word < rangeEnd) || (magnitude >= 0x100 && magnitude < rangeEnd - rangeFirst)) {
      out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0;
    }
  }
}

// The looser form used to follow the code around a record whose near
// neighbourhood changed: on top of the normal form, the immediate offsets
// of loads and stores masked (Thumb LDR/STR/LDRB/STRB/LDRH/STRH with a
// 5-bit, SP-relative or PC-relative offset; Thumb-2 with a 12-bit or 8-bit
// offset, LDRD/STRD; ARM LDR/STR/LDRB/STRB with a 12-bit offset and
// LDRH/STRH/LDRD/STRD with an 8-bit one). A structure that gained a field
// moves every offset past it, and a function that gained a local every
// offset into its stack frame: the instructions stay where they were. As in
// the normal form, each mask depends only on the bytes it covers and those
// at its side, never on where the stretch starts. A record's own bytes are
// never compared in this form.
inline void maskOffsets(const std::uint8_t* raw, std::size_t count, std::uint32_t address, std::uint8_t* out) {
  for (std::size_t i = (address & 1) ? 1 : 0; i + 2 <= count; i += 2) {
    const std::uint32_t hw = std::uint32_t{raw[i]} | std::uint32_t{raw[i + 1]} << 8;
    const std::uint32_t op = hw & 0xF000;
    if (op == 0x6000 || op == 0x7000 || op == 0x8000) {  // imm5 at bits 6-10
      out[i] &= 0x3F;
      out[i + 1] &= 0xF8;
    } else if (op == 0x9000 || (hw & 0xF800) == 0x4800) {  // SP-relative, PC-relative: imm8
      out[i] = 0;
    }
    if (i + 4 <= count) {
      const std::uint32_t hw2 = std::uint32_t{raw[i + 2]} | std::uint32_t{raw[i + 3]} << 8;
      if ((hw & 0xFE80) == 0xF880 || (hw & 0xFE9F) == 0xF81F) {  // imm12, or a literal load with U clear
        out[i + 2] = 0;
        out[i + 3] &= 0xF0;
      } else if (((hw & 0xFE80) == 0xF800 && (hw2 & 0x0800) != 0) ||
                 ((hw & 0xFE40) == 0xE840 && (hw & 0x0120) != 0)) {  // imm8; LDRD/STRD imm8*4
        out[i + 2] = 0;
      }
    }
    if (((address + i) & 3) != 0 || i + 4 > count) continue;
    const std::uint32_t word = loadU32(raw + i);
    if ((word >> 28) == 0xF) continue;
    if ((word & 0x0E000000u) == 0x04000000u) {  // LDR/STR/LDRB/STRB immediate
      out[i] = 0;
      out[i + 1] &= 0xF0;
    } else if ((word & 0x0E400090u) == 0x00400090u && (word & 0x60) != 0) {  // LDRH/STRH/LDRD/STRD immediate
      out[i] &= 0xF0;
      out[i + 1] &= 0xF0;
    }
  }
}

inline void normalise(const std::uint8_t* raw, std::size_t count, std::uint32_t address, std::uint8_t* out,
                      std::uint64_t rangeFirst, std::uint64_t rangeEnd) {
  std::copy_n(raw, count, out);
  normaliseCopy(raw, count, address, out, rangeFirst, rangeEnd);
}

}  // namespace brenvik::port
