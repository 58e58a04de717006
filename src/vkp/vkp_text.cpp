// Rendering diagnostics as English text.
#include "vkp/vkp_text.h"

#include <cstdio>

#include "text/hex.h"

namespace brenvik {
namespace {

using Kind = VkpDiagnostic::Kind;


// The quoted text, between single quotes: bytes below 0x20, 0x7F and those
// above it as \xHH, so that no quote can break a line or a terminal.
std::string quoted(const VkpDiagnostic& d) {
  // The result is for people to read, not to be parsed back: a quote or backslash in the text goes
  // in as it is, so a backslash the file itself holds looks the same as one added here. Text in
  // UTF-8 comes out as one escape for each byte of a character above 0x7F, which also means a
  // character cut in half at the quoting bound does no harm.
  std::string text = "'";
  for (const char c : d.text) {
    // Where char is signed, a byte such as 0xE9 would be negative and widen to FFFFFFE9 under
    // %02X; going through unsigned char keeps it at two digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      // An escape takes five bytes with its terminating zero: a tab becomes \x09.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  // The dots stand inside the closing quote and tell that the offending text went on; they are not
  // bytes of the file.
  if (d.textCut) text += "...";
  return text + "'";
}

// "64 MiB (67108864 bytes)", or the bytes alone when not whole MiB.
std::string mebibytes(std::uint64_t bytes) {
  // Zero is a multiple of everything, so without the first test it would read "0 MiB (0 bytes)".
  // For 67108864 the remainder is 0 and the shift by 20 gives 64.
  if (bytes != 0 && bytes % (std::uint64_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB (" + std::to_string(bytes) + " bytes)";
  }
  return std::to_string(bytes) + " bytes";
}

// The reason for a 0i number too large for its width. `limit` holds a magnitude without a sign, so
// the sign is taken from the quoted text: after the two characters of the prefix, index 2 is where
// a minus stands. With text "0i-200", `number` 1 and `limit` 128 the result is "'0i-200' does not
// fit in 1 byte: at least -128".
std::string decimalRange(const VkpDiagnostic& d) {
  const bool negative = d.text.size() > 2 && d.text[2] == '-';
  const std::string bytes = std::to_string(d.number) + (d.number == 1 ? " byte" : " bytes");
  if (negative) return quoted(d) + " does not fit in " + bytes + ": at least -" + std::to_string(d.limit);
  return quoted(d) + " does not fit in " + bytes + ": at most " + std::to_string(d.limit);
}

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added; vkpReason needs a case for it too. The views refer to string literals and stay
// valid for the whole run.
std::string_view vkpKindName(VkpDiagnostic::Kind kind) {
  switch (kind) {
    case Kind::TooLarge: return "too-large";
    case Kind::EmptyFile: return "empty-file";
    case Kind::RtfDocument: return "rtf-document";
    case Kind::Utf16Text: return "utf-16-text";
    case Kind::Utf32Text: return "utf-32-text";
    case Kind::NoRecord: return "no-record";
    case Kind::NotARecord: return "not-a-record";
    case Kind::Placeholder: return "placeholder";
    case Kind::AddressTooLong: return "address-too-long";
    case Kind::OffsetTooLong: return "offset-too-long";
    case Kind::NoDigits: return "no-digits";
    case Kind::UpperCaseHexPrefix: return "upper-case-hex-prefix";
    case Kind::ExpectedColon: return "expected-colon";
    case Kind::BlankBeforeColon: return "blank-before-colon";
    case Kind::NoData: return "no-data";
    case Kind::TooManyFields: return "too-many-fields";
    case Kind::EmptyField: return "empty-field";
    case Kind::UnexpectedInData: return "unexpected-in-data";
    case Kind::StrayBackslash: return "stray-backslash";
    case Kind::BlankBeforeComma: return "blank-before-comma";
    case Kind::CommentInData: return "comment-in-data";
    case Kind::PrefixAfterHexBytes: return "prefix-after-hex-bytes";
    case Kind::OddHexDigits: return "odd-hex-digits";
    case Kind::NumberTooLong: return "number-too-long";
    case Kind::BadDigit: return "bad-digit";
    case Kind::DecimalWidth: return "decimal-width";
    case Kind::DecimalOutOfRange: return "decimal-out-of-range";
    case Kind::UnterminatedString: return "unterminated-string";
    case Kind::UnknownEscape: return "unknown-escape";
    case Kind::EscapeDigits: return "escape-digits";
    case Kind::EscapeOutOfRange: return "escape-out-of-range";
    case Kind::CommentMarkerInString: return "comment-marker-in-string";
    case Kind::DoubleQuoteInWideString: return "double-quote-in-wide-string";
    case Kind::OldShorterThanNew: return "old-shorter-than-new";
    case Kind::UnknownPragma: return "unknown-pragma";
    case Kind::PragmaWithoutBlank: return "pragma-without-blank";
    case Kind::UnknownPragmaName: return "unknown-pragma-name";
    case Kind::EmptyPatchFileName: return "empty-patch-file-name";
    case Kind::TrailingText: return "trailing-text";
    case Kind::UnfinishedComment: return "unfinished-comment";
    case Kind::StrayCommentEnd: return "stray-comment-end";
    case Kind::TrailingComma: return "trailing-comma";
    case Kind::AddressOutOfRange: return "address-out-of-range";
    case Kind::PlaceholderInOld: return "placeholder-in-old";
    case Kind::OldLongerThanNew: return "old-longer-than-new";
  }
  // Reached only by a value that is no enumerator of Kind.
  return "";
}

// `number`, `limit` and `offset` mean something different from kind to kind, so each case must
// read them as the enumerator's comment in vkp_reader.h defines them. Neither the place nor
// "warning: " belongs in these strings: vkpDiagnosticText puts both in front.
std::string vkpReason(const VkpDiagnostic& d) {
  switch (d.kind) {
    case Kind::TooLarge:
      // One byte past the bound is where reading a stream stops: its size
      // is not known, only that it is past the bound.
      if (d.number == d.limit + 1) return "the file has more than " + mebibytes(d.limit) + ", the most a patch file may have";
      // Here `number` is a real size, so it can be told exactly. A file whose known size is just
      // one byte over takes the branch above, whose words are true of it as well.
      return "the file has " + std::to_string(d.number) + " bytes; a patch file may have at most " + mebibytes(d.limit);
    case Kind::EmptyFile:
      return "the file is empty: it asks for nothing";
    case Kind::RtfDocument:
      return "the file is an RTF document, not text: save it as plain text";
    case Kind::Utf16Text:
      return "the file is UTF-16 text: save it with an 8-bit encoding";
    case Kind::Utf32Text:
      return "the file is UTF-32 text: save it with an 8-bit encoding";
    case Kind::NoRecord:
      return "the file has no record: it asks for nothing";
    case Kind::NotARecord:
      return "expected a record, an address offset, a pragma or a comment, found " + quoted(d);
    // This kind is an error and its line gives no write; placeholders in old data that can be left
    // unknown come as the warning PlaceholderInOld below.
    case Kind::Placeholder:
      return "placeholder " + quoted(d) + " in the data: the patch must be edited before use";
    case Kind::AddressTooLong:
      return "address " + quoted(d) + " does not fit in 32 bits";
    case Kind::OffsetTooLong:
      return "address offset " + quoted(d) + " does not fit in 32 bits";
    case Kind::NoDigits:
      return quoted(d) + " with no digit after it";
    case Kind::UpperCaseHexPrefix:
      return quoted(d) + " is no prefix: hex numbers start with '0x'";
    case Kind::BlankBeforeColon:
      return "a blank before the colon after the address: " + quoted(d);
    case Kind::ExpectedColon:
      // With empty text there is nothing to quote, and "found ''" would only puzzle the reader.
      return d.text.empty() ? "expected ':' after the address" : "expected ':' after the address, found " + quoted(d);
    case Kind::NoData:
      return "no data after the address";
    case Kind::TooManyFields:
      return "a third data field " + quoted(d) + ": a record has at most old and new data";
    case Kind::EmptyField:
      return "a data field that gives no byte";
    case Kind::UnexpectedInData:
      return "unexpected " + quoted(d) + " in the data";
    case Kind::StrayBackslash:
      return "a backslash outside a string continues a field only at the end of a line";
    case Kind::BlankBeforeComma:
      return "a blank before a comma in the data: " + quoted(d);
    case Kind::CommentInData:
      return "a comment " + quoted(d) + " right after data: a blank must come before it";
    case Kind::PrefixAfterHexBytes:
      return quoted(d) + " right after hex bytes: join a number to them with a comma";
    case Kind::OddHexDigits:
      // The count is spelled out because the quote may be cut at kMaxQuotedBytes, and then the
      // digits shown cannot be counted.
      return "hex bytes " + quoted(d) + " with an odd number of digits (" + std::to_string(d.number) + ")";
    case Kind::NumberTooLong:
      return "number " + quoted(d) + " has " + std::to_string(d.number) + " digits; at most " +
             std::to_string(d.limit);
    case Kind::BadDigit:
      return "unexpected " + quoted(d) + " after the digits of a number";
    case Kind::DecimalWidth:
      // More digits than `limit` happens only past the widest number, as 21 against 20. Otherwise
      // `limit` is the count for the next width and lies above `number`: 4 against 5 asks for 5
      // digits, which a leading zero can supply.
      if (d.number > d.limit) return "a 0i number has at most " + std::to_string(d.limit) + " digits, not " + std::to_string(d.number);
      return "a 0i number wider than one byte needs an exact digit count: " + std::to_string(d.limit) +
             " digits (with leading zeros), not " + std::to_string(d.number);
    case Kind::DecimalOutOfRange:
      return decimalRange(d);
    case Kind::UnterminatedString:
      return "string " + quoted(d) + " has no closing quote on its line";
    case Kind::UnknownEscape:
      return "unknown escape " + quoted(d) + " in a string";
    case Kind::EscapeDigits:
      return "escape " + quoted(d) + " needs " + std::to_string(d.limit) + " hex digits";
    case Kind::EscapeOutOfRange:
      // 0377 is an octal literal, 255, the same value as 0xFF: a limit written either way gets the
      // octal note, and 0x7E gets none.
      return "escape " + quoted(d) + " gives " + hexNumber(d.number) + "; at most " + hexNumber(d.limit) +
             (d.limit == 0377 ? " (octal 377)" : "");
    case Kind::CommentMarkerInString:
      return quoted(d) + " in a string must be escaped (\\/, \\*)";
    case Kind::DoubleQuoteInWideString:
      return "a double quote in a '...' string must be escaped (\\\")";
    // `limit` is no bound here but the length of the new data, as in OldLongerThanNew. This one is
    // an error, that one a warning.
    case Kind::OldShorterThanNew:
      return "old data of " + std::to_string(d.number) + " bytes is shorter than the new data of " +
             std::to_string(d.limit);
    case Kind::AddressOutOfRange: {
      // Negating after the conversion to unsigned is defined for every offset, while -d.offset
      // would overflow for the smallest int64. For -0x10 the converted value is 2^64 - 0x10, and 0
      // minus that gives 0x10.
      const std::uint64_t magnitude =
          d.offset < 0 ? 0 - static_cast<std::uint64_t>(d.offset) : static_cast<std::uint64_t>(d.offset);
      // The unsigned sum wraps modulo 2^64, which leaves its low 32 bits right for negative
      // offsets too. Address 8 with offset -0x10 gives FFFFFFF8; FFFFFFF0 with +0x20 gives 10. It
      // must match the address the reader stores in the write.
      const std::uint64_t wrapped = (d.number + static_cast<std::uint64_t>(d.offset)) & 0xFFFFFFFFu;
      return "address " + hexNumber(d.number) + (d.offset < 0 ? " - " : " + ") + hexNumber(magnitude) +
             " (the address offset) lies outside 0..FFFFFFFF: written at " + hexNumber(wrapped) + ", wrapped to 32 bits";
    }
    case Kind::UnknownPragma:
      return d.text.empty() ? "#pragma without enable or disable"
                            : "unknown #pragma " + quoted(d) + ": expected enable or disable";
    case Kind::PragmaWithoutBlank:
      return quoted(d) + " is no pragma: a blank must follow #pragma";
    case Kind::UnknownPragmaName:
      return d.text.empty() ? "#pragma names no pragma" : "unknown pragma " + quoted(d);
    case Kind::EmptyPatchFileName:
      return ";pAtChFiLe= names no file";
    case Kind::TrailingText:
      return "unexpected " + quoted(d) + " at the end of the line";
    case Kind::UnfinishedComment:
      return "a /* comment that the file ends inside";
    case Kind::StrayCommentEnd:
      return "a */ outside a comment, ignored";
    case Kind::TrailingComma:
      return "a comma that ends a data field, ignored";
    case Kind::PlaceholderInOld:
      // The quote shows only the first placeholder, while `number` counts all the unknown old
      // bytes of the record: for "08XXE803" that is 'XX' and 1.
      return "placeholder " + quoted(d) + " in the old data: " + std::to_string(d.number) +
             (d.number == 1 ? " old byte is" : " old bytes are") + " unknown, and any byte of the firmware fits there";
    case Kind::OldLongerThanNew:
      return "old data of " + std::to_string(d.number) + " bytes is longer than the new data of " +
             std::to_string(d.limit) + ": every old byte is checked";
  }
  // Like the end of vkpKindName, for a value outside the enum; running off the end of a function
  // that returns a string would be undefined.
  return "unknown problem";
}

std::string vkpDiagnosticText(const VkpDiagnostic& d) {
  std::string text;
  if (d.line != 0) text = "line " + std::to_string(d.line) + ", column " + std::to_string(d.column) + ": ";
  if (isVkpWarning(d.kind)) text += "warning: ";
  return text + vkpReason(d);
}

}  // namespace brenvik
