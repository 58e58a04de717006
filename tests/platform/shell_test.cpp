// Words for the system's shell, as the notes put them in the commands they
// suggest. The Windows half is run under Wine, through the notes
// (tests/e2e/explain_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "platform/shell.h"

namespace {

#if !defined(_WIN32)
TEST(ShellTest, AWordIsQuotedOnlyWhenAShellWouldReadItOtherwise) {
  struct Case {
    std::string word;
    std::string expected;
  };
  const Case cases[] = {
      {"patch.elf", "patch.elf"},
      {"-e/home/u/fw_1+2,a=b@c:d%e", "-e/home/u/fw_1+2,a=b@c:d%e"},
      {"\xD0\xBD\xD0\xB5\xD1\x82.elf", "\xD0\xBD\xD0\xB5\xD1\x82.elf"},  // text past ASCII stands
      {"", "''"},
      {"new patches", "'new patches'"},
      {"it's", "'it'\\''s'"},
      {"~/fw.bin", "'~/fw.bin'"},
      {"$HOME", "'$HOME'"},
      {"a\\b", "'a\\b'"},  // a backslash is no separator here
      {"a*b", "'a*b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::shellWord(c.word), c.expected) << c.word;
}

TEST(ShellTest, CommandsForAPosixShell) {
  EXPECT_EQ(platform::makeDirectoryCommand("out"), "mkdir -p out");
  EXPECT_EQ(platform::makeDirectoryCommand("new patches"), "mkdir -p 'new patches'");
  EXPECT_EQ(platform::makeDirectoryCommand("-x"), "mkdir -p -- -x");  // no option
  EXPECT_EQ(platform::makeDirectoryCommand("-new patches"), "mkdir -p -- '-new patches'");
  EXPECT_EQ(platform::makeDirectoryCommand("a-x"), "mkdir -p a-x");
  EXPECT_EQ(platform::homeDirectoryInCommand(), "$HOME");
}
#endif

}  // namespace
