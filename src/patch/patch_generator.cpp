// The walk over the segments, with file switches at firmware file borders.
#include "patch/patch_generator.h"

#include <algorithm>
#include <array>
#include <span>

#include "patch/address_resolver.h"
#include "patch/firmware_reader.h"
#include "patch/patch_file_writer.h"

namespace brenvik {
namespace {

constexpr std::size_t kBytesPerLine = kMaxBytesPerLine;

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
  bool walkSegment(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t lineOffset = 0; lineOffset < n; lineOffset += kBytesPerLine) {
      // Addresses wrap past 0xFFFFFFFF to 0, and so do the prefixes.
      startPatchLine(line_, static_cast<std::uint32_t>(loadAddress + lineOffset));
      const std::uint64_t lineEnd = std::min(n, lineOffset + kBytesPerLine);
      for (std::uint64_t i = lineOffset; i < lineEnd;) {
        const auto address = static_cast<std::uint32_t>(loadAddress + i);
        const std::size_t done =
            processBytes(address, bytes.data() + i, static_cast<std::size_t>(lineEnd - i));
        if (done == 0) return false;
        i += done;
      }
      if (!endLine()) return false;
    }
    return true;
  }

  // Processes the bytes of the line from `address` on, up to `count` of
  // them, that resolve alike (one run of the resolver), and returns how many
  // it took, or 0 when the walk stops. Taken one at a time, each byte would
  // do the same: resolve its address; if a block claims it, switch to that
  // block's firmware file unless it is the current one (only the first byte
  // can cause a switch, since the others share its block), and read the old
  // byte there when the block holds the address; otherwise, or when no byte
  // can be read there, the old byte is the fill byte.
  std::size_t processBytes(std::uint32_t address, const std::uint8_t* newBytes, std::size_t count) {
    const AddressRun run = resolver_.runAt(address);
    // A run ends at 0xFFFFFFFF at the latest, so the addresses taken here
    // do not wrap.
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, std::uint64_t{run.last} - address + 1));
    std::array<std::uint8_t, kBytesPerLine> oldBytes;
    const std::uint8_t* old = oldBytes.data();
    if (const FirmwareBlock* block = run.block) {
      // The paths are compared only when the block differs from the last
      // one found to be in the current firmware file.
      if (block != blockInCurrentFile_) {
        if (block->sourcePath != currentSourcePath_ && !switchTo(*block, address)) return 0;
        blockInCurrentFile_ = block;
      }
      // The block holds the addresses below its end.
      const std::uint32_t end = block->baseAddress + block->size;
      const std::size_t held = address < end ? std::min<std::size_t>(take, end - address) : 0;
      const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
      // Mostly the block holds them all and the window has them in a row:
      // they are formatted from where they are.
      const std::uint8_t* inWindow = nullptr;
      if (held == take && std::uint64_t{position} + take <= (std::uint64_t{1} << 32)) {
        inWindow = firmware_.viewAt(position, take);
      }
      if (inWindow != nullptr) {
        old = inWindow;
      } else {
        oldBytes.fill(fillByte_);
        readOldBytes(*block, address, held, oldBytes.data());
      }
    } else {
      oldBytes.fill(fillByte_);
    }
    appendBytePairs(line_, old, newBytes, take);
    return take;
  }

  // Reads the old bytes of `count` addresses from `address` on, all held by
  // `block`. File positions are 32-bit numbers that wrap as addresses do,
  // read at their real place even beyond 2 GiB; a position at or past the
  // end of the file leaves its byte as it is.
  void readOldBytes(const FirmwareBlock& block, std::uint32_t address, std::size_t count,
                    std::uint8_t* out) {
    for (std::size_t i = 0; i < count;) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(i);
      const std::uint32_t position = block.fileOffset + (at - block.baseAddress);
      const auto beforeWrap = static_cast<std::size_t>(
          std::min<std::uint64_t>(count - i, (std::uint64_t{1} << 32) - position));
      const std::size_t copied = firmware_.bytesAt(position, beforeWrap, out + i);
      i += copied == 0 ? 1 : copied;
    }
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
      report(platform::fromAscii("unable to read '") + block.sourcePath.str() +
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
  bool checkWriter() { return writer_.error() == PatchFileWriter::Error::None || reportWriterError(); }

  bool reportWriterError() {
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
  SourcePath currentSourcePath_;
  const FirmwareBlock* blockInCurrentFile_ = nullptr;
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
