// Reading VKP patch files: the text a flasher applies, as people write it
// and as brenvik writes it. The reader takes the file's bytes and returns
// what the file asks for, one write per record in file order, and every
// diagnostic as a value (vkp_text.h renders them). It never stops at the
// first error: a text line with an error gives no write, and reading goes
// on at the next text line.
//
// The dialect accepted, in short (docs/patch-files.md, "Reading patch
// files", says it in full):
//   ADDRESS: [OLD] NEW     a record; ADDRESS in hex, "0x" optional
//   +HEX / -HEX            an address offset for the records that follow
//   #pragma enable|disable NAME
//   ; ...   // ...   # ...  comments to the end of the text line
//   /* ... */             a comment, across text lines
//   ;pAtChFiLe=NAME        the file the records that follow belong to
// Data fields join data items: hex bytes, 0x / 0n / 0i numbers, "..." and
// '...' strings; a backslash that ends a text line continues the field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

// The largest patch file read; a larger one is refused whole (TooLarge).
inline constexpr std::uint64_t kMaxPatchFileBytes = std::uint64_t{64} << 20;
// The most bytes of the file a diagnostic quotes.
inline constexpr std::size_t kMaxQuotedBytes = 40;
// The most diagnostics kept for one file; the rest are only counted. A
// diagnostic takes some 80 bytes, and a text line of two bytes can make
// one: without a bound, a file of such lines would cost 40 times its size.
inline constexpr std::size_t kMaxVkpDiagnostics = 1000;

// One thing found wrong in a patch file, made where it was found.
struct VkpDiagnostic {
  // What a diagnostic tells. Line 0 means the whole file. Unless said
  // otherwise, `text` is the offending text as in the file.
  enum class Kind : std::uint8_t {
    // The whole file; nothing is read past these but NoRecord.
    TooLarge,     // `number` bytes read, more than `limit` (kMaxPatchFileBytes); `limit` + 1
                  // when the reading stopped there (a stream is read no further)
    EmptyFile,    // a warning: no bytes but blanks and line ends
    RtfDocument,  // starts with "{\rtf": a word processor's file, not text
    Utf16Text,    // starts with a UTF-16 byte order mark
    Utf32Text,    // starts with a UTF-32 byte order mark (FF FE 00 00 or 00 00 FE FF)
    NoRecord,     // a warning: no record and no error: comments, pragmas or directives only
    // Errors, each on a text line (the line gives no write).
    NotARecord,             // a text line that starts with none of the things a line may hold
    Placeholder,            // `text` (XX, YY, ZZ, HH, NN, MS, ML, ??): the patch must be edited first
    AddressTooLong,         // `text`, an address of `number` significant digits, more than `limit` (8)
    OffsetTooLong,          // the same, in an address offset line
    NoDigits,               // `text`, a prefix ("0x", "0i-", "+") that no digit follows
    UpperCaseHexPrefix,     // `text`, "0X": the prefix is "0x"
    ExpectedColon,          // `text`, where the colon after the address should be
    BlankBeforeColon,       // `text`, the blanks and the colon after them
    NoData,                 // a record with nothing after its colon
    TooManyFields,          // `text` starts a third data field
    EmptyField,             // a data field that gives no byte ("" or '')
    UnexpectedInData,       // `text`, a character that starts no data item
    StrayBackslash,         // a backslash outside a string that does not end its text line
    BlankBeforeComma,       // `text`, blanks and the comma after them
    CommentInData,          // `text`, a "/*" or ";" comment right after a data item or comma
    PrefixAfterHexBytes,    // `text` ("0x", "0n", "0i") right after the digits of hex bytes
    OddHexDigits,           // `text`, a hex byte string of `number` digits (odd)
    NumberTooLong,          // `text`, a number of `number` digits, more than `limit` (8 or 32)
    BadDigit,               // `text`, a letter or digit the number's base does not have
    DecimalWidth,           // a 0i number of `number` digits; wider than one byte the count
                            // must be exact: `limit` is the count for the next width (or 20)
    DecimalOutOfRange,      // `text` does not fit in `number` bytes; `limit` is the largest
                            // magnitude allowed for its sign
    UnterminatedString,     // `text`, a string that its text line (or the file) ends
    UnknownEscape,          // `text`, a backslash and a character that make no escape
    EscapeDigits,           // `text`: \x needs 2 hex digits, \u 4 (`limit`)
    EscapeOutOfRange,       // `text` gives `number`, above `limit` (0x7E, 0xFF or 0377)
    CommentMarkerInString,  // `text` ("/*", "*/" or "//") in a string, unescaped
    DoubleQuoteInWideString,  // `text`, a '"' in a '...' string, unescaped
    OldShorterThanNew,      // old data of `number` bytes, new data of `limit`
    UnknownPragma,          // `text`, the word after #pragma (empty: none); not enable or disable
    PragmaWithoutBlank,     // `text`, a word that starts with "#pragma" and goes on ("#pragma_enable")
    UnknownPragmaName,      // `text`, the pragma named (empty: none)
    EmptyPatchFileName,     // ";pAtChFiLe=" naming no file
    TrailingText,           // `text` after a complete address offset, pragma or directive
    // Warnings: the file is read on, and the text line gives its write.
    UnfinishedComment,  // a "/*" that the file ends inside; where it starts
    StrayCommentEnd,    // a "*/" outside a comment, ignored
    TrailingComma,      // `text` (","), a comma that a blank, a comment or the line's end follows:
                        // it ends the field, ignored
    AddressOutOfRange,  // address `number` plus the address offset `offset` lies outside 32 bits:
                        // the write is at the sum wrapped to 32 bits
    PlaceholderInOld,   // `text`, the first placeholder in the old data; `number` old bytes are
                        // unknown (VkpFile::unknownOld)
    OldLongerThanNew,   // old data of `number` bytes, new data of `limit`: every old byte is kept
  };

  Kind kind = Kind::NoRecord;
  std::uint32_t line = 0;    // text line, from 1; 0: the whole file
  std::uint32_t column = 0;  // in bytes, from 1
  std::string text;          // at most kMaxQuotedBytes of the file's bytes
  bool textCut = false;      // the offending text went on past `text`
  std::uint64_t number = 0;
  std::uint64_t limit = 0;
  std::int64_t offset = 0;  // AddressOutOfRange: the address offset in effect
  friend bool operator==(const VkpDiagnostic&, const VkpDiagnostic&) = default;
};

bool isVkpWarning(VkpDiagnostic::Kind kind);

// The pragmas a patch file may set.
enum class VkpPragma : std::uint8_t {
  OldEqualFf,             // old_equal_ff: a record without old data has old data of FF bytes
  WarnNoOldOnApply,       // warn_no_old_on_apply
  WarnIfNewExistOnApply,  // warn_if_new_exist_on_apply
  WarnIfOldExistOnUndo,   // warn_if_old_exist_on_undo
  Undo,                   // undo
};
inline constexpr std::size_t kVkpPragmaCount = 5;

// The name of a pragma as a file writes it ("old_equal_ff").
std::string_view vkpPragmaName(VkpPragma pragma);

// Whether the file has set each pragma so far: a pragma the file never
// names is Unset, and what that means is for the user of the reader to say
// (the reader itself takes old_equal_ff as off until it is enabled).
enum class VkpPragmaSetting : std::uint8_t { Unset, Enabled, Disabled };

struct VkpPragmaState {
  std::uint16_t bits = 0;  // two a pragma, a VkpPragmaSetting each

  VkpPragmaSetting operator[](VkpPragma pragma) const {
    return static_cast<VkpPragmaSetting>((bits >> (2 * static_cast<unsigned>(pragma))) & 3u);
  }
  void set(VkpPragma pragma, bool enable) {
    const unsigned shift = 2 * static_cast<unsigned>(pragma);
    const unsigned setting = static_cast<unsigned>(enable ? VkpPragmaSetting::Enabled : VkpPragmaSetting::Disabled);
    bits = static_cast<std::uint16_t>((bits & ~(3u << shift)) | (setting << shift));
  }
  bool enabled(VkpPragma pragma) const { return (*this)[pragma] == VkpPragmaSetting::Enabled; }
  friend bool operator==(VkpPragmaState, VkpPragmaState) = default;
};

// A #pragma line that was read.
struct VkpPragmaLine {
  std::uint32_t line = 0;
  VkpPragma pragma = VkpPragma::OldEqualFf;
  bool enable = false;
  friend bool operator==(const VkpPragmaLine&, const VkpPragmaLine&) = default;
};

// A ";pAtChFiLe=NAME" directive that was read: the records after it (up to
// the next one) belong to the file NAME.
struct VkpDirective {
  std::uint32_t line = 0;
  std::string name;  // as in the file, without the blanks that end the line
  friend bool operator==(const VkpDirective&, const VkpDirective&) = default;
};

// Where a write's old data came from.
enum class VkpOld : std::uint8_t {
  None,       // the record gave none: unknown
  Given,      // the record's first data field
  AssumedFf,  // none given, and old_equal_ff enabled: FF bytes, as many as the new data's
};

// What one record asks for. Its bytes are in VkpFile::bytes, as half-open
// ranges [begin, end). The address is the record's with the address offset
// applied; its bytes run on from there, wrapping past 0xFFFFFFFF to 0 as
// a patch line's do.
struct VkpWrite {
  std::uint32_t line = 0;  // the text line of the record's address
  std::uint32_t address = 0;
  VkpOld old = VkpOld::None;
  VkpPragmaState pragmas;       // in effect at the record
  std::uint32_t directive = 0;  // 0: no directive before it; else 1 + its index in VkpFile::directives
  std::uint32_t oldBegin = 0, oldEnd = 0;  // empty when old is None
  std::uint32_t newBegin = 0, newEnd = 0;  // never empty
  friend bool operator==(const VkpWrite&, const VkpWrite&) = default;
};

// A patch file as read.
struct VkpFile {
  std::vector<VkpWrite> writes;  // in file order
  std::vector<std::uint8_t> bytes;
  std::vector<VkpDirective> directives;
  std::vector<VkpPragmaLine> pragmaLines;
  // Old bytes given as placeholders ("08XXE803"): unknown, any firmware byte fits. Indexes into `bytes`,
  // ascending.
  std::vector<std::uint32_t> unknownOld;
  VkpPragmaState pragmas;                  // at the end of the file
  std::vector<VkpDiagnostic> diagnostics;  // in the order found (file order), at most kMaxVkpDiagnostics
  std::uint64_t diagnosticsLeftOut = 0;    // found past those, not kept

  std::span<const std::uint8_t> oldBytes(const VkpWrite& write) const {
    return std::span<const std::uint8_t>(bytes).subspan(write.oldBegin, write.oldEnd - write.oldBegin);
  }
  std::span<const std::uint8_t> newBytes(const VkpWrite& write) const {
    return std::span<const std::uint8_t>(bytes).subspan(write.newBegin, write.newEnd - write.newBegin);
  }
  // Whether the byte at `index` of `bytes` (an old byte of some write) was given, not a placeholder.
  // Asked for every old byte a check compares: most files give none as
  // placeholders, and then no search is made.
  bool oldByteKnown(std::uint32_t index) const {
    return unknownOld.empty() || !std::binary_search(unknownOld.begin(), unknownOld.end(), index);
  }
  // Whether a diagnostic other than a warning was kept (past
  // kMaxVkpDiagnostics the first ones decide: there are errors among them).
  bool hasError() const;
};

// Reads a patch file from its bytes. Time is linear in the bytes, and so is
// memory: every write, byte and diagnostic is backed by bytes of the file.
// More than kMaxPatchFileBytes are refused with TooLarge alone.
VkpFile readVkp(std::span<const std::uint8_t> file);
inline VkpFile readVkp(std::string_view file) {
  return readVkp(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
}

}  // namespace brenvik
