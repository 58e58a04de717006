// Listing a directory: each entry's type told without following a link,
// and the system's reason for a directory that cannot be listed. The
// Windows half is run under Wine, through --check= (tests/e2e/check_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/fixtures.h"

namespace {

#if !defined(_WIN32)
TEST(PathsTest, AListingTellsEachEntrysTypeWithoutFollowingLinks) {
  namespace fs = std::filesystem;
  using Type = platform::EntryType;
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "file", {1});
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink("sub", dir / "to-sub");
  fs::create_symlink("file", dir / "to-file");
  fs::create_symlink("gone", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Row {
    std::string name;
    Type type;
    Type target;
    bool operator==(const Row&) const = default;
  };
  const platform::DirectoryListing listing = platform::listDirectory(dir.path().string());
  ASSERT_TRUE(listing.listed);
  std::vector<Row> rows;
  for (const platform::DirectoryEntry& entry : listing.entries) rows.push_back({entry.name, entry.type, entry.target});
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
  const std::vector<Row> expected = {
      {"dangling", Type::Link, Type::Other}, {"fifo", Type::Other, Type::Other},
      {"file", Type::File, Type::File},      {"sub", Type::Directory, Type::Directory},
      {"to-file", Type::Link, Type::File},   {"to-sub", Type::Link, Type::Directory},
  };
  EXPECT_TRUE(rows == expected);

  // What cannot be listed says why, in the system's words.
  const platform::DirectoryListing missing = platform::listDirectory((dir / "none").string());
  EXPECT_FALSE(missing.listed);
  EXPECT_EQ(missing.error.kind, platform::SystemError::Kind::NotFound);
  const platform::DirectoryListing file = platform::listDirectory((dir / "file").string());
  EXPECT_FALSE(file.listed);
  EXPECT_NE(file.error.message, "");
}
#endif

}  // namespace
