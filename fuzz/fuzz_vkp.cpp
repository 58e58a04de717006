// Fuzz target: the patch file reader on arbitrary bytes, and the loader on
// the same bytes as a file. Checks what holds for every input: writes and
// diagnostics within the file and the pool, memory in proportion to the
// input, every diagnostic rendered, and the writes written out again in
// the plainest form ("ADDRESS: OLD NEW") read back to the same writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check/patch_check.h"
#include "fuzz_support.h"
#include "vkp/vkp_load.h"
#include "vkp/vkp_reader.h"
#include "vkp/vkp_text.h"

namespace {

using brenvik::VkpDiagnostic;
using brenvik::VkpFile;
using Kind = brenvik::VkpDiagnostic::Kind;
using brenvik::VkpOld;
using brenvik::VkpWrite;

bool isWholeFile(Kind kind) {
  return kind == Kind::TooLarge || kind == Kind::EmptyFile || kind == Kind::RtfDocument ||
         kind == Kind::Utf16Text || kind == Kind::Utf32Text || kind == Kind::NoRecord;
}

void appendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  char pair[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    out += pair;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const VkpFile read = brenvik::readVkp(input);

  // Text lines, CR LF as one line end.
  std::uint64_t lines = 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'))) ++lines;
  }

  FUZZ_CHECK(read.diagnostics.size() <= brenvik::kMaxVkpDiagnostics);
  FUZZ_CHECK(read.diagnosticsLeftOut == 0 || read.diagnostics.size() == brenvik::kMaxVkpDiagnostics);
  for (const VkpDiagnostic& d : read.diagnostics) {
    FUZZ_CHECK((d.line == 0) == isWholeFile(d.kind));
    FUZZ_CHECK(d.line <= lines);
    FUZZ_CHECK(d.line == 0 || d.column >= 1);
    FUZZ_CHECK(d.text.size() <= brenvik::kMaxQuotedBytes);
    FUZZ_CHECK(!brenvik::vkpDiagnosticText(d).empty());
  }

  // Every write backed by bytes of the input: a record takes at least four
  // ("0:00"), a pool byte at most one byte of the input, twice over for a
  // '...' string and twice again for old_equal_ff.
  FUZZ_CHECK(read.writes.size() <= size / 4);
  FUZZ_CHECK(read.bytes.size() <= 4 * size);
  std::uint32_t previousLine = 0;
  for (const VkpWrite& write : read.writes) {
    FUZZ_CHECK(write.line >= previousLine && write.line <= lines);
    previousLine = write.line;
    FUZZ_CHECK(write.oldBegin <= write.oldEnd && write.oldEnd <= read.bytes.size());
    FUZZ_CHECK(write.newBegin < write.newEnd && write.newEnd <= read.bytes.size());
    FUZZ_CHECK(write.directive <= read.directives.size());
    const auto oldBytes = read.oldBytes(write);
    const auto newBytes = read.newBytes(write);
    switch (write.old) {
      case VkpOld::None:
        FUZZ_CHECK(oldBytes.empty());
        break;
      case VkpOld::Given:
        FUZZ_CHECK(oldBytes.size() >= newBytes.size());
        break;
      case VkpOld::AssumedFf:
        FUZZ_CHECK(oldBytes.size() == newBytes.size());
        FUZZ_CHECK(std::all_of(oldBytes.begin(), oldBytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
        break;
    }
  }
  // Unknown old bytes: ascending, each a zero byte in the old data of a
  // write whose old data was given.
  FUZZ_CHECK(read.unknownOld.size() <= read.bytes.size());
  for (std::size_t i = 0; i < read.unknownOld.size(); ++i) {
    const std::uint32_t index = read.unknownOld[i];
    FUZZ_CHECK(i == 0 || read.unknownOld[i - 1] < index);
    FUZZ_CHECK(index < read.bytes.size() && read.bytes[index] == 0x00);
    FUZZ_CHECK(!read.oldByteKnown(index));
    FUZZ_CHECK(std::any_of(read.writes.begin(), read.writes.end(), [index](const VkpWrite& write) {
      return write.old == VkpOld::Given && write.oldBegin <= index && index < write.oldEnd;
    }));
  }
  if (read.writes.empty() && !read.hasError()) {
    FUZZ_CHECK(std::any_of(read.diagnostics.begin(), read.diagnostics.end(),
                           [](const VkpDiagnostic& d) { return d.kind == Kind::NoRecord || d.kind == Kind::EmptyFile; }));
  }

  // The writes in the plainest form read back to themselves.
  std::string plain;
  for (const VkpWrite& write : read.writes) {
    char address[16];
    std::snprintf(address, sizeof address, "%X: ", write.address);
    plain += address;
    if (write.old != VkpOld::None) {
      appendHex(plain, read.oldBytes(write));
      plain += ' ';
    }
    appendHex(plain, read.newBytes(write));
    plain += "\r\n";
  }
  if (!read.writes.empty() && plain.size() <= brenvik::kMaxPatchFileBytes) {
    const VkpFile again = brenvik::readVkp(plain);
    // Old data longer than new is the only thing the plain form can tell.
    FUZZ_CHECK(std::all_of(again.diagnostics.begin(), again.diagnostics.end(),
                           [](const VkpDiagnostic& d) { return d.kind == Kind::OldLongerThanNew; }));
    FUZZ_CHECK(again.writes.size() == read.writes.size());
    for (std::size_t i = 0; i < again.writes.size(); ++i) {
      const VkpWrite& first = read.writes[i];
      const VkpWrite& second = again.writes[i];
      FUZZ_CHECK(second.address == first.address);
      FUZZ_CHECK((second.old == VkpOld::None) == (first.old == VkpOld::None));
      const auto oldA = read.oldBytes(first), oldB = again.oldBytes(second);
      const auto newA = read.newBytes(first), newB = again.newBytes(second);
      FUZZ_CHECK(std::equal(oldA.begin(), oldA.end(), oldB.begin(), oldB.end()));
      FUZZ_CHECK(std::equal(newA.begin(), newA.end(), newB.begin(), newB.end()));
    }
  }

  // Checked twice over, a file leaves the same bytes as itself: no conflict,
  // and its verdict is the reader's.
  const VkpFile* twice[] = {&read, &read};
  const brenvik::PatchCheck check = brenvik::checkPatches(twice, nullptr);
  FUZZ_CHECK(check.conflicts.empty() && check.conflicts.stretches.empty());
  FUZZ_CHECK((check.patches[0].verdict == brenvik::CheckVerdict::Invalid) == read.hasError());

  // The loader reads the same bytes on disk to the same result.
  const std::string path = fuzz_support::writeScratchFile("patch.vkp", data, size);
  const brenvik::VkpLoad load = brenvik::loadVkpFile(path);
  FUZZ_CHECK(load.read());
  FUZZ_CHECK(load.file.writes == read.writes);
  FUZZ_CHECK(load.file.bytes == read.bytes);
  FUZZ_CHECK(load.file.diagnostics == read.diagnostics);
  return 0;
}
