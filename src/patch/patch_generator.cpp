// The walk over the segments, with file switches at firmware file borders.
#include "patch/patch_generator.h"

#include "patch/address_resolver.h"
#include "patch/firmware_reader.h"
#include "patch/patch_file_writer.h"

namespace brenvik {
namespace {

constexpr std::uint32_t kBytesPerLine = 16;

class PatchWalk {
 public:
  PatchWalk(const FirmwareBlockTable& blocks, std::uint8_t fillByte, bool addVersionTrailer,
            std::int32_t firmwareCount, const std::vector<platform::FileIdentity>& inputFiles)
      : resolver_(blocks), fillByte_(fillByte), writer_(firmwareCount, addVersionTrailer, inputFiles) {}

  int run(const SegmentMap& segments) {
    for (const auto& [loadAddress, bytes] : segments) {
      if (!walkSegment(loadAddress, bytes)) break;
    }
    return finish();
  }

 private:
  bool walkSegment(std::uint32_t loadAddress, const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t lineOffset = 0; lineOffset < n; lineOffset += kBytesPerLine) {
      // Addresses wrap past 0xFFFFFFFF to 0, and so do the prefixes.
      startPatchLine(line_, static_cast<std::uint32_t>(loadAddress + lineOffset));
      for (std::uint64_t i = lineOffset; i < n && i < lineOffset + kBytesPerLine; ++i) {
        const auto address = static_cast<std::uint32_t>(loadAddress + i);
        if (!processByte(address, bytes[i])) return false;
      }
      if (!endLine()) return false;
    }
    return true;
  }

  bool processByte(std::uint32_t address, std::uint8_t newByte) {
    std::uint8_t oldByte = fillByte_;
    if (const FirmwareBlock* block = resolver_.resolve(address)) {
      if (block->sourcePath != currentSourcePath_ && !switchTo(*block, address)) return false;
      const std::uint32_t end = block->baseAddress + block->size;
      if (address < end) {
        // The position is a 32-bit number, read at its real place even
        // beyond 2 GiB.
        const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
        if (const auto byte = firmware_.byteAt(position)) oldByte = *byte;
      }
    }
    appendBytePair(line_, oldByte, newByte);
    return true;
  }

  bool switchTo(const FirmwareBlock& block, std::uint32_t address) {
    currentSourcePath_ = block.sourcePath;
    firmware_.close();
    if (writer_.isOpen()) {
      // The bytes before the switch end a line of their own in the old file.
      if (!line_.oldHex.empty()) {
        writer_.writeLine(line_);
        startPatchLine(line_, address);
      }
      writer_.closeFile();
      if (!checkWriter()) return false;
    }
    if (!firmware_.open(block.sourcePath)) {
      report(platform::fromAscii("unable to read '") + block.sourcePath +
             platform::fromAscii("'\n"));
      return false;
    }
    writer_.openFor(block);
    return checkWriter();
  }

  bool endLine() {
    if (!writer_.isOpen()) {
      report(platform::fromAscii("no file to write patchstring to: ") +
             platform::oemToWide(line_.prefix) + platform::oemToWide(line_.oldHex) +
             platform::fromAscii(" ") + platform::oemToWide(line_.newHex) +
             platform::fromAscii("\n"));
      return false;
    }
    writer_.writeLine(line_);
    return checkWriter();
  }

  int finish() {
    firmware_.close();
    if (writer_.isOpen()) {
      writer_.closeFile();
      checkWriter();
    }
    return stopped_ ? 1 : 0;
  }

  // Reports the writer's first fatal error once; false when there is one.
  bool checkWriter() {
    switch (writer_.error()) {
      case PatchFileWriter::Error::None:
        return true;
      case PatchFileWriter::Error::WouldOverwrite:
        report(platform::fromAscii("refusing to overwrite input file '") + writer_.errorFileName() +
               platform::fromAscii("'\n"));
        return false;
      case PatchFileWriter::Error::WriteFailed:
        report(platform::fromAscii("unable to write '") + writer_.errorFileName() +
               platform::fromAscii("'\n"));
        return false;
    }
    return false;
  }

  void report(const platform::NativeString& message) {
    if (!stopped_) platform::writeConsole(message);
    stopped_ = true;
  }

  AddressResolver resolver_;
  std::uint8_t fillByte_;
  PatchFileWriter writer_;
  FirmwareReader firmware_;
  platform::NativeString currentSourcePath_;
  PatchLine line_;
  bool stopped_ = false;
};

}  // namespace

int generatePatches(const SegmentMap& segments, const FirmwareBlockTable& blocks,
                    std::uint8_t fillByte, bool addVersionTrailer, std::int32_t firmwareCount,
                    const std::vector<platform::FileIdentity>& inputFiles) {
  PatchWalk walk(blocks, fillByte, addVersionTrailer, firmwareCount, inputFiles);
  return walk.run(segments);
}

}  // namespace brenvik
