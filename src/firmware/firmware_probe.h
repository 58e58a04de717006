// Recognises the format of a firmware file and records its blocks.
#pragma once

#include <cstdint>

#include "firmware/firmware_block.h"
#include "platform/platform.h"

namespace brenvik {

enum FirmwareProbeResult : int {
  kFirmwareLoaded = 0,
  kFirmwareCannotOpen = -1,  // the file cannot be opened for binary reading
  kFirmwareUnknown = -2,     // no reader recognised it
};

// Opens `path` once and offers it to readBabeImage, readCxcContainer and
// readRawImage in that order. The first reader that recognises the file adds
// its blocks to `table`, and `fillByte` is set for that format (0xFF for BABE
// and raw images, 0x00 for CXC containers). On failure neither `table` nor
// `fillByte` changes. Returns one of FirmwareProbeResult.
int probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                      std::uint8_t& fillByte);

// Records the whole file at `path` as one raw image whose first byte is at
// phone address `baseAddress`: no vector table is looked for and no other
// format is tried. The block is inserted as the raw reader's would be
// (file offset 0, size the file's length, cxcKind None) and `fillByte` is
// set to 0xFF. Returns kFirmwareLoaded, kFirmwareCannotOpen when the file
// cannot be opened or is a directory, or kFirmwareUnknown when its length
// cannot be told or does not fit 32 bits (4 GiB or more); on failure
// neither `table` nor `fillByte` changes.
int loadRawImageAt(const platform::NativeString& path, std::uint32_t baseAddress,
                   FirmwareBlockTable& table, std::uint8_t& fillByte);

// The three readers. Each positions the stream itself, never closes it,
// returns true when it recognised the file (having offered its blocks to
// `table` as those of `path`) and leaves `table` untouched when it returns
// false. A table that can tell no more files apart recognises nothing.

// BABE-headed images: an 896-byte header, a version stretch, block records.
bool readBabeImage(platform::InputFile& stream, FirmwareBlockTable& table,
                   const platform::NativeString& path);

// phone_app.cxc, phone_emp_app.cxc and phone_acc.cxc, told apart by name.
bool readCxcContainer(platform::InputFile& stream, FirmwareBlockTable& table,
                      const platform::NativeString& path);

// Raw flash dumps that begin with an ARM vector table.
bool readRawImage(platform::InputFile& stream, FirmwareBlockTable& table,
                  const platform::NativeString& path);

}  // namespace brenvik
