// Header text: the comment lines it becomes, and reading the header file.
#include <gtest/gtest.h>

#include <random>

#include "patch/patch_header.h"
#include "support/fixtures.h"
#include "support/vkp_check.h"

namespace {

using brenvik::formatHeaderComments;
using brenvik::kMaxHeaderBytes;
using brenvik::readHeaderFile;

// A line that already starts with a semicolon passes through unchanged, an empty one becomes a
// bare semicolon, and the rest get a semicolon and a blank in front. Whatever ended the line in
// the text, CR LF ends its comment.
TEST(PatchHeaderTest, LinesBecomeComments) {
  struct Case {
    const char* name;
    std::string text;
    std::string comments;
  };
  // In "\n\r\n\r" the ends are LF, CR LF and CR, hence three empty comments. In "a\r\r\nb" the
  // first CR ends "a" and the CR LF after it ends an empty line. "  ;x \t" still gets the prefix,
  // since its semicolon is not the first character.
  const Case cases[] = {
      {"empty text", "", ""},
      {"one line without an end", "hello", "; hello\r\n"},
      {"one line with LF", "hello\n", "; hello\r\n"},
      {"comment kept as it is", ";pAtChFiLe? no\r\n;x", ";pAtChFiLe? no\r\n;x\r\n"},
      {"empty lines", "\n\r\n\r", ";\r\n;\r\n;\r\n"},
      {"LF CR is two ends", "a\n\rb", "; a\r\n;\r\n; b\r\n"},
      {"lone CR ends a line", "a\rb\r\n", "; a\r\n; b\r\n"},
      {"CR CR LF", "a\r\r\nb", "; a\r\n;\r\n; b\r\n"},
      {"blanks are kept", "  ;x \t", ";   ;x \t\r\n"},
      {"bytes kept as they are", "\xd0\xbf\xd0\xb0\xe9\xff\n", "; \xd0\xbf\xd0\xb0\xe9\xff\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatHeaderComments(c.text), c.comments);
  }
}

// Whatever the text, each of its lines becomes exactly one comment line
// that ends with the line itself, and no bare CR or LF gets through.
TEST(PatchHeaderTest, AnyTextGivesOneCommentPerLine) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(13);
  // Two of the nine characters are line ends, so runs such as CR CR LF come up often; the doubled
  // semicolon makes lines that are comments already more frequent.
  const std::string alphabet = "\r\n;; ab\x01\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    SCOPED_TRACE(::testing::PrintToString(text));

    // The lines of the text, split by hand: CR LF, CR or LF ends a line.
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        lines.push_back(current);
        current.clear();
        // Skips the LF of a CR LF, which would otherwise count as a second end and add an empty
        // line. LF CR is not joined: it ends two lines.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        current += text[i];
      }
    }
    // Only text after the last end makes one more line: "a\n" is one line, "a\nb" is two, and an
    // empty text has none.
    if (!current.empty()) lines.push_back(current);

    const std::string comments = formatHeaderComments(text);
    std::size_t count = 0;
    // The body moves the start past each CR LF, and the loop header counts the line only after its
    // checks, so the count is also the index of the matching text line.
    for (std::size_t start = 0; start < comments.size(); ++count) {
      const std::size_t end = comments.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      const std::string line = comments.substr(start, end - start);
      start = end + 2;
      ASSERT_LT(count, lines.size());
      // The search above stops only at a CR LF pair, so a lone CR or LF would still be inside the
      // line here.
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      EXPECT_EQ(line.front(), ';');
      EXPECT_TRUE(line.ends_with(lines[count])) << line;
      // Together with the check of the ending, this limits what may be put in front to two
      // characters: "a" may become "; a" but nothing longer.
      EXPECT_LE(line.size(), lines[count].size() + 2) << line;
    }
    // The loop notices too many comments but not too few; a dropped last line shows up only here.
    EXPECT_EQ(count, lines.size());
    // Comments followed by a patch line make a valid patch file.
    EXPECT_EQ(testing_support::vkpProblem(comments + "0: 00 01\r\n"), "");
  }
}

TEST(PatchHeaderTest, ReadsTheFileAsItIsUpTo64KiB) {
  testing_support::TempDir dir;
  const auto put = [&dir](const std::string& name, const std::string& text) {
    testing_support::writeFile(dir / name, testing_support::Bytes(text.begin(), text.end()));
    return (dir / name).native();
  };
  using Kind = brenvik::HeaderRead::Kind;
  // Exactly the limit must still be accepted, and all these line ends must come back as they were,
  // not as comments.
  const std::string largest(kMaxHeaderBytes, '\r');
  const struct {
    std::string name;
    std::string text;
  } taken[] = {{"largest", largest}, {"empty", ""}, {"bytes", "\xff\xfe;\r\n"}};
  for (const auto& c : taken) {
    const auto header = readHeaderFile(put(c.name, c.text));
    EXPECT_TRUE(header.read()) << c.name;
    EXPECT_EQ(header.text, c.text) << c.name;
  }

  EXPECT_EQ(readHeaderFile(put("too large", largest + "\n")).kind, Kind::TooLarge);
  // The length is passed explicitly because a string built from the bare literal would stop at the
  // NUL. Offsets count from 0, so the NUL after "a" is at 1.
  const auto nul = readHeaderFile(put("NUL", std::string("a\0b", 3)));
  EXPECT_EQ(nul.kind, Kind::NulByte);
  EXPECT_EQ(nul.offset, 1u);
  // The file is exactly as large as allowed, so the answer must be the NUL in its very last byte
  // and not the size.
  const auto nulLast = readHeaderFile(put("NUL last", std::string(kMaxHeaderBytes - 1, 'a') + '\0'));
  EXPECT_EQ(nulLast.kind, Kind::NulByte);
  EXPECT_EQ(nulLast.offset, kMaxHeaderBytes - 1);
  // A missing file and a directory give the same kind of result; only the system error inside
  // tells them apart.
  const auto missing = readHeaderFile((dir / "missing").native());
  EXPECT_EQ(missing.kind, Kind::CannotOpen);
  EXPECT_EQ(missing.system.kind, platform::SystemError::Kind::NotFound);
  const auto directory = readHeaderFile(dir.path().native());
  EXPECT_EQ(directory.kind, Kind::CannotOpen);
  EXPECT_EQ(directory.system.kind, platform::SystemError::Kind::IsDirectory);
}

TEST(PatchHeaderTest, VkpCheckFindsWhatAFlasherWouldReject) {
  // The check that the header tests lean on must itself tell bad files.
  using testing_support::vkpProblem;
  EXPECT_EQ(vkpProblem(";pAtChFiLe=/boot/phone_app.cxc\r\n; a\r\n;\r\nA0: FF00 0102\r\n;generated\r\n"), "");
  // Among the faults are a missing or LF-only line end, unequal or odd digit counts, lower-case
  // digits, a leading zero, a nine-digit address, and a ;pAtChFiLe line after a patch line, which
  // is accepted above when it comes first.
  for (const char* bad : {"", "A0: FF 01", "A0: FF 01\n", "a\r\nA0: FF 01\r\n", "A0: FF 0102\r\n",
                          "a0: FF 01\r\n", "A0: ff 01\r\n", "0A0: FF 01\r\n", "A0:FF 01\r\n",
                          "A0: F 0\r\n", "; a\rb\r\n", "A0: FF 01\r\n;pAtChFiLe=/boot/phone_app.cxc\r\n",
                          "123456789: FF 01\r\n"}) {
    EXPECT_NE(vkpProblem(bad), "") << ::testing::PrintToString(std::string(bad));
  }
}

}  // namespace
