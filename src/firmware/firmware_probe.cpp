// The prober: one stream, three readers in a fixed order, first match wins.
#include "firmware/firmware_probe.h"

namespace brenvik {

int probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                      std::uint8_t& fillByte) {
  platform::InputFile stream;
  if (!stream.open(path)) return kFirmwareCannotOpen;

  if (readBabeImage(stream, table, path)) {
    fillByte = kFillByteFlash;
    return kFirmwareLoaded;
  }
  if (readCxcContainer(stream, table, path)) {
    fillByte = kFillByteCxc;
    return kFirmwareLoaded;
  }
  if (readRawImage(stream, table, path)) {
    fillByte = kFillByteFlash;
    return kFirmwareLoaded;
  }
  return kFirmwareUnknown;
}

}  // namespace brenvik
