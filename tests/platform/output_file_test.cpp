// Output files: bytes copied from an input file land after those written
// before them, whether the system copies them within itself or they are
// read and written, and a source that holds fewer fails the file.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include "platform/test_seams.h"
#include "support/fixtures.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

TEST(OutputFileTest, CopiedBytesFollowTheWrittenOnes) {
  TempDir dir;
  // Longer than a piece the copy reads at a time where the system does not
  // copy.
  const Bytes source = testing_support::patternBytes((3 << 20) + 5, 0x47);
  testing_support::writeFile(dir / "in.bin", source);
  platform::InputFile input;
  ASSERT_TRUE(input.open((dir / "in.bin").native()));

  platform::OutputFile out;
  ASSERT_EQ(out.create((dir / "out.bin").native()), platform::OutputFile::Created::Yes);
  ASSERT_TRUE(out.write("ab", 2));
  ASSERT_TRUE(out.copyFrom(input, 7, source.size() - 7));
  ASSERT_TRUE(out.write("c", 1));
  ASSERT_TRUE(out.copyFrom(input, 0, 0));
  ASSERT_TRUE(out.close());
  ASSERT_TRUE(out.commit());
  Bytes expected{'a', 'b'};
  expected.insert(expected.end(), source.begin() + 7, source.end());
  expected.push_back('c');
  EXPECT_EQ(testing_support::readFile(dir / "out.bin"), expected);

  // A source that holds fewer than asked fails the file, which then keeps
  // its name's old bytes.
  ASSERT_EQ(out.create((dir / "out.bin").native()), platform::OutputFile::Created::Yes);
  EXPECT_FALSE(out.copyFrom(input, source.size() - 10, 11));
  EXPECT_TRUE(out.failed());
  EXPECT_FALSE(out.close());
  out.discard();
  EXPECT_EQ(testing_support::readFile(dir / "out.bin"), expected);
}

TEST(OutputFileTest, ACopyMeetsAFailingWrite) {
  TempDir dir;
  testing_support::writeFile(dir / "in.bin", testing_support::patternBytes(4096, 0x10));
  platform::InputFile input;
  ASSERT_TRUE(input.open((dir / "in.bin").native()));
  platform::OutputFile out;
  ASSERT_EQ(out.create((dir / "out.bin").native()), platform::OutputFile::Created::Yes);
  platform::setOutputFaultHook([](platform::OutputStep step) { return step == platform::OutputStep::Write; });
  const bool copied = out.copyFrom(input, 0, 4096);
  platform::setOutputFaultHook(nullptr);
  EXPECT_FALSE(copied);
  EXPECT_FALSE(out.close());
}

}  // namespace
