// The walk over the segments, with file switches at firmware file borders.
#include "patch/patch_generator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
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
      : blocks_(blocks),
        resolver_(blocks),
        fillByte_(fillByte),
        writer_(firmwareCount, addVersionTrailer, inputFiles, fileOptions),
        map_(map) {
    fillLine_.fill(fillByte);
  }

  int run(const SegmentMap& segments) {
    const auto end = segments.end();
    for (auto segment = segments.begin(); segment != end && !stopped_;) {
      if (const auto next = writeSegmentsAtHand(segment, end); next != segment) {
        segment = next;
        continue;
      }
      if (!walkSegment(segment->loadAddress, segment->bytes)) break;
      ++segmentIndex_;
      ++segment;
    }
    return finish();
  }

 private:
  // The line under assembly, kept as bytes; it is formatted only when it
  // is written (or shown in the stop message).
  struct Line {
    std::uint32_t address = 0;                // of its first byte: the prefix
    const std::uint8_t* newBytes = nullptr;   // its new bytes, in the segment
    std::array<std::uint8_t, kBytesPerLine> oldBytes{};
    std::size_t count = 0;
  };

  bool walkSegment(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t lineOffset = 0; lineOffset < n;) {
      // Addresses wrap past 0xFFFFFFFF to 0, and so do the prefixes.
      const auto address = static_cast<std::uint32_t>(loadAddress + lineOffset);
      const std::uint8_t* newBytes = bytes.data() + lineOffset;
      const std::uint64_t remaining = n - lineOffset;
      if (const std::size_t whole = wholeLinesAt(address, remaining)) {
        const std::size_t written = writer_.writeLines(address, oldBytes_, oldBytesRepeat_, newBytes, whole);
        if (map_ != nullptr) recordPiece({address, written, oldBytesRepeat_ ? 0 : written});
        if (!checkWriter()) return false;
        lineOffset += written;
        continue;
      }
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBytesPerLine, remaining));
      line_ = {address, newBytes, {}, 0};
      for (std::size_t i = 0; i < count;) {
        const std::size_t done = processBytes(address + static_cast<std::uint32_t>(i), newBytes + i, count - i);
        if (done == 0) return false;
        i += done;
      }
      if (!endLine()) return false;
      lineOffset += count;
    }
    return true;
  }

  // Small segments one after another mostly lie whole in what is at hand
  // for the first of them (bytesAtHand): each of those is written as it is,
  // without looking anything up again. Returns the first segment from
  // `segment` on that is not written so.
  SegmentMap::const_iterator writeSegmentsAtHand(SegmentMap::const_iterator segment,
                                                 SegmentMap::const_iterator end) {
    if (map_ != nullptr) return segment;
    const std::uint32_t first = segment->loadAddress;
    const std::uint64_t atHand = bytesAtHand(first, std::numeric_limits<std::uint64_t>::max());
    if (atHand == 0) return segment;
    // What is at hand never reaches past 0xFFFFFFFF; segments ascend, so
    // each starts at `first` or above.
    const std::uint64_t last = first + atHand - 1;
    const std::uint8_t* const oldBytes = oldBytes_;
    const bool repeat = oldBytesRepeat_;
    for (; segment != end; ++segment) {
      const std::uint32_t address = segment->loadAddress;
      const std::uint64_t count = segment->bytes.size();
      if (address + count - 1 > last) break;
      writer_.writeLines(address, repeat ? oldBytes : oldBytes + (address - first), repeat, segment->bytes.data(),
                         static_cast<std::size_t>(count));
      if (!checkWriter()) return ++segment;
      ++segmentIndex_;
    }
    return segment;
  }

  // Most lines are taken whole, many at a time: a patch file is open, and
  // all their addresses resolve alike, to no block or to the block last
  // found in the current firmware file, so no switch can come. Their old
  // bytes are then the fill bytes or bytes that the firmware window holds
  // in a row, and the lines are formatted from where they are. Of the
  // `remaining` bytes of the segment from `address` (a line's start) on,
  // returns how many can be taken so, in whole lines, and sets oldBytes_
  // and oldBytesRepeat_; 0 when the line at `address` has to be taken a
  // byte run at a time.
  std::size_t wholeLinesAt(std::uint32_t address, std::uint64_t remaining) {
    const std::uint64_t available = bytesAtHand(address, remaining);
    if (available == 0) return 0;
    // Whole lines only, unless the segment ends within what is available.
    if (available >= remaining) return static_cast<std::size_t>(remaining);
    return static_cast<std::size_t>(available - available % kBytesPerLine);
  }

  // How many of the `wanted` bytes from `address` on can be taken without a
  // switch and with their old bytes in a row (the fill bytes, or bytes the
  // firmware window holds), as wholeLinesAt describes; sets oldBytes_ and
  // oldBytesRepeat_ for them. 0 when the byte at `address` cannot be taken
  // so. What is taken never reaches past 0xFFFFFFFF.
  std::uint64_t bytesAtHand(std::uint32_t address, std::uint64_t wanted) {
    if (!writer_.isOpen()) return 0;
    const AddressRun& run = resolver_.runAt(address);
    // A run ends at 0xFFFFFFFF at the latest: lines within it do not wrap.
    std::uint64_t available = std::min<std::uint64_t>(wanted, std::uint64_t{run.last} - address + 1);
    const FirmwareBlock* block = run.block;
    const std::uint32_t end = block != nullptr ? block->baseAddress + block->size : 0;
    if (block == nullptr || (block == blockInCurrentFile_ && address >= end)) {
      // No block, or routed past the block's end: nothing to read.
      oldBytes_ = fillLine_.data();
      oldBytesRepeat_ = true;
    } else {
      if (block != blockInCurrentFile_) return 0;
      available = std::min<std::uint64_t>(available, end - address);
      const std::uint32_t position = block->fileOffset + (address - block->baseAddress);
      available = std::min<std::uint64_t>(available, (std::uint64_t{1} << 32) - position);
      std::size_t inWindow = 0;
      const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(available, kBytesPerLine));
      oldBytes_ = firmware_.viewAt(position, first, inWindow);
      if (oldBytes_ == nullptr) return 0;
      available = std::min<std::uint64_t>(available, inWindow);
      oldBytesRepeat_ = false;
    }
    return available;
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
    std::size_t read = 0;
    if (const FirmwareBlock* block = run.block) {
      if (block != blockInCurrentFile_) {
        if (block->source != currentSource_ && !switchTo(*block, address, newBytes)) return 0;
        blockInCurrentFile_ = block;
      }
      // The block holds the addresses below its end.
      const std::uint32_t end = block->baseAddress + block->size;
      const std::size_t held = address < end ? std::min<std::size_t>(take, end - address) : 0;
      std::uint8_t* old = line_.oldBytes.data() + line_.count;
      std::fill_n(old, take, fillByte_);
      read = readOldBytes(*block, address, held, old);
    } else {
      std::fill_n(line_.oldBytes.data() + line_.count, take, fillByte_);
    }
    line_.count += take;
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

  // Switches to `block`'s firmware file at the byte at `address`, whose new
  // byte is at `newByte`.
  bool switchTo(const FirmwareBlock& block, std::uint32_t address, const std::uint8_t* newByte) {
    currentSource_ = block.source;
    firmware_.close();
    if (writer_.isOpen()) {
      // The bytes before the switch end a line of their own in the old file.
      if (line_.count != 0) {
        writer_.writeLine(line_.address, line_.oldBytes.data(), line_.newBytes, line_.count);
        if (map_ != nullptr) recordLine();
        line_ = {address, newByte, {}, 0};
      }
      writer_.closeFile();
      if (!checkWriter()) return false;
    }
    const platform::NativeString& path = blocks_.sourcePath(block);
    if (!firmware_.open(path)) {
      report(platform::fromAscii("unable to read '") + path + platform::fromAscii("'\n"));
      return false;
    }
    writer_.openFor(block);
    if (map_ != nullptr && writer_.isOpen()) {
      map_->files.push_back({writer_.fileName(), path});
    }
    return checkWriter();
  }

  bool endLine() {
    if (!writer_.isOpen()) {
      PatchLine text;
      startPatchLine(text, line_.address);
      appendBytePairs(text, line_.oldBytes.data(), line_.newBytes, line_.count);
      report(platform::fromAscii("no file to write patchstring to: ") + platform::oemToWide(text.prefix) +
             platform::oemToWide(text.oldHex) + platform::fromAscii(" ") + platform::oemToWide(text.newHex) +
             platform::fromAscii("\n"));
      return false;
    }
    writer_.writeLine(line_.address, line_.oldBytes.data(), line_.newBytes, line_.count);
    if (map_ != nullptr) recordLine();
    return checkWriter();
  }

  // The map. The bytes of a line taken a run at a time are noted as they
  // are taken, and recorded once the line has gone to a patch file: a line
  // that goes nowhere leaves no trace. Whole lines are recorded as they are
  // written.
  struct Piece {
    std::uint32_t first = 0;
    std::size_t count = 0;
    std::size_t read = 0;
  };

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

  void recordLine() {
    for (std::size_t i = 0; i < pieceCount_; ++i) recordPiece(pieces_[i]);
    pieceCount_ = 0;
  }

  void recordPiece(const Piece& piece) {
    const std::size_t file = map_->files.size() - 1;
    const auto last = static_cast<std::uint32_t>(piece.first + (piece.count - 1));
    auto& stretches = map_->stretches;
    if (!stretches.empty() && stretches.back().file == file && stretches.back().segment == segmentIndex_ &&
        stretches.back().last != 0xFFFFFFFFu && stretches.back().last + 1 == piece.first) {
      stretches.back().last = last;
    } else {
      stretches.push_back({file, segmentIndex_, piece.first, last, 0, 0});
    }
    stretches.back().read += piece.read;
    stretches.back().fill += piece.count - piece.read;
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

  const FirmwareBlockTable& blocks_;
  AddressResolver resolver_;
  std::uint8_t fillByte_;
  std::array<std::uint8_t, kBytesPerLine> fillLine_{};  // the old bytes of a line that no file holds
  const std::uint8_t* oldBytes_ = nullptr;  // of the lines wholeLinesAt found
  bool oldBytesRepeat_ = false;             // every line's old bytes are the same 16
  PatchFileWriter writer_;
  FirmwareReader firmware_;
  // Of the firmware file open; none before the first switch.
  std::optional<SourceIndex> currentSource_;
  const FirmwareBlock* blockInCurrentFile_ = nullptr;
  Line line_;
  bool stopped_ = false;

  // Only with a map.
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
