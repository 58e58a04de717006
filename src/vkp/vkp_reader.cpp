// The patch file reader: one pass over the bytes, each byte looked at a
// bounded number of times. Three layers, as a hand-written lexer hands
// tokens to its parser:
// - the characters (Text): the position and its text line; the one place
//   where a backslash that ends a text line joins the next (join()), and
//   the one place a placeholder is recognised (placeholderAt());
// - the data tokens (Token, Text::token()): what starts at the position in
//   a data field once lines are joined; an item token's scanner
//   (Reader::readItem and those it calls) puts its bytes into the pool;
// - the grammar (Reader): text lines, records and their fields, address
//   offsets, pragmas and directives.
// Diagnostics go through Diagnostics: past kMaxVkpDiagnostics only
// counted, so a bad line there costs no allocation.
//
// Decisions where the dialect leaves a detail open (docs/patch-files.md,
// "Reading patch files", gives them to users), and where it is strict:
// - A UTF-8 byte order mark at the start is skipped (editors write one).
// - Blanks are spaces and tabs. A "/* ... */" comment counts as a blank,
//   also between fields and across text lines, but not right after a data
//   item or comma (an error there); an unfinished one is a warning and ends
//   the file. A "*/" outside a comment, where a blank may stand, is ignored
//   with a warning.
// - "#pragma" as the first thing on a text line starts a pragma, and a
//   blank must follow it: "#pragma_enable" is an error, not a comment.
//   "#  pragma", "#include" or "# Pragma" are comments, and so is a "#"
//   after a record. A "#pragma" line names one of the five pragmas, or it
//   is an error.
// - ";pAtChFiLe=" is a directive only as the first thing on a text line,
//   its keyword in any case; the name runs to the end of the text line,
//   without the blanks that end it. Other ";" lines are comments.
// - No blank may stand before the colon of a record, nor before a comma.
//   A comma that a blank follows ends its field ("01, 02" is old data 01
//   and new data 02), ignored with a warning, as at the end of a line.
// - Addresses and address offsets may have leading zeros; what counts is
//   that the value fits in 32 bits. The prefix is "0x", never "0X". A
//   record's address plus the offset that lies outside 0..FFFFFFFF wraps
//   to 32 bits, with a warning; its bytes may run past FFFFFFFF and wrap
//   to 0, as a patch line of brenvik's own does.
// - "0x" numbers: the digits as written give the width, leading zeros
//   included (0x0 is one byte 00, 0x0000 two, 0x00000001 four), and at
//   most 8 digits are allowed, so 0x000000001 is an error, not 01 00 00 00.
//   "0x" with no digit is an error. The same for 0n (32 digits) and 0i.
// - A number ends at a character that is neither letter nor digit; one
//   that is (0x12G, 0n102) is an error, so numbers join other items only
//   through a comma or a string. A "0x", "0n" or "0i" right after hex
//   digits is an error: hex bytes join a number only through a comma or a
//   string.
// - Decimal 0i numbers: signed ones have the same widths as unsigned ones,
//   and range symmetrically over -(2^(8w-1)-1) .. 2^(8w-1)-1.
// - Strings: "\xHH" takes exactly two hex digits and "\uHHHH" four; octal
//   takes one to three digits. A string may hold any byte but a line end;
//   a backslash that ends a text line continues it.
// - '...' strings: each byte is a Windows-1251 character (0x98, which that
//   code page leaves undefined, is U+FFFD); "\xHH" and octal give the code
//   units 0x00..0xFF, "\uHHHH" any code unit; the other escapes as in
//   "...". A '"' in one must be escaped. The result is UTF-16LE, two bytes
//   a unit.
// - A backslash that ends a text line inside a data field joins the next
//   text line to it, as if both were one (blanks on the next line separate
//   fields as any blank does). Outside data it is a plain character.
// - A placeholder in the old data, where a hex byte pair belongs, is one
//   unknown byte (0x00 in the pool, listed in VkpFile::unknownOld), with a
//   warning; in the new data, the address or a number it is an error.
// - Old data longer than new data is kept whole, with a warning; shorter
//   is an error.
// - After an error, the rest of its text line is skipped: one error a
//   text line at most. Warnings do not stop a line.
// - EmptyFile and NoRecord are warnings: such a file is valid and asks for
//   nothing. NoRecord is told when a file has no write and no error: then
//   nothing else would explain why it asks for nothing.
#include "vkp/vkp_reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "text/hex.h"

namespace brenvik {
namespace {

using Kind = VkpDiagnostic::Kind;

// Pool positions are 32-bit: every byte of the pool is backed by at most
// four bytes it came from ('a' gives two bytes, and old_equal_ff two more).
static_assert(kMaxPatchFileBytes * 4 < (std::uint64_t{1} << 32));

// Windows-1251, 0x80..0xFF, as Unicode code units.
constexpr std::array<std::uint16_t, 128> kWindows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415,
    0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431,
    0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F};

std::uint16_t fromWindows1251(std::uint8_t byte) { return byte < 0x80 ? byte : kWindows1251[byte - 0x80u]; }

constexpr std::array<std::string_view, kVkpPragmaCount> kPragmaNames = {
    "old_equal_ff", "warn_no_old_on_apply", "warn_if_new_exist_on_apply", "warn_if_old_exist_on_undo", "undo"};

bool isLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }
bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }
bool isDecimal(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(std::uint8_t c) { return isLetter(c) || isDecimal(c) || c == '_'; }
char lower(std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool isHex(std::uint8_t c) { return isHexDigit(c); }

// A 0i number of `digits` digits: its width in bytes, or 0 when no width
// has that many digits.
unsigned decimalWidth(std::size_t digits) {
  if (digits >= 1 && digits <= 3) return 1;
  // The digits of 2^(8w) - 1, for w = 2..8.
  constexpr std::size_t kExact[] = {5, 8, 10, 13, 15, 17, 20};
  for (unsigned w = 0; w < std::size(kExact); ++w) {
    if (digits == kExact[w]) return w + 2;
  }
  return 0;
}

// The digit count a width needs, for the first width above `digits`
// digits (20 past the widest).
std::uint64_t nextDecimalCount(std::size_t digits) {
  constexpr std::uint64_t kExact[] = {5, 8, 10, 13, 15, 17, 20};
  for (const std::uint64_t count : kExact) {
    if (count > digits) return count;
  }
  return 20;
}

// A place in the file, as a diagnostic gives it.
struct Where {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::size_t pos = 0;
};

// ------------------------------------------------------------- data tokens

// What starts at a position in a data field, once text lines are joined:
// the tokens the grammar of records reads. An item is read by its scanner
// (Reader::readItem), which gives its bytes.
enum class Token : std::uint8_t {
  LineEnd,          // the end of the text line or of the file
  Blank,            // a space or a tab
  BlockComment,     // "/*"
  StrayCommentEnd,  // "*/"
  Semicolon,        // ";": a comment to the end of the text line
  LineComment,      // "#" or "//": the same
  Comma,
  Item,       // '"', '\'', a hex digit or a placeholder
  Backslash,  // one that does not end its text line
  Other,      // a character that starts none of these
};

// ------------------------------------------------------------- characters

// The file's characters, a position among them and the text line it is on.
// Here, and only here, a backslash that ends a text line joins the next one
// to it (join()); and here a placeholder is recognised (placeholderAt()).
struct Text {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  std::uint32_t line = 1;
  std::size_t lineStart = 0;

  bool atEnd() const { return pos >= size; }
  std::uint8_t at(std::size_t where) const { return where < size ? data[where] : 0; }
  std::uint8_t peek() const { return at(pos); }
  bool startsWith(std::size_t where, std::string_view text) const {
    if (size - std::min(where, size) < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (data[where + i] != static_cast<std::uint8_t>(text[i])) return false;
    }
    return true;
  }
  Where here() const { return {line, static_cast<std::uint32_t>(pos - lineStart + 1), pos}; }

  // At a line end (CR LF, LF or CR): steps over it.
  void skipLineEnd() {
    if (data[pos] == '\r' && at(pos + 1) == '\n') ++pos;
    ++pos;
    ++line;
    lineStart = pos;
  }
  void skipToLineEnd() {
    while (pos < size && !isLineEnd(data[pos])) ++pos;
  }
  void skipSpaces() {
    while (pos < size && isBlank(data[pos])) ++pos;
  }
  std::size_t fieldEndFrom(std::size_t where) const {
    while (where < size && !isLineEnd(data[where]) && !isBlank(data[where])) ++where;
    return where;
  }
  std::size_t lineEndFrom(std::size_t where) const {
    while (where < size && !isLineEnd(data[where])) ++where;
    return where;
  }

  bool atBlockComment() const { return peek() == '/' && at(pos + 1) == '*'; }
  // A "*/" outside a comment (inside one, skipBlockComment takes it).
  bool atStrayCommentEnd() const { return peek() == '*' && at(pos + 1) == '/'; }
  // A comment that runs to the end of the text line.
  bool atLineComment() const {
    const std::uint8_t c = peek();
    return c == ';' || c == '#' || (c == '/' && at(pos + 1) == '/');
  }

  // In data: steps over every backslash that ends a text line here, and
  // its line end, so that the next text line goes on at the position. (A
  // string's escape of the line end is the string's own.)
  void join() {
    while (peek() == '\\' && pos + 1 < size && isLineEnd(data[pos + 1])) {
      ++pos;
      skipLineEnd();
    }
  }

  // Whether a placeholder (XX, YY, ZZ, HH, NN, MS, ML, ??, either case)
  // starts at `where`. Its two characters stand side by side: a joined text
  // line does not make one.
  bool placeholderAt(std::size_t where) const {
    if (where + 1 >= size) return false;
    const char a = lower(data[where]), b = lower(data[where + 1]);
    if (a == b) return a == 'x' || a == 'y' || a == 'z' || a == 'h' || a == 'n' || a == '?';
    return a == 'm' && (b == 's' || b == 'l');
  }

  // Joins text lines at the position, then tells the data token that
  // starts there.
  Token token() {
    join();
    if (atEnd()) return Token::LineEnd;
    const std::uint8_t c = data[pos];
    if (isHex(c)) return Token::Item;
    const std::uint8_t after = at(pos + 1);
    switch (c) {
      case '\r': case '\n': return Token::LineEnd;
      case ' ': case '\t': return Token::Blank;
      case ';': return Token::Semicolon;
      case '#': return Token::LineComment;
      case ',': return Token::Comma;
      case '\\': return Token::Backslash;
      case '"': case '\'': return Token::Item;
      case '/':
        if (after == '*') return Token::BlockComment;
        if (after == '/') return Token::LineComment;
        return Token::Other;
      case '*':
        return after == '/' ? Token::StrayCommentEnd : Token::Other;
      default:
        return placeholderAt(pos) ? Token::Item : Token::Other;
    }
  }
};

// ------------------------------------------------------------ diagnostics

// Where diagnostics go: the first kMaxVkpDiagnostics into the file read,
// the rest only counted, at no cost but the count.
class Diagnostics {
 public:
  Diagnostics(const Text& text, VkpFile& out) : text_(text), out_(out) {}

  // The diagnostic to fill in, or none past kMaxVkpDiagnostics.
  VkpDiagnostic* add(Kind kind, const Where& where) {
    if (out_.diagnostics.size() >= kMaxVkpDiagnostics) {
      ++out_.diagnosticsLeftOut;
      return nullptr;
    }
    VkpDiagnostic& d = out_.diagnostics.emplace_back();
    d.kind = kind;
    d.line = where.line;
    d.column = where.column;
    return &d;
  }
  // A diagnostic at `where`, quoting the file from there to `to` (at most
  // kMaxQuotedBytes of it).
  VkpDiagnostic* quoting(Kind kind, const Where& where, std::size_t to) {
    VkpDiagnostic* d = add(kind, where);
    if (d != nullptr) {
      const std::size_t end = std::max(where.pos, std::min(to, text_.size));
      const std::size_t length = end - where.pos;
      d->text.assign(reinterpret_cast<const char*>(text_.data + where.pos), std::min(length, kMaxQuotedBytes));
      d->textCut = length > kMaxQuotedBytes;
    }
    return d;
  }
  // An error at `where`, quoting the file from there to `to`.
  bool fail(Kind kind, const Where& where, std::size_t to, std::uint64_t number = 0, std::uint64_t limit = 0) {
    if (VkpDiagnostic* d = quoting(kind, where, to)) {
      d->number = number;
      d->limit = limit;
    }
    return false;
  }
  // An error at `where` quoting the character there (none at the end).
  bool failAt(Kind kind, const Where& where) {
    return fail(kind, where, where.pos < text_.size ? where.pos + 1 : where.pos);
  }
  // A diagnostic about the whole file.
  void refuse(Kind kind, std::uint64_t number, std::uint64_t limit) {
    if (VkpDiagnostic* d = add(kind, {})) {
      d->number = number;
      d->limit = limit;
    }
  }

 private:
  const Text& text_;
  VkpFile& out_;
};

// A run of digits as scanned: how many, how many after the leading zeros,
// and their value (`overflow` when it does not fit 64 bits).
struct Digits {
  std::size_t count = 0;
  std::size_t significant = 0;
  std::uint64_t value = 0;
  bool overflow = false;
};

// ------------------------------------------------------------- the grammar

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> file) : diagnostics_(text_, out_) {
    text_.data = file.data();
    text_.size = file.size();
  }

  VkpFile read() {
    if (text_.size > kMaxPatchFileBytes) {
      diagnostics_.refuse(Kind::TooLarge, text_.size, kMaxPatchFileBytes);
      return std::move(out_);
    }
    if (text_.startsWith(0, "\xEF\xBB\xBF")) text_.pos = text_.lineStart = 3;
    const std::size_t start = text_.pos;
    if (text_.startsWith(start, std::string_view("\xFF\xFE\0\0", 4)) ||
        text_.startsWith(start, std::string_view("\0\0\xFE\xFF", 4))) {
      diagnostics_.refuse(Kind::Utf32Text, 0, 0);
      return std::move(out_);
    }
    if (text_.startsWith(start, "\xFF\xFE") || text_.startsWith(start, "\xFE\xFF")) {
      diagnostics_.refuse(Kind::Utf16Text, 0, 0);
      return std::move(out_);
    }
    if (text_.startsWith(start, "{\\rtf")) {
      diagnostics_.refuse(Kind::RtfDocument, 0, 0);
      return std::move(out_);
    }
    if (std::all_of(text_.data + start, text_.data + text_.size,
                    [](std::uint8_t c) { return isBlank(c) || isLineEnd(c); })) {
      diagnostics_.refuse(Kind::EmptyFile, 0, 0);
      return std::move(out_);
    }
    while (!text_.atEnd()) readLine();
    out_.pragmas = pragmas_;
    if (out_.writes.empty() && !out_.hasError()) diagnostics_.refuse(Kind::NoRecord, 0, 0);
    return std::move(out_);
  }

 private:
  Where here() const { return text_.here(); }
  bool fail(Kind kind, const Where& where, std::size_t to, std::uint64_t number = 0, std::uint64_t limit = 0) {
    return diagnostics_.fail(kind, where, to, number, limit);
  }
  bool failHere(Kind kind) { return diagnostics_.failAt(kind, here()); }
  // Where digits end, or should start: a placeholder there is the error
  // Placeholder (the patch must be edited first), whatever else is wrong.
  bool placeholderFails() {
    if (!text_.placeholderAt(text_.pos)) return false;
    fail(Kind::Placeholder, here(), text_.pos + 2);
    return true;
  }
  // At a character that ends no item and starts none: a placeholder, or
  // `kind`.
  bool failUnexpected(Kind kind) { return !placeholderFails() && failHere(kind); }

  // At "/*": steps past the "*/" that ends it, over any line ends; at the
  // end of the file without one, a warning.
  void skipBlockComment() {
    const Where start = here();
    text_.pos += 2;
    while (!text_.atEnd()) {
      if (text_.data[text_.pos] == '*' && text_.at(text_.pos + 1) == '/') {
        text_.pos += 2;
        return;
      }
      if (isLineEnd(text_.data[text_.pos])) {
        text_.skipLineEnd();
      } else {
        ++text_.pos;
      }
    }
    diagnostics_.add(Kind::UnfinishedComment, start);
  }
  void skipStrayCommentEnd() {
    diagnostics_.quoting(Kind::StrayCommentEnd, here(), text_.pos + 2);
    text_.pos += 2;
  }

  // Blanks, block comments and stray comment ends (each a warning).
  void skipBlanks() {
    for (;;) {
      text_.skipSpaces();
      if (text_.atBlockComment()) {
        skipBlockComment();
      } else if (text_.atStrayCommentEnd()) {
        skipStrayCommentEnd();
      } else {
        return;
      }
    }
  }
  // In data: the same tokens, text lines joined; the next other one.
  Token skipDataBlanks() {
    for (;;) {
      const Token token = text_.token();
      if (token == Token::Blank) {
        text_.skipSpaces();
      } else if (token == Token::BlockComment) {
        skipBlockComment();
      } else if (token == Token::StrayCommentEnd) {
        skipStrayCommentEnd();
      } else {
        return token;
      }
    }
  }

  // Digits of `kBase` from the position on; in data, text lines joined
  // between them.
  template <unsigned kBase, bool kInData>
  Digits scanDigits() {
    Digits digits;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t most = kMax / kBase, mostDigit = kMax % kBase;
    for (;;) {
      if (kInData) text_.join();
      if (text_.atEnd()) break;
      const int digit = hexValue(text_.peek());
      if (digit < 0 || static_cast<unsigned>(digit) >= kBase) break;
      const auto d = static_cast<unsigned>(digit);
      if (digits.value > most || (digits.value == most && d > mostDigit)) digits.overflow = true;
      digits.value = digits.value * kBase + d;
      if (digits.significant != 0 || d != 0) ++digits.significant;
      ++digits.count;
      ++text_.pos;
    }
    return digits;
  }
  // After the digits of a number that began at `start`: a placeholder
  // there, or no digit, is an error.
  bool digitsEnd(const Digits& digits, const Where& start) {
    if (placeholderFails()) return false;
    if (digits.count == 0) return fail(Kind::NoDigits, start, text_.pos);
    return true;
  }

  // ------------------------------------------------------------- text lines

  void readLine() {
    skipBlanks();
    if (text_.atEnd()) return;
    bool read = true;
    const std::uint8_t c = text_.peek();
    if (isLineEnd(c)) {
      // an empty text line
    } else if (c == ';' && lineStartsDirective()) {
      read = readDirective();
    } else if (c == '#') {
      read = readHash();
    } else if (text_.atLineComment()) {
      text_.skipToLineEnd();
    } else if (c == '+' || c == '-') {
      read = readOffset();
    } else if (isHex(c)) {
      read = readRecord();
    } else {
      read = failUnexpected(Kind::NotARecord);
    }
    if (!read) text_.skipToLineEnd();
    if (!text_.atEnd()) text_.skipLineEnd();
  }

  // After what a text line holds: blanks, block comments and a comment to
  // its end. Leaves the position at the line end (or the file's end).
  bool finishLine() {
    skipBlanks();
    if (text_.atEnd() || isLineEnd(text_.peek())) return true;
    if (text_.atLineComment()) {
      text_.skipToLineEnd();
      return true;
    }
    return fail(Kind::TrailingText, here(), text_.lineEndFrom(text_.pos));
  }

  bool lineStartsDirective() const {
    constexpr std::string_view kKeyword = "patchfile=";
    if (text_.size - text_.pos <= kKeyword.size()) return false;
    for (std::size_t i = 0; i < kKeyword.size(); ++i) {
      if (lower(text_.data[text_.pos + 1 + i]) != kKeyword[i]) return false;
    }
    return true;
  }

  bool readDirective() {
    const Where start = here();
    text_.pos += 1 + std::string_view("patchfile=").size();
    const std::size_t nameStart = text_.pos;
    text_.skipToLineEnd();
    std::size_t nameEnd = text_.pos;
    while (nameEnd > nameStart && isBlank(text_.data[nameEnd - 1])) --nameEnd;
    if (nameEnd == nameStart) return fail(Kind::EmptyPatchFileName, start, text_.pos);
    out_.directives.push_back({start.line, std::string(reinterpret_cast<const char*>(text_.data + nameStart),
                                                       nameEnd - nameStart)});
    directive_ = static_cast<std::uint32_t>(out_.directives.size());
    return true;
  }

  // A word of letters, digits and underscores from the position on.
  std::string_view word() {
    const std::size_t start = text_.pos;
    while (!text_.atEnd() && isWordChar(text_.data[text_.pos])) ++text_.pos;
    return {reinterpret_cast<const char*>(text_.data + start), text_.pos - start};
  }

  // At "#": a pragma ("#pragma" and a blank), or a comment.
  bool readHash() {
    constexpr std::string_view kPragma = "#pragma";
    if (!text_.startsWith(text_.pos, kPragma)) {
      text_.skipToLineEnd();
      return true;
    }
    const Where hash = here();
    text_.pos += kPragma.size();
    if (!text_.atEnd() && !isBlank(text_.peek()) && !isLineEnd(text_.peek())) {
      return fail(Kind::PragmaWithoutBlank, hash, text_.fieldEndFrom(text_.pos));
    }
    text_.skipSpaces();
    const Where switchAt = here();
    const std::string_view onOff = word();
    if (onOff != "enable" && onOff != "disable") return fail(Kind::UnknownPragma, switchAt, text_.pos);
    text_.skipSpaces();
    const Where nameAt = here();
    const std::string_view name = word();
    const auto known = std::find(kPragmaNames.begin(), kPragmaNames.end(), name);
    if (name.empty() || known == kPragmaNames.end()) {
      return fail(Kind::UnknownPragmaName, nameAt, name.empty() ? text_.lineEndFrom(text_.pos) : text_.pos);
    }
    if (!finishLine()) return false;
    const auto pragma = static_cast<VkpPragma>(known - kPragmaNames.begin());
    pragmas_.set(pragma, onOff == "enable");
    out_.pragmaLines.push_back({switchAt.line, pragma, onOff == "enable"});
    return true;
  }

  // A hex value of at most 32 bits: "0x" optional, leading zeros allowed.
  // Leaves the position after its digits.
  bool readHexValue(std::uint32_t& value, Kind tooLong) {
    const Where start = here();
    if (text_.peek() == '0' && text_.at(text_.pos + 1) == 'X') {
      return fail(Kind::UpperCaseHexPrefix, start, text_.pos + 2);
    }
    if (text_.peek() == '0' && text_.at(text_.pos + 1) == 'x') text_.pos += 2;
    const Digits digits = scanDigits<16, false>();
    if (!digitsEnd(digits, start)) return false;
    if (digits.significant > 8) return fail(tooLong, start, text_.pos, digits.significant, 8);
    value = static_cast<std::uint32_t>(digits.value);
    return true;
  }

  // At "+" or "-": an address offset line.
  bool readOffset() {
    const bool minus = text_.peek() == '-';
    ++text_.pos;
    std::uint32_t value = 0;
    if (!readHexValue(value, Kind::OffsetTooLong)) return false;
    if (!finishLine()) return false;
    offset_ = minus ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
  }

  // ---------------------------------------------------------------- records

  bool readRecord() {
    const Where start = here();
    const std::size_t poolStart = out_.bytes.size();
    const std::size_t unknownStart = out_.unknownOld.size();
    const bool read = readRecordFrom(start);
    if (!read) {
      out_.bytes.resize(poolStart);
      out_.unknownOld.resize(unknownStart);
    }
    return read;
  }

  bool readRecordFrom(const Where& start) {
    std::uint32_t written = 0;
    if (!readHexValue(written, Kind::AddressTooLong)) return false;
    if (isBlank(text_.peek()) || text_.atBlockComment()) {
      const Where blank = here();
      skipBlanks();
      if (text_.peek() == ':') return fail(Kind::BlankBeforeColon, blank, text_.pos + 1);
    }
    if (text_.peek() != ':') return diagnostics_.failAt(Kind::ExpectedColon, here());
    ++text_.pos;

    // One or two data fields, each [begin, end) of the pool. Placeholders
    // may stand in the first, which is old data when a second follows.
    std::uint32_t begin[2] = {}, end[2] = {};
    int fields = 0;
    const std::size_t unknownStart = recordUnknownStart_ = out_.unknownOld.size();
    for (;;) {
      const Token token = skipDataBlanks();
      if (token == Token::LineEnd || token == Token::Semicolon || token == Token::LineComment) break;
      if (fields == 2) return fail(Kind::TooManyFields, here(), text_.fieldEndFrom(text_.pos));
      const Where fieldAt = here();
      begin[fields] = poolSize();
      placeholdersAllowed_ = fields == 0;
      const bool read = readField();
      placeholdersAllowed_ = false;
      if (!read) return false;
      end[fields] = poolSize();
      if (begin[fields] == end[fields]) return fail(Kind::EmptyField, fieldAt, text_.pos);
      ++fields;
    }
    if (fields == 0) return fail(Kind::NoData, here(), text_.pos);
    const std::size_t unknown = out_.unknownOld.size() - unknownStart;
    // The only field is the new data: no placeholder there.
    if (fields == 1 && unknown != 0) return fail(Kind::Placeholder, firstPlaceholder_, firstPlaceholder_.pos + 2);
    text_.skipToLineEnd();  // a comment, if any

    // An address past 32 bits wraps, as the offset's arithmetic does.
    const std::int64_t address = static_cast<std::int64_t>(written) + offset_;
    VkpWrite write;
    write.line = start.line;
    write.address = static_cast<std::uint32_t>(address);
    write.pragmas = pragmas_;
    write.directive = directive_;
    write.newBegin = begin[fields - 1];
    write.newEnd = end[fields - 1];
    const std::uint32_t newLength = write.newEnd - write.newBegin;
    if (fields == 2) {
      write.old = VkpOld::Given;
      write.oldBegin = begin[0];
      write.oldEnd = end[0];
      if (write.oldEnd - write.oldBegin < newLength) {
        return fail(Kind::OldShorterThanNew, start, start.pos, write.oldEnd - write.oldBegin, newLength);
      }
    } else if (pragmas_.enabled(VkpPragma::OldEqualFf)) {
      write.old = VkpOld::AssumedFf;
      write.oldBegin = poolSize();
      out_.bytes.insert(out_.bytes.end(), newLength, 0xFF);
      write.oldEnd = poolSize();
    } else {
      write.oldBegin = write.oldEnd = write.newBegin;
    }
    out_.writes.push_back(write);

    // What the write stands on, told after it is sure to be made.
    if (address < 0 || address > 0xFFFFFFFF) {
      if (VkpDiagnostic* d = diagnostics_.add(Kind::AddressOutOfRange, start)) {
        d->number = written;
        d->offset = offset_;
      }
    }
    if (write.old == VkpOld::Given && write.oldEnd - write.oldBegin > newLength) {
      if (VkpDiagnostic* d = diagnostics_.add(Kind::OldLongerThanNew, start)) {
        d->number = write.oldEnd - write.oldBegin;
        d->limit = newLength;
      }
    }
    if (unknown != 0) {
      if (VkpDiagnostic* d =
              diagnostics_.quoting(Kind::PlaceholderInOld, firstPlaceholder_, firstPlaceholder_.pos + 2)) {
        d->number = unknown;
      }
    }
    return true;
  }

  std::uint32_t poolSize() const { return static_cast<std::uint32_t>(out_.bytes.size()); }
  void emit(std::uint8_t byte) { out_.bytes.push_back(byte); }
  void emitLittleEndian(std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) emit(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // Data items, joined directly or by commas, up to a blank, a comment or
  // the end of the text line. A blank before a comma, or a ";" or "/*"
  // comment right after an item or comma, is an error; a comma that a
  // blank or the end of the line follows ends the field, ignored with a
  // warning.
  bool readField() {
    std::optional<Where> comma;  // right before the position, if any
    for (;;) {
      switch (text_.token()) {
        case Token::Item:
          if (!readItem()) return false;
          comma.reset();
          if (text_.token() == Token::Comma) {
            comma = here();
            ++text_.pos;
          }
          continue;
        case Token::BlockComment:
          fail(Kind::CommentInData, here(), commentEndFrom(text_.pos));
          skipBlockComment();  // so that its lines are not read as records
          return false;
        case Token::Semicolon:
          return fail(Kind::CommentInData, here(), commentEndFrom(text_.pos));
        case Token::Blank:
          if (!comma) {
            std::size_t next = text_.pos;
            while (next < text_.size && isBlank(text_.data[next])) ++next;
            if (text_.at(next) == ',') return fail(Kind::BlankBeforeComma, here(), next + 1);
          }
          [[fallthrough]];
        case Token::LineEnd:
        case Token::LineComment:
        case Token::StrayCommentEnd:
          if (comma) diagnostics_.quoting(Kind::TrailingComma, *comma, comma->pos + 1);
          return true;
        case Token::Backslash:
          return failHere(Kind::StrayBackslash);
        case Token::Comma:
        case Token::Other:
          return failUnexpected(Kind::UnexpectedInData);
      }
    }
  }

  // Where a comment right after data ends, to quote it: a "/*" one at its
  // "*/" or the end of the text line, a ";" one at the end of the line.
  std::size_t commentEndFrom(std::size_t pos) const {
    const std::size_t lineEnd = text_.lineEndFrom(pos);
    if (text_.data[pos] == '/') {
      for (std::size_t i = pos + 2; i + 1 < lineEnd; ++i) {
        if (text_.data[i] == '*' && text_.data[i + 1] == '/') return i + 2;
      }
    }
    return lineEnd;
  }

  // At an item token: its scanner, which puts its bytes into the pool.
  bool readItem() {
    const std::uint8_t c = text_.peek();
    if (c == '"') return readString(false);
    if (c == '\'') return readString(true);
    if (c == '0') {
      switch (lower(text_.at(text_.pos + 1))) {
        case 'x':
          if (text_.at(text_.pos + 1) == 'X') return fail(Kind::UpperCaseHexPrefix, here(), text_.pos + 2);
          return readNumber(16, 8);
        case 'n':
          return readNumber(2, 32);
        case 'i':
          return readDecimal();
        default:
          break;
      }
    }
    return readHexBytes();
  }

  // After a number's digits: a placeholder, or no digit, is an error, and
  // so is a letter, digit or '?' after them.
  bool numberEnds(const Digits& digits, const Where& start) {
    if (!digitsEnd(digits, start)) return false;
    const std::uint8_t c = text_.peek();
    if (!text_.atEnd() && (isLetter(c) || isDecimal(c) || c == '?')) return failHere(Kind::BadDigit);
    return true;
  }

  // Hex digit pairs, up to a character that is no hex digit or a "0x",
  // "0n" or "0i" at an even count.
  bool readHexBytes() {
    const Where start = here();
    std::size_t digits = 0;
    unsigned high = 0;
    for (;;) {
      if (digits % 2 == 0) {
        // Whole pairs at once: the run of hex digits is measured, then
        // turned into bytes in one go. No "0x" can start inside the run:
        // x, n and i are no hex digits.
        std::size_t end = text_.pos;
        while (end < text_.size && isHex(text_.data[end])) ++end;
        const std::size_t pairs = (end - text_.pos) / 2;
        if (pairs != 0) {
          const std::size_t at = out_.bytes.size();
          out_.bytes.resize(at + pairs);
          std::uint8_t* to = out_.bytes.data() + at;
          for (std::size_t i = 0; i < pairs; ++i, text_.pos += 2) {
            to[i] = static_cast<std::uint8_t>(hexValue(text_.data[text_.pos]) << 4 |
                                              hexValue(text_.data[text_.pos + 1]));
          }
          digits += 2 * pairs;
        }
      }
      text_.join();
      if (digits % 2 == 0 && placeholdersAllowed_ && text_.placeholderAt(text_.pos)) {
        // An unknown old byte; a placeholder in the new data is told
        // once the record's fields are known.
        if (out_.unknownOld.size() == recordUnknownStart_) firstPlaceholder_ = here();
        out_.unknownOld.push_back(poolSize());
        emit(0x00);
        digits += 2;
        text_.pos += 2;
        continue;
      }
      if (text_.atEnd() || !isHex(text_.peek())) break;
      if (digits % 2 == 0 && text_.peek() == '0') {
        const char next = lower(text_.at(text_.pos + 1));
        if (next == 'x' || next == 'n' || next == 'i') {
          return fail(Kind::PrefixAfterHexBytes, here(), text_.pos + 2);
        }
      }
      const auto value = static_cast<unsigned>(hexValue(text_.peek()));
      if (digits % 2 == 0) {
        high = value;
      } else {
        emit(static_cast<std::uint8_t>(high << 4 | value));
      }
      ++digits;
      ++text_.pos;
    }
    if (placeholderFails()) return false;
    if (digits % 2 != 0) return fail(Kind::OddHexDigits, start, text_.pos, digits);
    return true;
  }

  // "0x" (base 16, at most 8 digits) or "0n" (base 2, at most 32): as many
  // bytes as the digits as written need, little-endian.
  bool readNumber(unsigned base, std::size_t maxDigits) {
    const Where start = here();
    text_.pos += 2;
    const Digits digits = base == 16 ? scanDigits<16, true>() : scanDigits<2, true>();
    if (!numberEnds(digits, start)) return false;
    if (digits.count > maxDigits) return fail(Kind::NumberTooLong, start, text_.pos, digits.count, maxDigits);
    const std::size_t digitsPerByte = base == 16 ? 2 : 8;
    emitLittleEndian(digits.value, static_cast<unsigned>((digits.count + digitsPerByte - 1) / digitsPerByte));
    return true;
  }

  // "0i", a sign or none, decimal digits: the count gives the width. The
  // sign stands right after "0i"; text lines join only after it.
  bool readDecimal() {
    const Where start = here();
    text_.pos += 2;
    const std::uint8_t sign = text_.peek();
    if (sign == '+' || sign == '-') ++text_.pos;
    const Digits digits = scanDigits<10, true>();
    if (!numberEnds(digits, start)) return false;
    const unsigned width = decimalWidth(digits.count);
    if (width == 0) return fail(Kind::DecimalWidth, start, text_.pos, digits.count, nextDecimalCount(digits.count));
    // The largest magnitude the width allows for the sign.
    const unsigned bits = 8 * width;
    const std::uint64_t unsignedMax = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    const std::uint64_t half = std::uint64_t{1} << (bits - 1);
    const std::uint64_t max = sign == '-' || sign == '+' ? half - 1 : unsignedMax;
    if (digits.overflow || digits.value > max) return fail(Kind::DecimalOutOfRange, start, text_.pos, width, max);
    emitLittleEndian(sign == '-' ? 0 - digits.value : digits.value, width);
    return true;
  }

  // A "..." string (bytes) or a '...' string (UTF-16LE of Windows-1251).
  bool readString(bool wide) {
    const Where start = here();
    const std::uint8_t quoteChar = text_.peek();
    ++text_.pos;
    const auto put = [&](std::uint32_t unit) {
      if (wide) {
        emitLittleEndian(unit, 2);
      } else {
        emit(static_cast<std::uint8_t>(unit));
      }
    };
    for (;;) {
      if (text_.atEnd() || isLineEnd(text_.peek())) return fail(Kind::UnterminatedString, start, text_.pos);
      const std::uint8_t c = text_.peek();
      const std::uint8_t after = text_.at(text_.pos + 1);
      if (c == quoteChar) {
        ++text_.pos;
        return true;
      }
      if (wide && c == '"') return fail(Kind::DoubleQuoteInWideString, here(), text_.pos + 1);
      if ((c == '/' && (after == '*' || after == '/')) || (c == '*' && after == '/')) {
        return fail(Kind::CommentMarkerInString, here(), text_.pos + 2);
      }
      if (c != '\\') {
        put(wide ? fromWindows1251(c) : std::uint32_t{c});
        ++text_.pos;
        continue;
      }
      const Where escape = here();
      ++text_.pos;
      if (text_.atEnd()) return fail(Kind::UnterminatedString, start, text_.pos);
      const std::uint8_t e = text_.peek();
      if (isLineEnd(e)) {
        text_.skipLineEnd();  // the string goes on on the next text line
        continue;
      }
      ++text_.pos;
      switch (e) {
        case 'a': put(0x07); continue;
        case 'b': put(0x08); continue;
        case 't': put(0x09); continue;
        case 'r': put(0x0D); continue;
        case 'n': put(0x0A); continue;
        case 'v': put(0x0B); continue;
        case 'f': put(0x0C); continue;
        case 'e': put(0x1B); continue;
        case '\\': case '/': case '*': case '"': case '\'': case '`': case ' ':
          put(e);
          continue;
        default:
          break;
      }
      if (e == 'x' || (e == 'u' && wide)) {
        const std::size_t count = e == 'x' ? 2 : 4;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
          if (!isHex(text_.peek())) return fail(Kind::EscapeDigits, escape, text_.pos, 0, count);
          value = value << 4 | static_cast<unsigned>(hexValue(text_.peek()));
          ++text_.pos;
        }
        const std::uint32_t limit = e == 'u' ? 0xFFFF : wide ? 0xFF : 0x7E;
        if (value > limit) return fail(Kind::EscapeOutOfRange, escape, text_.pos, value, limit);
        put(value);
        continue;
      }
      if (e >= '0' && e <= '7') {
        auto value = static_cast<std::uint32_t>(e - '0');
        for (int i = 0; i < 2 && text_.peek() >= '0' && text_.peek() <= '7'; ++i) {
          value = value * 8 + static_cast<std::uint32_t>(text_.peek() - '0');
          ++text_.pos;
        }
        if (value > 0377) return fail(Kind::EscapeOutOfRange, escape, text_.pos, value, 0377);
        put(value);
        continue;
      }
      return fail(Kind::UnknownEscape, escape, text_.pos);
    }
  }

  Text text_;
  VkpFile out_;
  Diagnostics diagnostics_;
  std::int64_t offset_ = 0;
  std::uint32_t directive_ = 0;
  VkpPragmaState pragmas_;
  // While a record's first field is read: a placeholder there may be an
  // unknown old byte. The first one of the record, and where the record's
  // unknown old bytes start in VkpFile::unknownOld.
  bool placeholdersAllowed_ = false;
  Where firstPlaceholder_;
  std::size_t recordUnknownStart_ = 0;
};

}  // namespace

bool isVkpWarning(Kind kind) {
  return kind == Kind::EmptyFile || kind == Kind::NoRecord || kind >= Kind::UnfinishedComment;
}

std::string_view vkpPragmaName(VkpPragma pragma) { return kPragmaNames[static_cast<std::size_t>(pragma)]; }

bool VkpFile::hasError() const {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const VkpDiagnostic& d) { return !isVkpWarning(d.kind); });
}

VkpFile readVkp(std::span<const std::uint8_t> file) { return Reader(file).read(); }

}  // namespace brenvik
