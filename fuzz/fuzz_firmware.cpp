// Fuzz target: the firmware prober and each of its three readers. The first
// byte chooses the file name, so that the CXC reader, which looks at the
// name first, is reached; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/firmware_probe.h"
#include "fuzz_support.h"

namespace {

using brenvik::FirmwareBlock;
using brenvik::FirmwareBlockTable;

const char* const kNames[] = {"fw.bin", "phone_app.cxc", "x/PHONE_EMP_APP.CXC", "myphone_acc.cxc"};

// A block from an earlier -f: it keeps its address whatever a reader adds.
const FirmwareBlock kEarlier{.baseAddress = 0x00ABC000, .size = 1, .fileOffset = 0};
const char* const kEarlierPath = "earlier.bin";

using Reader = brenvik::FormatCheck (*)(platform::FileBytes&, FirmwareBlockTable&);

// Runs one reader on the file into an empty table, and once more into a
// table that already holds a block from an earlier file, checking the
// reader contract: a refusal adds nothing, and the earlier block always
// stays.
bool runReader(Reader reader, const std::string& path, FirmwareBlockTable& added) {
  platform::FileBytes file;
  FUZZ_CHECK(static_cast<bool>(file.openWindowed(path, brenvik::kFirmwareWindow)));
  const bool recognised = static_cast<bool>(reader(file, added));
  if (!recognised) FUZZ_CHECK(added.empty());
  std::uint32_t previous = 0;
  for (const FirmwareBlock& block : added) {
    FUZZ_CHECK(&block == &*added.begin() || block.baseAddress > previous);  // ascending, unique
    FUZZ_CHECK(added.sourcePath(block) == path);
    previous = block.baseAddress;
  }

  FirmwareBlockTable table;
  table.addFile(kEarlierPath, {kEarlier});
  FUZZ_CHECK(static_cast<bool>(reader(file, table)) == recognised);
  FUZZ_CHECK(table.sourcePath(table.at(kEarlier.baseAddress)) == kEarlierPath);
  if (!recognised) FUZZ_CHECK(table.size() == 1);
  return recognised;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % std::size(kNames)];
  const std::uint8_t* contents = data + 1;
  const std::size_t length = size - 1;
  const std::string path = fuzz_support::writeScratchFile(name, contents, length);

  FirmwareBlockTable babe, cxc, raw;
  const bool isBabe = runReader(brenvik::readBabeImage, path, babe);
  const bool isCxc = runReader(brenvik::readCxcContainer, path, cxc);
  const bool isRaw = runReader(brenvik::readRawImage, path, raw);

  for (const FirmwareBlock& block : babe) {
    FUZZ_CHECK(block.cxcKind == brenvik::CxcKind::None);
    FUZZ_CHECK(block.fileOffset >= 896 + 8 && block.fileOffset <= length);
  }
  if (isBabe) FUZZ_CHECK(length >= 896 && babe.size() <= (length - 896) / 8);
  FUZZ_CHECK(cxc.size() <= 1);
  if (isCxc) {
    FUZZ_CHECK(length >= 4096 && name != "fw.bin");
    for (const FirmwareBlock& block : cxc) {
      FUZZ_CHECK(block.cxcKind != brenvik::CxcKind::None);
      FUZZ_CHECK(block.fileOffset == 4096 || block.fileOffset == 8192);
      FUZZ_CHECK((block.baseAddress & 0xFFFFFu) == 0);
    }
  }
  FUZZ_CHECK(raw.size() <= 1);
  if (isRaw) {
    FUZZ_CHECK(length >= 12);
    for (const FirmwareBlock& block : raw) {
      FUZZ_CHECK(block.baseAddress != 0 && (block.baseAddress & 0xFFFFu) == 0);
      FUZZ_CHECK(block.size == length && block.fileOffset == 0);
      FUZZ_CHECK(block.cxcKind == brenvik::CxcKind::None);
    }
  }

  // The prober takes the first reader that recognises the file.
  FirmwareBlockTable table;
  std::uint8_t fillByte = 0x77;
  const brenvik::FirmwareProbeResult result = brenvik::probeFirmwareFile(path, table, fillByte).kind;
  if (isBabe) {
    FUZZ_CHECK(result == brenvik::FirmwareProbeResult::Loaded && fillByte == 0xFF && table.size() == babe.size());
  } else if (isCxc) {
    FUZZ_CHECK(result == brenvik::FirmwareProbeResult::Loaded && fillByte == 0x00 && table.size() == cxc.size());
  } else if (isRaw) {
    FUZZ_CHECK(result == brenvik::FirmwareProbeResult::Loaded && fillByte == 0xFF && table.size() == raw.size());
  } else {
    FUZZ_CHECK(result == brenvik::FirmwareProbeResult::Unknown && fillByte == 0x77 && table.empty());
  }

  fuzz_support::emptyDirectory(fuzz_support::scratchDirectory());
  return 0;
}
