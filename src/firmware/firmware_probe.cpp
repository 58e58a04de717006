// The prober: one file, three readers in a fixed order, first match wins.
#include "firmware/firmware_probe.h"

namespace brenvik {

FirmwareLoad probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                               std::uint8_t& fillByte) {
  FirmwareLoad load;
  platform::FileBytes file;
  if (const auto refused = file.openWindowed(path, platform::FileBytes::kFirmwareWindow)) {
    load.kind = kFirmwareCannotOpen;
    load.system = *refused;
    return load;
  }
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
