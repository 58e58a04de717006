// The walk over the segments, with file switches at firmware file borders.
#include "patch/patch_generator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "patch/address_resolver.h"
#include "patch/firmware_reader.h"
#include "patch/patch_file_writer.h"

namespace brenvik {
namespace {

constexpr std::size_t kBytesPerLine = kMaxBytesPerLine;

class PatchWalk {
 public:
  PatchWalk(const FirmwareBlockTable& blocks, std::uint8_t fillByte, bool addVersionTrailer,
            std::int32_t firmwareCount, const std::vector<platform::FileIdentity>& inputFiles,
            const PatchFileOptions& fileOptions, PatchMap* map)
      : resolver_(blocks),
        fillByte_(fillByte),
        writer_(firmwareCount, addVersionTrailer, inputFiles, fileOptions),
        map_(map) {}

  int run(const SegmentMap& segments) {
    for (const auto& [loadAddress, bytes] : segments) {
      if (!walkSegment(loadAddress, bytes)) break;
      ++segmentIndex_;
    }
    return finish();
  }

 private:
  bool walkSegment(std::uint32_t loadAddress, const std::vector<std::uint8_t>& bytes) {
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
    std::size_t read = 0;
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
        read = take;
      } else {
        oldBytes.fill(fillByte_);
        read = readOldBytes(*block, address, held, oldBytes.data());
      }
    } else {
      oldBytes.fill(fillByte_);
    }
    appendBytePairs(line_, old, newBytes, take);
    if (map_ != nullptr) noteBytes(address, take, read);
    return take;
  }

  // Reads the old bytes of `count` addresses from `address` on, all held by
  // `block`. File positions are 32-bit numbers that wrap as addresses do,
  // read at their real place even beyond 2 GiB; a position at or past the
  // end of the file leaves its byte as it is. Returns how many were read.
  std::size_t readOldBytes(const FirmwareBlock& block, std::uint32_t address, std::size_t count,
                           std::uint8_t* out) {
    std::size_t read = 0;
    for (std::size_t i = 0; i < count;) {
      const std::uint32_t at = address + static_cast<std::uint32_t>(i);
      const std::uint32_t position = block.fileOffset + (at - block.baseAddress);
      const auto beforeWrap = static_cast<std::size_t>(
          std::min<std::uint64_t>(count - i, (std::uint64_t{1} << 32) - position));
      const std::size_t copied = firmware_.bytesAt(position, beforeWrap, out + i);
      read += copied;
      i += copied == 0 ? 1 : copied;
    }
    return read;
  }

  bool switchTo(const FirmwareBlock& block, std::uint32_t address) {
    currentSourcePath_ = block.sourcePath;
    firmware_.close();
    if (writer_.isOpen()) {
      // The bytes before the switch end a line of their own in the old file.
      if (!line_.oldHex.empty()) {
        writer_.writeLine(line_);
        if (map_ != nullptr) recordLine();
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
    if (map_ != nullptr && writer_.isOpen()) {
      map_->files.push_back({writer_.fileName(), block.sourcePath});
    }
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
    if (map_ != nullptr) recordLine();
    return checkWriter();
  }

  // The map. The bytes of the line under assembly are noted as they are
  // taken, a run at a time, and recorded once the line has gone to a patch
  // file: a line that goes nowhere leaves no trace.
  void noteBytes(std::uint32_t address, std::size_t count, std::size_t read) {
    // The line's addresses follow one another, except where they wrap past
    // 0xFFFFFFFF to 0: the sum, taken without wrapping, then misses and a
    // new piece starts.
    if (pieceCount_ != 0) {
      Piece& last = pieces_[pieceCount_ - 1];
      if (std::uint64_t{last.first} + last.count == address) {
        last.count += count;
        last.read += read;
        return;
      }
    }
    if (pieceCount_ == pieces_.size()) std::abort();  // more pieces than bytes in a line
    pieces_[pieceCount_++] = {address, count, read};
  }

  // Adds the noted bytes, which have just been written to the open patch
  // file, to the map, and forgets them.
  void recordLine() {
    const std::size_t file = map_->files.size() - 1;
    for (std::size_t i = 0; i < pieceCount_; ++i) {
      const Piece& piece = pieces_[i];
      const auto last = static_cast<std::uint32_t>(piece.first + (piece.count - 1));
      auto& stretches = map_->stretches;
      if (!stretches.empty() && stretches.back().file == file &&
          stretches.back().segment == segmentIndex_ && stretches.back().last != 0xFFFFFFFFu &&
          stretches.back().last + 1 == piece.first) {
        stretches.back().last = last;
      } else {
        stretches.push_back({file, segmentIndex_, piece.first, last, 0, 0});
      }
      stretches.back().read += piece.read;
      stretches.back().fill += piece.count - piece.read;
    }
    pieceCount_ = 0;
  }

  int finish() {
    firmware_.close();
    writer_.finish();
    checkWriter();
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
  platform::NativeString currentSourcePath_;
  const FirmwareBlock* blockInCurrentFile_ = nullptr;
  PatchLine line_;
  bool stopped_ = false;

  // Only with a map.
  struct Piece {
    std::uint32_t first = 0;
    std::size_t count = 0;
    std::size_t read = 0;
  };
  PatchMap* map_;
  std::size_t segmentIndex_ = 0;
  std::array<Piece, kBytesPerLine> pieces_{};
  std::size_t pieceCount_ = 0;
};

}  // namespace

int generatePatches(const SegmentMap& segments, const FirmwareBlockTable& blocks,
                    std::uint8_t fillByte, bool addVersionTrailer, std::int32_t firmwareCount,
                    const std::vector<platform::FileIdentity>& inputFiles,
                    const PatchFileOptions& fileOptions, PatchMap* map) {
  PatchWalk walk(blocks, fillByte, addVersionTrailer, firmwareCount, inputFiles, fileOptions, map);
  return walk.run(segments);
}

platform::NativeString formatPatchMap(const PatchMap& map) {
  platform::NativeString text;
  // Digits are pushed one at a time: GCC 12 warns falsely (-Wrestrict) on
  // short string literals assigned or appended here.
  const auto put = [&text](std::string_view ascii) {
    for (const char c : ascii) text.push_back(static_cast<platform::NativeChar>(c));
  };
  // "%X": upper-case digits without leading zeros, as in patch lines.
  const auto putHex = [&text](std::uint32_t value) {
    std::array<char, 8> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    while (count > 0) text.push_back(static_cast<platform::NativeChar>(digits[--count]));
  };
  const auto putDecimal = [&put](std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    put({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  };
  for (const auto& stretch : map.stretches) {
    const PatchMap::File& file = map.files.at(stretch.file);
    text += file.patchFile;
    put(" ");
    putHex(stretch.first);
    put("-");
    putHex(stretch.last);
    put(" ");
    putDecimal(std::uint64_t{stretch.last} - stretch.first + 1);
    put(" bytes, ");
    putDecimal(stretch.read);
    put(" read, ");
    putDecimal(stretch.fill);
    put(" fill, ");
    text += file.firmwareFile;
    put("\n");
  }
  return text;
}

}  // namespace brenvik
