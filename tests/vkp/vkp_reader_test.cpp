// The patch file reader on the dialect: one table row per data item kind
// and per diagnostic, then pragmas and directives, the rendered text, the
// loader, and hostile files (truncated, huge, deep).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "vkp/vkp_load.h"
#include "vkp/vkp_reader.h"
#include "vkp/vkp_text.h"

namespace {

using namespace brenvik;

std::string hexOf(std::span<const std::uint8_t> bytes) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    text += pair;
  }
  return text;
}

// The writes, one a line: "LINE: ADDRESS OLD NEW", OLD "-" when unknown,
// "~" before FF bytes that old_equal_ff gave and "??" for an old byte
// given as a placeholder; " @NAME" after a write that a directive names a
// file for.
std::string writesOf(const VkpFile& file) {
  std::string text;
  char address[16];
  for (const VkpWrite& write : file.writes) {
    std::snprintf(address, sizeof address, "%X", write.address);
    text += std::to_string(write.line);
    text += ": ";
    text += address;
    text += ' ';
    // A write of this kind must not carry old bytes as well, which the "-" alone would hide, so
    // that is checked here.
    if (write.old == VkpOld::None) {
      EXPECT_TRUE(file.oldBytes(write).empty());
      text += "-";
    } else {
      // The mark goes once before the bytes, which are then printed like given ones: "10: 0102"
      // under old_equal_ff becomes "10 ~FFFF 0102" after its line number.
      if (write.old == VkpOld::AssumedFf) text += "~";
      // oldBegin and oldEnd are a half-open range of indexes into the whole file's bytes.
      // oldByteKnown takes that same index, not a position counted from the start of the write.
      for (std::uint32_t i = write.oldBegin; i < write.oldEnd; ++i) {
        text += file.oldByteKnown(i) ? hexOf(std::span(file.bytes).subspan(i, 1)) : "??";
        if (!file.oldByteKnown(i)) {
          EXPECT_EQ(file.bytes[i], 0x00);
        }
      }
    }
    text += ' ';
    text += hexOf(file.newBytes(write));
    // The directive number counts from 1, with 0 for a write that no directive precedes, hence the
    // subtraction when the name is looked up.
    if (write.directive != 0) {
      text += " @";
      text += file.directives[write.directive - 1].name;
    }
    text += "\n";
  }
  return text;
}

// A diagnostic expected: its kind and place, and where given, its text
// and numbers.
struct Expected {
  VkpDiagnostic::Kind kind;
  // Line and column stay 0 for a diagnostic about the file as a whole, such as EmptyFile or
  // NoRecord.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // Left unset, the text is not compared. An empty string is different: it demands that the
  // diagnostic has no text.
  std::optional<std::string> text = std::nullopt;
  // What the two numbers count depends on the kind. For OldLongerThanNew they are the old and new
  // lengths in bytes, as in 8 and 4; for NumberTooLong they are the digits found and the most
  // allowed, as in 9 and 8.
  std::optional<std::uint64_t> number = std::nullopt;
  std::optional<std::uint64_t> limit = std::nullopt;
};

struct Case {
  const char* name;
  // A std::string rather than a plain literal, so that a row can hold zero bytes: the UTF-32 rows
  // pass a length of 8, where a conversion from the bare literal would stop at the first zero.
  std::string file;
  std::string writes;  // as writesOf gives them
  // Left out of a row, this means that the reader must report nothing, not that diagnostics go
  // unchecked.
  std::vector<Expected> diagnostics = {};
};

void expectDiagnostics(const VkpFile& read, const std::vector<Expected>& expected) {
  // The fatal check leaves this helper before the loop can index past the shorter list. It does
  // not end the calling test, which is why callers put this last or lose nothing by going on.
  ASSERT_EQ(read.diagnostics.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const VkpDiagnostic& d = read.diagnostics[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(vkpDiagnosticText(d));
    EXPECT_EQ(d.kind, e.kind);
    EXPECT_EQ(d.line, e.line);
    EXPECT_EQ(d.column, e.column);
    if (e.text) {
      EXPECT_EQ(d.text, *e.text);
    }
    if (e.number) {
      EXPECT_EQ(d.number, *e.number);
    }
    if (e.limit) {
      EXPECT_EQ(d.limit, *e.limit);
    }
  }
}

using I = VkpDiagnostic::Kind;

// Data items and the lines around records.
const Case kItems[] = {
    {"one field: new data, old unknown", "A0001230: 00B51C46\r\n", "1: A0001230 - 00B51C46\n"},
    {"two fields: old and new", "A0001230: FFFFFFFF 00B51C46\r\n", "1: A0001230 FFFFFFFF 00B51C46\n"},
    {"0x before the address, leading zeros, lower case", "  0x00a0001230:\tff 0b\n",
     "1: A0001230 FF 0B\n"},
    {"address 0 and FFFFFFFF; bytes wrap past it", "0: 01\nFFFFFFFF: 0102\n", "1: 0 - 01\n2: FFFFFFFF - 0102\n"},
    {"hex byte strings joined by commas", "10: 01,02,03,04\n", "1: 10 - 01020304\n"},
    {"0x numbers: the digits give the width, little-endian", "10: 0x0,0x1,0x123,0x0000,0x12345678\n",
     "1: 10 - 00012301000078563412\n"},
    {"0n numbers: a byte per 8 digits or part", "10: 0n1,0n100000000,0N11111111000000001111111100000000\n",
     "1: 10 - 01000100FF00FF\n"},
    {"0i unsigned: up to 3 digits one byte, then exact counts", "10: 0i255,0i7,0i00042,0i16777215,0i4294967295\n",
     "1: 10 - FF072A00FFFFFFFFFFFFFF\n"},
    {"0i signed: two's complement, -127..127 for a byte", "10: 0i+127,0i-127,0i-00001,0i+00300,0i-32767\n",
     "1: 10 - 7F81FFFF2C010180\n"},
    {"0i of 20 digits: 8 bytes, the whole range", "10: 0i18446744073709551615,0i-09223372036854775807\n",
     "1: 10 - FFFFFFFFFFFFFFFF0100000000000080\n"},
    {"\"...\": the file's bytes and every escape",
     "10: \"a\\a\\b\\t\\r\\n\\v\\f\\e\\\\\\/\\*\\\"\\'\\`\\ \\x7E\\0\\101\\377\xC0\"\n",
     "1: 10 - 610708090D0A0B0C1B5C2F2A222760207E0041FFC0\n"},
    {"'...': UTF-16LE of Windows-1251 (98 has none: U+FFFD), \\x and \\u code units",
     "10: 'A\xC6\xB8\x98\x88',' \\xFF\\u0416\\t\\\"'\n", "1: 10 - 410016045104FDFFAC202000FF00160409002200\n"},
    {"items joined without commas", "10: 01\"ab\"0x0302'c'0n1,0i2\n", "1: 10 - 016162020363000102\n"},
    {"a backslash at the end of a line continues the field", "10: 0102\\\r\n0304 \"ab\\\ncd\"\n20: 05\n",
     "1: 10 01020304 61626364\n4: 20 - 05\n"},
    {"a continuation in a number and before a comma", "10: 0x12\\\n34,\\\n56\n", "1: 10 - 341256\n"},
    {"address offsets apply until the next; +0 ends them",
     "+100\n10: 01\n-0x10\n20: 02\n+0\n30: 03\n+FFFFFF00\n0xFF: 04\n",
     "2: 110 - 01\n4: 10 - 02\n6: 30 - 03\n8: FFFFFFFF - 04\n"},
    {"old_equal_ff: records without old data get FF bytes",
     "#pragma enable old_equal_ff\n10: 0102\n11: 00 03\n#pragma disable old_equal_ff\n12: 04\n",
     "2: 10 ~FFFF 0102\n3: 11 00 03\n5: 12 - 04\n"},
    {"comments: ; // # /* */, and #pragma only as a line's first word",
     "; c\n// c\n# c\n#  pragma enable old_equal_ff\n#include c\n# Pragma c\n/* a\nb */ 10: 01 ; c\n11: 02 // c\n12: 03 # "
     "#pragma enable foo\n13: 04 /* c */\n",
     "8: 10 - 01\n9: 11 - 02\n10: 12 - 03\n11: 13 - 04\n"},
    {"a block comment is a blank, also between fields and across lines", "10: 01 /*x*/02\n11: 03 /*\n*/ 04\n",
     "1: 10 01 02\n2: 11 03 04\n"},
    {"a */ outside a comment is ignored, with a warning", "*/ 10: 01 */\n11: 02 03*/ ; c\n",
     "1: 10 - 01\n2: 11 02 03\n",
     {{I::StrayCommentEnd, 1, 1, "*/"}, {I::StrayCommentEnd, 1, 11, "*/"}, {I::StrayCommentEnd, 2, 10, "*/"}}},
    {"a comma that ends a field is ignored, with a warning", "10: 01, 02,\n11: 03,0x04, ; c\n",
     "1: 10 01 02\n2: 11 - 0304\n",
     {{I::TrailingComma, 1, 7, ","}, {I::TrailingComma, 1, 11, ","}, {I::TrailingComma, 2, 12, ","}}},
    {"a placeholder in the old data: an unknown byte, with a warning",
     "A0000400: 08XXE803 1006E803\n11: ms,??XX 01\n", "1: A0000400 08??E803 1006E803\n2: 11 ?????? 01\n",
     {{I::PlaceholderInOld, 1, 13, "XX", 1}, {I::OldLongerThanNew, 2, 1, "", 3, 1},
      {I::PlaceholderInOld, 2, 5, "ms", 3}}},
    {"an address offset that takes an address past 32 bits: it wraps, with a warning",
     "+FEF1DB5C\n01335637: 01\n-10\n8: 02\n", "2: 253193 - 01\n4: FFFFFFF8 - 02\n",
     {{I::AddressOutOfRange, 2, 1, "", 0x1335637}, {I::AddressOutOfRange, 4, 1, "", 8}}},
    {"bytes above 7F in comments, any encoding", "; \xD0\xBF\xD1\x80\xC8\xE2 \xFF\n10: 01 ; \xC0\n",
     "2: 10 - 01\n"},
    {"the directive names the file of the records after it",
     "10: 01\n;pAtChFiLe=/boot/phone_app.cxc \t\r\n11: 02\n;PATCHFILE=other\n12: 03\n", "1: 10 - 01\n3: 11 - 02 "
     "@/boot/phone_app.cxc\n5: 12 - 03 @other\n"},
    {"line ends CR LF, LF and CR", "10: 01\r11: 02\n12: 03\r\n\r\r\n13: 04", "1: 10 - 01\n2: 11 - 02\n3: 12 - 03\n6: 13 - 04\n"},
    {"a UTF-8 byte order mark is skipped", "\xEF\xBB\xBF" "10: 01\n", "1: 10 - 01\n"},
    {"old data longer than new data: kept whole, with a warning", "A0000400: 0804E803DEADBEEF 1006E803\n",
     "1: A0000400 0804E803DEADBEEF 1006E803\n", {{I::OldLongerThanNew, 1, 1, "", 8, 4}}},
    {"empty: a warning", "", "", {{I::EmptyFile}}},
    {"blanks and line ends only: empty", " \t\r\n\n\r", "", {{I::EmptyFile}}},
    {"comments, pragmas and directives only: no record, a warning", "; a comment\n#pragma enable undo\n;pAtChFiLe=x\n",
     "", {{I::NoRecord}}},
    {"brenvik's own file: directive, header, names, trailer",
     ";pAtChFiLe=/boot/phone_acc.cxc\r\n; made by me /* not a comment start\r\n;\r\n; .text\r\n; f at A0000004\r\n"
     "A0000000: FFFFFFFF 01020304\r\n;generated by brenvik v1.03\r\n",
     "6: A0000000 FFFFFFFF 01020304 @/boot/phone_acc.cxc\n"},
};

// One row per diagnostic; the next line always reads, so that recovery
// after the error is tested too.
const Case kErrors[] = {
    {"placeholder in hex bytes", "10: 01XX02\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 7, "XX"}}},
    {"placeholder in a number, lower case", "10: 0xab??\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 9, "??"}}},
    {"placeholder as the only field", "10: ms\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 5, "ms"}}},
    {"placeholder in the new data after old data", "10: 08XX 10XX\n11: 01\n", "2: 11 - 01\n",
     {{I::Placeholder, 1, 12, "XX"}}},
    {"placeholder in a 0i number", "10: 0iNN\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 7, "NN"}}},
    {"placeholder in the address", "A0YY00: 01\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 3, "YY"}}},
    {"placeholder as the address", "HHHHHHHH: 01\n11: 01\n", "2: 11 - 01\n", {{I::Placeholder, 1, 1, "HH"}}},
    {"not a record", "  hello\n11: 01\n", "2: 11 - 01\n", {{I::NotARecord, 1, 3, "h"}}},
    {"a byte above 7F outside comments and strings", "\xC0\n11: 01\n", "2: 11 - 01\n",
     {{I::NotARecord, 1, 1, "\xC0"}}},
    {"address past 32 bits", "123456789: 01\n11: 01\n", "2: 11 - 01\n",
     {{I::AddressTooLong, 1, 1, "123456789", 9, 8}}},
    {"address offset past 32 bits", "+0x123456789\n11: 01\n", "2: 11 - 01\n",
     {{I::OffsetTooLong, 1, 2, "0x123456789", 9, 8}}},
    {"0x with no digit: address", "0x: 01\n11: 01\n", "2: 11 - 01\n", {{I::NoDigits, 1, 1, "0x"}}},
    {"0x with no digit: data", "10: 01,0x\n11: 01\n", "2: 11 - 01\n", {{I::NoDigits, 1, 8, "0x"}}},
    {"0i- with no digit", "10: 0i-\n11: 01\n", "2: 11 - 01\n", {{I::NoDigits, 1, 5, "0i-"}}},
    {"sign with no digit", "+\n11: 01\n", "2: 11 - 01\n", {{I::NoDigits, 1, 2, ""}}},
    {"no colon", "10 01\n11: 01\n", "2: 11 - 01\n", {{I::ExpectedColon, 1, 4, "0"}}},
    {"a blank before the colon", "A0000400 : 0804 1006\n11: 01\n", "2: 11 - 01\n",
     {{I::BlankBeforeColon, 1, 9, " :"}}},
    {"0X: the prefix is lower case, in data", "10: 0X03E80610\n11: 01\n", "2: 11 - 01\n",
     {{I::UpperCaseHexPrefix, 1, 5, "0X"}}},
    {"0X: and in an address", "0XA0: 01\n11: 01\n", "2: 11 - 01\n", {{I::UpperCaseHexPrefix, 1, 1, "0X"}}},
    {"0x right after hex bytes", "10: 08040x03E8\n11: 01\n", "2: 11 - 01\n",
     {{I::PrefixAfterHexBytes, 1, 9, "0x"}}},
    {"0X inside hex bytes", "10: 01 08040X03E8\n11: 01\n", "2: 11 - 01\n",
     {{I::PrefixAfterHexBytes, 1, 12, "0X"}}},
    {"a comment inside the data; its lines are not records", "10: 0804E803/*x\n1:2*/1006E803\n11: 01\n",
     "3: 11 - 01\n", {{I::CommentInData, 1, 13, "/*x"}}},
    {"a comment right after a comma", "10: 01,/*x*/02\n11: 01\n", "2: 11 - 01\n",
     {{I::CommentInData, 1, 8, "/*x*/"}}},
    {"; right after data", "10: 0x03E80408;c\n11: 01\n", "2: 11 - 01\n", {{I::CommentInData, 1, 15, ";c"}}},
    {"blanks around commas", "10: 10 , 06 , E8,03\n11: 01\n", "2: 11 - 01\n",
     {{I::BlankBeforeComma, 1, 7, " ,"}}},
    {"no data", "10: ; c\n11: 01\n", "2: 11 - 01\n", {{I::NoData, 1, 5}}},
    {"a third field", "10: 01 02 03 ; c\n11: 01\n", "2: 11 - 01\n", {{I::TooManyFields, 1, 11, "03"}}},
    {"an empty field", "10: \"\" 01\n11: 01\n", "2: 11 - 01\n", {{I::EmptyField, 1, 5}}},
    {"unexpected character in data", "10: 01G\n11: 01\n", "2: 11 - 01\n", {{I::UnexpectedInData, 1, 7, "G"}}},
    {"a backslash that does not end its line", "10: 01\\ 02\n11: 01\n", "2: 11 - 01\n",
     {{I::StrayBackslash, 1, 7, "\\"}}},
    {"odd hex digits", "10: 012 03\n11: 01\n", "2: 11 - 01\n", {{I::OddHexDigits, 1, 5, "012", 3}}},
    {"0x of 9 digits: 0x000000001 is not 4 bytes", "10: 0x000000001\n11: 01\n", "2: 11 - 01\n",
     {{I::NumberTooLong, 1, 5, "0x000000001", 9, 8}}},
    {"0n of 33 digits", "10: 0n100000000000000000000000000000000\n11: 01\n", "2: 11 - 01\n",
     {{I::NumberTooLong, 1, 5, std::nullopt, 33, 32}}},
    {"a digit the base has not", "10: 0n102\n11: 01\n", "2: 11 - 01\n", {{I::BadDigit, 1, 9, "2"}}},
    {"a letter after a 0x number", "10: 0x12G\n11: 01\n", "2: 11 - 01\n", {{I::BadDigit, 1, 9, "G"}}},
    {"0i of 4 digits: wider than a byte needs exactly 5", "10: 0i0042\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalWidth, 1, 5, "0i0042", 4, 5}}},
    {"0i of 21 digits", "10: 0i000000000000000000001\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalWidth, 1, 5, std::nullopt, 21, 20}}},
    {"0i unsigned out of range", "10: 0i256\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, "0i256", 1, 255}}},
    {"0i positive out of range", "10: 0i+128\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, "0i+128", 1, 127}}},
    {"0i negative out of range: -128 for a byte", "10: 0i-128\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, "0i-128", 1, 127}}},
    {"0i negative out of range: symmetric for two bytes", "10: 0i-32768\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, std::nullopt, 2, 32767}}},
    {"0i negative out of range: symmetric for eight bytes", "10: 0i-09223372036854775808\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, std::nullopt, 8, 9223372036854775807u}}},
    {"0i past 64 bits", "10: 0i18446744073709551616\n11: 01\n", "2: 11 - 01\n",
     {{I::DecimalOutOfRange, 1, 5, std::nullopt, 8, 18446744073709551615u}}},
    {"unterminated string", "10: \"abc\n11: 01\n", "2: 11 - 01\n", {{I::UnterminatedString, 1, 5, "\"abc"}}},
    {"unknown escape", "10: \"a\\qb\"\n11: 01\n", "2: 11 - 01\n", {{I::UnknownEscape, 1, 7, "\\q"}}},
    {"\\u in a byte string", "10: \"\\u0041\"\n11: 01\n", "2: 11 - 01\n", {{I::UnknownEscape, 1, 6, "\\u"}}},
    {"\\x with one digit", "10: \"\\x4\"\n11: 01\n", "2: 11 - 01\n", {{I::EscapeDigits, 1, 6, "\\x4", 0, 2}}},
    {"\\u with two digits", "10: '\\u12'\n11: 01\n", "2: 11 - 01\n", {{I::EscapeDigits, 1, 6, "\\u12", 0, 4}}},
    {"\\x above 7E in a byte string", "10: \"\\x7F\"\n11: 01\n", "2: 11 - 01\n",
     {{I::EscapeOutOfRange, 1, 6, "\\x7F", 0x7F, 0x7E}}},
    {"a double quote in a '...' string", "10: 'a\"'\n11: 01\n", "2: 11 - 01\n",
     {{I::DoubleQuoteInWideString, 1, 7, "\""}}},
    {"octal above 377", "10: \"\\400\"\n11: 01\n", "2: 11 - 01\n",
     {{I::EscapeOutOfRange, 1, 6, "\\400", 0400, 0377}}},
    {"/* in a string", "10: \"a/*b\"\n11: 01\n", "2: 11 - 01\n", {{I::CommentMarkerInString, 1, 7, "/*"}}},
    {"// in a string", "10: 'a//b'\n11: 01\n", "2: 11 - 01\n", {{I::CommentMarkerInString, 1, 7, "//"}}},
    {"*/ in a string", "10: \"a*/b\"\n11: 01\n", "2: 11 - 01\n", {{I::CommentMarkerInString, 1, 7, "*/"}}},
    {"old shorter than new", "10: 01 0203\n11: 01\n", "2: 11 - 01\n", {{I::OldShorterThanNew, 1, 1, "", 1, 2}}},
    {"a bad offset keeps the offset before it", "+10\n+1G\n11: 01\n", "3: 21 - 01\n",
     {{I::TrailingText, 2, 3, "G"}}},
    {"#pragma once", "#pragma once\n11: 01\n", "2: 11 - 01\n", {{I::UnknownPragma, 1, 9, "once"}}},
    {"#pragma without a word", "#pragma\n11: 01\n", "2: 11 - 01\n", {{I::UnknownPragma, 1, 8, ""}}},
    {"#pragma with no blank after it", "#pragma_enable old_equal_ff\n11: 01\n", "2: 11 - 01\n",
     {{I::PragmaWithoutBlank, 1, 1, "#pragma_enable"}}},
    {"an unknown pragma name", "#pragma enable old_equal_00\n11: 01\n", "2: 11 - 01\n",
     {{I::UnknownPragmaName, 1, 16, "old_equal_00"}}},
    {"a pragma with no name", "#pragma disable\n11: 01\n", "2: 11 - 01\n", {{I::UnknownPragmaName, 1, 16, ""}}},
    {"text after a pragma", "#pragma enable undo now\n11: 01\n", "2: 11 - 01\n",
     {{I::TrailingText, 1, 21, "now"}}},
    {"a directive naming no file", ";pAtChFiLe= \n11: 01\n", "2: 11 - 01\n", {{I::EmptyPatchFileName, 1, 1}}},
    {"an unfinished comment: a warning, what came before stays", "10: 01\n11: 02 /* open\n12: 03\n",
     "1: 10 - 01\n2: 11 - 02\n", {{I::UnfinishedComment, 2, 8}}},
    {"RTF", "{\\rtf1\\ansi 10: 01}", "", {{I::RtfDocument}}},
    {"UTF-16", "\xFF\xFE" "1\0" "0\0", "", {{I::Utf16Text}}},
    {"UTF-32, little-endian", std::string("\xFF\xFE\0\0" "1\0\0\0", 8), "", {{I::Utf32Text}}},
    {"UTF-32, big-endian", std::string("\0\0\xFE\xFF" "\0\0\0" "1", 8), "", {{I::Utf32Text}}},
};

// One row is one test. As an example of a row's arithmetic, "0x0,0x1,0x123,0x0000,0x12345678"
// gives 00, 01, 2301, 0000 and 78563412: the digits written, leading zeros included, set the
// width, and the bytes go in little-endian order. In decimal, 0i00042 has five digits and so takes
// two bytes, 2A00, while 0i7 takes one.
class VkpReaderDialect : public ::testing::TestWithParam<Case> {};

TEST_P(VkpReaderDialect, ReadsAsTheDialectSays) {
  const Case& row = GetParam();
  const VkpFile read = readVkp(row.file);
  // For an error row this also shows recovery: the faulty record must leave no write behind, and
  // the record on the following line must appear under its own line number.
  EXPECT_EQ(writesOf(read), row.writes);
  // The check above is not fatal, so a row that gives wrong writes still has its diagnostics
  // compared and both differences are reported.
  expectDiagnostics(read, row.diagnostics);
}

// GoogleTest accepts letters, digits and underscores in these names and wants them unique. Other
// characters become underscores, which could make two rows alike, so the row's index goes in
// front: the first item becomes "0_one_field__new_data__old_unknown".
std::string rowName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) {
    // The cast matters where char is signed: isalnum is undefined for negative values other than
    // EOF.
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  }
  return std::to_string(info.index) + "_" + name;
}

// The index starts again at 0 for each table, and the prefixes Items and Errors keep the two sets
// of test names apart.
INSTANTIATE_TEST_SUITE_P(Items, VkpReaderDialect, ::testing::ValuesIn(kItems), rowName);
INSTANTIATE_TEST_SUITE_P(Errors, VkpReaderDialect, ::testing::ValuesIn(kErrors), rowName);


TEST(VkpReader, DialectSampleReadsWithoutADiagnostic) {
  const VkpFile read = readVkp(testing_support::vkpDialectSample());
  EXPECT_EQ(writesOf(read),
            "7: A0001230 FFFFFFFF 00B51C46 @/boot/phone_app.cxc\n"
            "8: A0001240 341205FF FFFF1604 @/boot/phone_app.cxc\n"
            "9: A0001250 - 61624141092F2F @/boot/phone_app.cxc\n"
            "11: A0001260 ~FFFFFF 010203 @/boot/phone_app.cxc\n"
            "14: A0001280 61001604 00000000 @/boot/phone_app.cxc\n"
            "16: A0001280 00 01 @/boot/phone_app.cxc\n"
            "18: A0001290 - 2C01 @/boot/phone_app.cxc\n");
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(read.diagnostics.empty()) << vkpDiagnosticText(read.diagnostics.front());
}

TEST(VkpReader, EachWriteCarriesThePragmasInEffect) {
  std::string file;
  // The cast from an index needs the enumerators of VkpPragma to run from 0 without gaps.
  for (std::size_t p = 0; p < kVkpPragmaCount; ++p) {
    file += "#pragma enable " + std::string(vkpPragmaName(static_cast<VkpPragma>(p))) + "\n";
  }
  // The second disable line has a leading blank, repeated blanks and a comment after the name,
  // none of which may change how it is read.
  file += "10: 01\n#pragma disable undo\n  #pragma   disable   warn_no_old_on_apply  ; c\n11: 02\n";
  const VkpFile read = readVkp(file);
  ASSERT_EQ(read.writes.size(), 2u);
  EXPECT_TRUE(read.diagnostics.empty());
  // old_equal_ff was on for both: the writes' old data is FF.
  EXPECT_EQ(read.writes[0].old, VkpOld::AssumedFf);
  // Undo and WarnNoOldOnApply are disabled further down the file, yet the first write must still
  // show them enabled: a write holds the state at its own line, not the final one.
  for (std::size_t p = 0; p < kVkpPragmaCount; ++p) {
    EXPECT_EQ(read.writes[0].pragmas[static_cast<VkpPragma>(p)], VkpPragmaSetting::Enabled);
  }
  const VkpPragmaState second = read.writes[1].pragmas;
  EXPECT_EQ(second[VkpPragma::Undo], VkpPragmaSetting::Disabled);
  EXPECT_EQ(second[VkpPragma::WarnNoOldOnApply], VkpPragmaSetting::Disabled);
  EXPECT_EQ(second[VkpPragma::OldEqualFf], VkpPragmaSetting::Enabled);
  EXPECT_EQ(read.pragmas, second);
  ASSERT_EQ(read.pragmaLines.size(), 7u);
  // The last of seven entries, five for enabling and two for disabling; false stands for disable.
  EXPECT_EQ(read.pragmaLines[6], (VkpPragmaLine{8, VkpPragma::WarnNoOldOnApply, false}));
  // A file that names none leaves every pragma unset.
  EXPECT_EQ(readVkp("10: 01\n").writes[0].pragmas[VkpPragma::OldEqualFf], VkpPragmaSetting::Unset);
}

TEST(VkpReader, DiagnosticsRenderWhereAndWhy) {
  EXPECT_EQ(vkpDiagnosticText(readVkp("10: 01XX\n").diagnostics.at(0)),
            "line 1, column 7: placeholder 'XX' in the data: the patch must be edited before use");
  EXPECT_EQ(vkpDiagnosticText(readVkp("10: 01\n11: 02 /* open\n").diagnostics.at(0)),
            "line 2, column 8: warning: a /* comment that the file ends inside");
  EXPECT_EQ(vkpDiagnosticText(readVkp("-10\n8: 01\n").diagnostics.at(0)),
            "line 2, column 1: warning: address 8 - 10 (the address offset) lies outside 0..FFFFFFFF: written at "
            "FFFFFFF8, wrapped to 32 bits");
  // Old and new data are both three bytes here, the placeholder counting as one, so the warning
  // about unequal lengths stays out of the way.
  EXPECT_EQ(vkpDiagnosticText(readVkp("10: 0102XX 000000\n").diagnostics.at(0)),
            "line 1, column 9: warning: placeholder 'XX' in the old data: 1 old byte is unknown, and any byte of the "
            "firmware fits there");
  // A control character is shown as an escape, so the message itself stays printable.
  EXPECT_EQ(vkpDiagnosticText(readVkp("\x01\n").diagnostics.at(0)),
            "line 1, column 1: expected a record, an address offset, a pragma or a comment, found '\\x01'");
  EXPECT_EQ(vkpDiagnosticText(readVkp("10: 0i-128\n").diagnostics.at(0)),
            "line 1, column 5: '0i-128' does not fit in 1 byte: at least -127");
  // The quoted text is cut after 40 characters, the opening quote and 39 letters, and then gets
  // three dots. The input has no line end either, so the end of the file has to end the string's
  // line as well.
  EXPECT_EQ(vkpDiagnosticText(readVkp("10: \"" + std::string(50, 'a')).diagnostics.at(0)),
            "line 1, column 5: string '\"" + std::string(39, 'a') + "...' has no closing quote on its line");
  // With a line number of 0 the text starts without a position.
  EXPECT_EQ(vkpDiagnosticText(readVkp("").diagnostics.at(0)), "warning: the file is empty: it asks for nothing");
  // The explicit length is needed because the text begins with zero bytes: without it the string
  // would be empty and give the empty-file warning instead.
  EXPECT_EQ(vkpReason(readVkp(std::string("\0\0\xFE\xFF", 4)).diagnostics.at(0)),
            "the file is UTF-32 text: save it with an 8-bit encoding");

  // Every kind has a reason of its own.
  std::set<std::string> reasons;
  // The loop relies on TooLarge being the first enumerator, with value 0, and OldLongerThanNew the
  // last. A kind added after OldLongerThanNew would not be visited unless this bound moves with
  // it.
  for (auto kind = VkpDiagnostic::Kind::TooLarge; kind <= VkpDiagnostic::Kind::OldLongerThanNew;
       kind = static_cast<VkpDiagnostic::Kind>(static_cast<int>(kind) + 1)) {
    // Apart from the kind, the diagnostic keeps its defaults, so vkpReason must cope with fields
    // that no reader has filled in.
    VkpDiagnostic d;
    d.kind = kind;
    reasons.insert(vkpReason(d));
  }
  // A set drops repeated text, so two kinds with the same wording make the count fall short.
  EXPECT_EQ(reasons.size(), static_cast<std::size_t>(VkpDiagnostic::Kind::OldLongerThanNew) + 1);
}

TEST(VkpReader, LoadsFromDisk) {
  testing_support::TempDir dir;
  const std::string sample = testing_support::vkpDialectSample();
  testing_support::writeFile(dir / "out.vkp", testing_support::Bytes(sample.begin(), sample.end()));
  const VkpLoad load = loadVkpFile((dir / "out.vkp").native());
  ASSERT_TRUE(load.read());
  // Loading must give the same result as reading the same bytes from memory. Writes refer to their
  // data by index, so the byte store is compared as well.
  EXPECT_EQ(load.file.writes, readVkp(sample).writes);
  EXPECT_EQ(load.file.bytes, readVkp(sample).bytes);

  testing_support::writeFile(dir / "empty.vkp", {});
  // An empty file loads normally, and its emptiness is reported as a diagnostic of the reader
  // rather than as a failed load.
  EXPECT_EQ(loadVkpFile((dir / "empty.vkp").native()).file.diagnostics.at(0).kind, VkpDiagnostic::Kind::EmptyFile);

  // A failed open is told at two levels: the load's kind says which step failed, and the system
  // error says why.
  const VkpLoad missing = loadVkpFile((dir / "missing.vkp").native());
  EXPECT_EQ(missing.kind, VkpLoad::Kind::CannotOpen);
  EXPECT_EQ(missing.system.kind, platform::SystemError::Kind::NotFound);
  // A directory has to be refused at the same step as a missing file.
  EXPECT_EQ(loadVkpFile(dir.path().native()).kind, VkpLoad::Kind::CannotOpen);

  // A file too large is refused before any byte is read (the file is
  // sparse), told with its size.
  testing_support::writeFile(dir / "large.vkp", {});
  // 67108864 + 4096 gives the 67112960 bytes that the message below must name.
  std::filesystem::resize_file(dir / "large.vkp", kMaxPatchFileBytes + 4096);
  const VkpLoad large = loadVkpFile((dir / "large.vkp").native());
  // Being too large does not count as a failed load: read() is still true, and the refusal is
  // found among the file's diagnostics. A caller that tests read() alone would take the file for a
  // usable one.
  ASSERT_TRUE(large.read());
  ASSERT_EQ(large.file.diagnostics.size(), 1u);
  EXPECT_EQ(large.file.diagnostics[0].kind, VkpDiagnostic::Kind::TooLarge);
  EXPECT_EQ(vkpReason(large.file.diagnostics[0]),
            "the file has 67112960 bytes; a patch file may have at most 64 MiB (67108864 bytes)");
#ifndef _WIN32
  // A stream is read one byte past the bound and no further: its size is
  // not known, only that it is past the bound.
  const VkpLoad endless = loadVkpFile("/dev/zero");
  ASSERT_TRUE(endless.read());
  ASSERT_EQ(endless.file.diagnostics.size(), 1u);
  // The number is 67108865, one past the bound. For that value the message says "more than" and
  // gives no exact size, unlike the sparse file above, whose size is known.
  EXPECT_EQ(endless.file.diagnostics[0].number, kMaxPatchFileBytes + 1);
  EXPECT_EQ(vkpReason(endless.file.diagnostics[0]),
            "the file has more than 64 MiB (67108864 bytes), the most a patch file may have");
#endif
}

// Every prefix of the sample reads without a crash and soundly: its writes
// are the whole file's, but for the last, which the cut may shorten;
// every diagnostic lies within the prefix; and a prefix cut at the end of a
// line that does not go on reads exactly the whole file's writes up to it,
// with no error but that it has no record.
TEST(VkpReader, EveryPrefixOfAFileReadsSoundly) {
  const std::string sample = testing_support::vkpDialectSample();
  const VkpFile whole = readVkp(sample);
  // The bounds take in both ends: the empty prefix, and the full sample, which has to agree with
  // itself.
  for (std::size_t n = 0; n <= sample.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
    const std::string_view prefix(sample.data(), n);
    const VkpFile read = readVkp(prefix);
    // Counts one more than the line ends, since a diagnostic may lie on the line after the last of
    // them. A CR at the very end of the prefix counts by itself, because the cut may have removed
    // its LF; testing for the end first also avoids indexing past it.
    std::uint32_t lines = 1;  // line ends, CR LF as one, and 1
    for (std::size_t i = 0; i < n; ++i) {
      if (prefix[i] == '\n' || (prefix[i] == '\r' && (i + 1 == n || prefix[i + 1] != '\n'))) ++lines;
    }
    // Fatal, because the loop below uses the same index for both lists of writes.
    ASSERT_LE(read.writes.size(), whole.writes.size());
    for (std::size_t w = 0; w < read.writes.size(); ++w) {
      const VkpWrite& mine = read.writes[w];
      const VkpWrite& full = whole.writes[w];
      // Line and address are compared for the last write too: a cut inside the address leaves no
      // colon and so no write, which means that any write has its address complete.
      EXPECT_EQ(mine.line, full.line);
      EXPECT_EQ(mine.address, full.address);
      // These bounds come before any use of the byte ranges, which would otherwise reach outside
      // the store.
      ASSERT_LE(mine.oldEnd, read.bytes.size());
      ASSERT_LE(mine.newEnd, read.bytes.size());
      EXPECT_FALSE(read.newBytes(mine).empty());
      // The last write may have lost data, and even the meaning of a field can change. "A0001230:
      // FFFFFFFF 00B51C46" cut after its first field reads as new data FFFFFFFF with the old data
      // unknown, so neither side can be compared with the full file.
      if (w + 1 == read.writes.size()) continue;
      EXPECT_EQ(std::vector(read.oldBytes(mine).begin(), read.oldBytes(mine).end()),
                std::vector(whole.oldBytes(full).begin(), whole.oldBytes(full).end()));
      EXPECT_EQ(std::vector(read.newBytes(mine).begin(), read.newBytes(mine).end()),
                std::vector(whole.newBytes(full).begin(), whole.newBytes(full).end()));
    }
    for (const VkpDiagnostic& d : read.diagnostics) {
      EXPECT_LE(d.line, lines);
      EXPECT_TRUE(d.line == 0 || d.column >= 1u);
    }
    // A backslash before the line end carries the field on to the next line, so a cut there is
    // still inside a record. The length test comes first because back() is undefined on an empty
    // prefix.
    const bool atLineEnd = n != 0 && prefix.back() == '\n' && !prefix.ends_with("\\\r\n") && !prefix.ends_with("\\\n");
    if (!atLineEnd) continue;
    std::size_t complete = 0;
    // Line numbers start at 1, so 0 makes the count below come to nothing when the prefix gave no
    // writes. Otherwise it takes in the full file's writes up to the line of the prefix's last
    // one.
    const std::uint32_t lastLine = read.writes.empty() ? 0 : read.writes.back().line;
    while (complete < whole.writes.size() && whole.writes[complete].line <= lastLine) ++complete;
    EXPECT_EQ(read.writes.size(), complete);
    EXPECT_EQ(std::vector(read.writes.begin(), read.writes.end()),
              std::vector(whole.writes.begin(), whole.writes.begin() + static_cast<std::ptrdiff_t>(complete)));
    for (const VkpDiagnostic& d : read.diagnostics) {
      // NoRecord arises when the cut comes before the first record, and UnfinishedComment when it
      // falls between the lines of a block comment. No other diagnostic is accepted at a line end.
      EXPECT_TRUE(d.kind == VkpDiagnostic::Kind::NoRecord || d.kind == VkpDiagnostic::Kind::UnfinishedComment) << vkpDiagnosticText(d);
    }
  }
}

// Hostile files: sizes and counts the file can back cost time and memory
// in proportion, never more.
TEST(VkpReader, AMillionRecordsAtOneAddress) {
  std::string file;
  constexpr std::size_t kRecords = 1'000'000;
  // One record is 17 bytes with its CR LF, so the text comes to 17,000,000 bytes, well under the
  // size bound.
  file.reserve(kRecords * 17);
  for (std::size_t i = 0; i < kRecords; ++i) file += "A0000000: 00 01\r\n";
  const VkpFile read = readVkp(file);
  // Repeating an address must not merge or drop anything: there is one write per record.
  ASSERT_EQ(read.writes.size(), kRecords);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_EQ(read.writes.back().line, kRecords);
  EXPECT_EQ(read.writes.back().address, 0xA0000000u);
  // One old and one new byte for each record, and nothing else in the store.
  EXPECT_EQ(read.bytes.size(), 2 * kRecords);
}

TEST(VkpReader, LongLinesReadWhole) {
  // 16 MiB of new data on one line.
  std::string file = "10: ";
  // 32 Mi digits make 16 Mi bytes. The text is about 32 MiB long, half the size bound, so the
  // length of the line is what gets tested.
  file.append(std::size_t{32} << 20, 'A');
  file += " ; end";
  const VkpFile read = readVkp(file);
  ASSERT_EQ(read.writes.size(), 1u);
  EXPECT_EQ(read.newBytes(read.writes[0]).size(), std::size_t{16} << 20);
  EXPECT_EQ(read.newBytes(read.writes[0]).back(), 0xAA);

  // A line of 100 MB is past the bound: refused whole, nothing read.
  std::string huge = "10: ";
  // With the four characters in front the text has 100,000,004 bytes, against a bound of
  // 67,108,864.
  huge.append(100'000'000, '0');
  const VkpFile refused = readVkp(huge);
  EXPECT_TRUE(refused.writes.empty());
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_EQ(refused.diagnostics[0].kind, VkpDiagnostic::Kind::TooLarge);
  // Text already in memory has a known length, so the diagnostic gives the exact size and not just
  // the bound plus one.
  EXPECT_EQ(refused.diagnostics[0].number, huge.size());
  // The bound itself is still allowed: exactly 64 MiB of blanks is read through and reported as
  // empty, not as too large.
  EXPECT_EQ(readVkp(std::string(kMaxPatchFileBytes, ' ')).diagnostics.at(0).kind, VkpDiagnostic::Kind::EmptyFile);
}

TEST(VkpReader, AnUnfinishedCommentEndsTheFileOnce) {
  std::string file = "10: 01\n/*";
  for (int i = 0; i < 100'000; ++i) file += " /* nested? no: still one comment * / \r\n";
  const VkpFile read = readVkp(file);
  EXPECT_EQ(read.writes.size(), 1u);
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].kind, VkpDiagnostic::Kind::UnfinishedComment);
  EXPECT_EQ(read.diagnostics[0].line, 2u);
}

TEST(VkpReader, AnErrorOnEveryLineKeepsABoundedNumberOfDiagnostics) {
  std::string file;
  // Each round adds a bad line and a good one, so errors fall on the odd lines and records on the
  // even ones.
  for (int i = 0; i < 100'000; ++i) file += "X\n10: 01\n";
  const VkpFile read = readVkp(file);
  // Reaching the limit on diagnostics must not stop the reading: the records after it still give
  // their writes.
  EXPECT_EQ(read.writes.size(), 100'000u);
  EXPECT_EQ(read.diagnostics.size(), kMaxVkpDiagnostics);
  // Diagnostics past the limit are dropped but counted, so kept and left out add up to 100,000.
  EXPECT_EQ(read.diagnosticsLeftOut, 100'000 - kMaxVkpDiagnostics);
  EXPECT_EQ(read.diagnostics.back().line, 2 * kMaxVkpDiagnostics - 1);
}

TEST(VkpReader, OffsetsThatPushAddressesPastThirtyTwoBits) {
  // Offsets replace each other, never add up; each record is checked.
  // Each is checked, and wraps to 32 bits with a warning.
  const VkpFile read = readVkp("+FFFFFFFF\n+FFFFFFFF\n0: 01\n1: 02\n-FFFFFFFF\nFFFFFFFF: 03\n0xFFFFFFFE: 04\n");
  EXPECT_EQ(writesOf(read), "3: FFFFFFFF - 01\n4: 0 - 02\n6: 0 - 03\n7: FFFFFFFF - 04\n");
  ASSERT_EQ(read.diagnostics.size(), 2u);
  EXPECT_EQ(read.diagnostics[0].kind, VkpDiagnostic::Kind::AddressOutOfRange);
  EXPECT_EQ(read.diagnostics[0].line, 4u);
  EXPECT_EQ(read.diagnostics[0].offset, 0xFFFFFFFF);
  EXPECT_EQ(read.diagnostics[1].line, 7u);
  // The offset keeps its sign and full size, which 32 bits could not hold for both directions.
  EXPECT_EQ(read.diagnostics[1].offset, -0xFFFFFFFFll);
  // Wrapping is a warning, so a file with nothing worse does not count as having an error.
  EXPECT_FALSE(read.hasError());
}

}  // namespace
