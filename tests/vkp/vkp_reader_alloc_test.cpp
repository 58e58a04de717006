// The patch file reader past kMaxVkpDiagnostics: a diagnostic that is only
// counted costs no allocation. Its own program, as it counts every
// allocation through a replaced operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "vkp/vkp_reader.h"

namespace {

std::size_t allocations = 0;

}  // namespace

// g++ cannot see that the replaced operator new allocates with malloc, and
// takes the free in operator delete for a mismatch where it inlines both.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace brenvik;

// Allocations while `file` is read (the VkpFile's own storage among them).
std::size_t allocationsReading(const std::string& file) {
  const std::size_t before = allocations;
  const VkpFile read = readVkp(file);
  const std::size_t made = allocations - before;
  EXPECT_EQ(read.diagnostics.size(), kMaxVkpDiagnostics);
  return made;
}

// A file of `bad` copies of `badLine` between two records.
std::string fileOf(std::size_t bad, const std::string& badLine) {
  std::string file = "10: 0102\n";
  for (std::size_t i = 0; i < bad; ++i) file += badLine;
  return file + "20: 0304\n";
}

TEST(VkpReaderCost, ADiagnosticPastTheBoundAllocatesNothing) {
  // Lines that give no write, each with a diagnostic made its own way: an
  // error quoting the rest of the line, one quoting a number with its
  // figures, one quoting a field, a warning.
  const std::string lines[] = {
      "30: 01;0000000000000000000000000000000000000000000000000\n",
      "+10 and text after the offset, longer than a short string\n",
      "60: 0x123456789012345678901234567890123456789012345678\n",
      "70: 01 02 0304050607080910111213141516171819202122232425\n",
      "*/\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::size_t few = allocationsReading(fileOf(kMaxVkpDiagnostics + 10, line));
    const std::size_t many = allocationsReading(fileOf(kMaxVkpDiagnostics + 10'000, line));
    EXPECT_EQ(many, few);
  }
}

}  // namespace
