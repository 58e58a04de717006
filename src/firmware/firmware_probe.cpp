// The prober: one file, three readers in a fixed order, first match wins.
#include "firmware/firmware_probe.h"

namespace brenvik {

std::optional<FirmwareLoad> openFirmwareFile(const platform::NativeString& path, platform::FileBytes& file) {
  const auto refused = file.openWindowed(path, kFirmwareWindow);
  if (!refused) return std::nullopt;
  FirmwareLoad load;
  load.kind = kFirmwareCannotOpen;
  load.system = *refused;
  return load;
}

FormatCheck addFirmwareBlocks(FirmwareBlockTable& table, const platform::NativeString& path,
                              std::vector<FirmwareBlock> blocks) {
  if (!table.addFile(path, std::move(blocks))) {
    return FormatCheck::refused({"firmware files", 0, FirmwareBlockTable::kMaxSources, "fewer different paths in one run"});
  }
  return FormatCheck::taken();
}

FirmwareLoad probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                               std::uint8_t& fillByte) {
  FirmwareLoad load;
  platform::FileBytes file;
  if (auto refused = openFirmwareFile(path, file)) return *refused;
  const FormatCheck babe = readBabeImage(file, table);
  if (babe) {
    fillByte = kFillByteFlash;
    return load;
  }
  const FormatCheck cxc = readCxcContainer(file, table);
  if (cxc) {
    fillByte = kFillByteCxc;
    return load;
  }
  const FormatCheck raw = readRawImage(file, table);
  if (raw) {
    fillByte = kFillByteFlash;
    return load;
  }
  load.kind = kFirmwareUnknown;
  load.babe = babe.mismatch;
  load.cxc = cxc.mismatch;
  load.raw = raw.mismatch;
  return load;
}

}  // namespace brenvik
