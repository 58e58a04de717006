// The walk over the segments: routing each run of addresses, changing
// patch files at firmware file borders, handing lines to the writer.
#include "patch/patch_generator.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "firmware/address_resolver.h"
#include "patch/old_bytes.h"
#include "patch/patch_file_writer.h"
#include "patch/vkp_line.h"

namespace brenvik {
namespace {

class PatchWalk {
 public:
  PatchWalk(const WalkInputs& inputs, const WalkOptions& options, WalkOutcome& outcome)
      : outcome_(outcome),
        blocks_(inputs.blocks),
        resolver_(inputs.blocks),
        oldBytes_(inputs.fillByte),
        writer_(inputs.firmwareCount, options.addVersionTrailer, inputs.inputFiles, options.files),
        recorder_(options.record ? &outcome.record : nullptr) {}

  void walkAll(const SegmentMap& segments) {
    const auto end = segments.end();
    for (auto segment = segments.begin(); segment != end && !stopped_;) {
      if (const auto next = writeSegmentsInBatch(segment, end); next != segment) {
        segment = next;
        continue;
      }
      if (!walkSegment(segment->loadAddress, segment->bytes)) break;
      ++segmentIndex_;
      ++segment;
    }
    finish();
  }

 private:
  // The line under assembly, part by part, kept as bytes; it is formatted
  // only when it is written (or shown in the stop message).
  struct Line {
    std::uint32_t address = 0;               // of its first byte: the prefix
    const std::uint8_t* newBytes = nullptr;  // its new bytes, in the segment
    std::array<std::uint8_t, kMaxBytesPerLine> oldBytes{};
    std::size_t count = 0;
    std::array<LinePart, kMaxBytesPerLine> parts{};  // each of at least one byte
    std::size_t partCount = 0;
  };

  bool walkSegment(std::uint32_t loadAddress, std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    for (std::uint64_t lineOffset = 0; lineOffset < n;) {
      // Addresses wrap past 0xFFFFFFFF to 0, and so do the prefixes.
      const auto address = static_cast<std::uint32_t>(loadAddress + lineOffset);
      const std::uint8_t* newBytes = bytes.data() + lineOffset;
      const std::uint64_t remaining = n - lineOffset;
      if (const std::size_t whole = wholeLinesAt(address, remaining)) {
        const LinePart part = batchPart(address, whole, batch_.sameForEveryLine);
        const BytePairs pairs{.address = address,
                              .oldBytes = batch_.bytes,
                              .sameOldBytes = batch_.sameForEveryLine,
                              .newBytes = newBytes,
                              .count = whole};
        if (!toWriter(pairs, {&part, 1})) return false;
        lineOffset += whole;
        continue;
      }
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBytesPerLine, remaining));
      line_.address = address;
      line_.newBytes = newBytes;
      line_.count = 0;
      line_.partCount = 0;
      for (std::size_t i = 0; i < count;) {
        const std::size_t done = takePart(address + static_cast<std::uint32_t>(i), newBytes + i, count - i);
        if (done == 0) return false;
        i += done;
      }
      if (!endLine()) return false;
      lineOffset += count;
    }
    return true;
  }

  // Small segments one after another mostly lie whole in the batch found
  // for the first of them: each of those is written as it is, without
  // looking anything up again. Returns the first segment from `segment` on
  // that is not written so.
  SegmentMap::const_iterator writeSegmentsInBatch(SegmentMap::const_iterator segment,
                                                  SegmentMap::const_iterator end) {
    const std::uint32_t first = segment->loadAddress;
    if (batchAt(first, std::numeric_limits<std::uint64_t>::max()) == 0) return segment;
    // A batch never reaches past 0xFFFFFFFF; segments ascend, so each starts
    // at `first` or above.
    const std::uint64_t last = first + batch_.count - 1;
    const OldBytesBatch batch = batch_;
    for (; segment != end; ++segment) {
      const std::uint32_t address = segment->loadAddress;
      const std::uint64_t count = segment->bytes.size();
      if (address + count - 1 > last) break;
      const LinePart part = batchPart(address, static_cast<std::size_t>(count), batch.sameForEveryLine);
      const BytePairs pairs{.address = address,
                            .oldBytes = batch.sameForEveryLine ? batch.bytes : batch.bytes + (address - first),
                            .sameOldBytes = batch.sameForEveryLine,
                            .newBytes = segment->bytes.data(),
                            .count = part.count};
      if (!toWriter(pairs, {&part, 1})) return ++segment;
      ++segmentIndex_;
    }
    return segment;
  }

  // Most lines are taken whole, many at a time: a patch file is open, and
  // all their addresses resolve alike, to no block or to the block last
  // taken in the current firmware file, so no change of file can come. Of the
  // `remaining` bytes of the segment from `address` (a line's start) on,
  // returns how many can be taken so, in whole lines, and sets batch_; 0
  // when the line at `address` has to be taken part by part.
  std::size_t wholeLinesAt(std::uint32_t address, std::uint64_t remaining) {
    const std::uint64_t available = batchAt(address, remaining);
    if (available == 0) return 0;
    // Whole lines only, unless the segment ends within the batch.
    if (available >= remaining) return static_cast<std::size_t>(remaining);
    return static_cast<std::size_t>(available - available % kMaxBytesPerLine);
  }

  // Sets batch_ for at most `wanted` bytes from `address` on and returns its
  // count: 0 when no patch file is open or there is no batch at `address`.
  std::uint64_t batchAt(std::uint32_t address, std::uint64_t wanted) {
    if (!writer_.isOpen()) return 0;
    batch_ = oldBytes_.batchAt(resolver_.addressRunAt(address), address, wanted);
    return batch_.count;
  }

  // Takes the part of the line from `address` on, up to `count` bytes that
  // resolve alike (one run of the resolver), and returns how many it took,
  // or 0 when the walk stops. Taken one at a time, each byte would do the
  // same: resolve its address; if a block claims it, change to that block's
  // firmware file unless it is the current one (only the first byte can
  // cause a change of file, since the others share its block), and read the old
  // byte there when the block holds the address; otherwise, or when no byte
  // can be read there, the old byte is the fill byte.
  std::size_t takePart(std::uint32_t address, const std::uint8_t* newBytes, std::size_t count) {
    const AddressRun run = resolver_.addressRunAt(address);
    // A run ends at 0xFFFFFFFF at the latest, so the addresses taken here
    // do not wrap.
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, std::uint64_t{run.last} - address + 1));
    if (run.block != nullptr && !oldBytes_.isInCurrentFile(*run.block) &&
        !changeFileTo(*run.block, address, newBytes)) {
      return 0;
    }
    const auto taken = oldBytes_.takePart(run, address, take, line_.oldBytes.data() + line_.count);
    line_.count += take;
    line_.parts[line_.partCount++] = {address, take, taken.read, taken.held, taken.pastFileEnd};
    return take;
  }

  // Moves on to `block`'s firmware file and its patch file at the byte at
  // `address`, whose new byte is at `newByte`.
  bool changeFileTo(const FirmwareBlock& block, std::uint32_t address, const std::uint8_t* newByte) {
    oldBytes_.close();
    if (writer_.isOpen()) {
      // The bytes before the change of file end a line of their own in the old file.
      if (line_.count != 0) {
        if (!lineToWriter()) return false;
        line_ = {address, newByte, {}, 0, {}, 0};
      }
      if (!closed(writer_.closeFile())) return false;
    }
    const platform::NativeString& path = blocks_.sourcePath(block);
    if (!oldBytes_.openFileOf(block, path)) {
      PatchStop stop;
      stop.kind = PatchStop::Kind::FirmwareUnreadable;
      stop.firmwareFile = path;
      stopWith(std::move(stop));
      return false;
    }
    return opened(writer_.openFor(block));
  }

  bool endLine() {
    if (!writer_.isOpen()) {
      PatchStop stop;
      stop.kind = PatchStop::Kind::NoPatchFile;
      stop.line = lineText(linePairs());
      stop.address = line_.address;
      stop.count = line_.count;
      stop.cannotCreate = notCreated_;
      stop.patchFile = writer_.fileName();
      stop.system = notCreatedReason_;
      stopWith(std::move(stop));
      return false;
    }
    return lineToWriter();
  }

  BytePairs linePairs() const {
    return {.address = line_.address,
            .oldBytes = line_.oldBytes.data(),
            .sameOldBytes = false,
            .newBytes = line_.newBytes,
            .count = line_.count};
  }

  bool lineToWriter() {
    return toWriter(linePairs(), std::span<const LinePart>(line_.parts.data(), line_.partCount));
  }

  // Where lines leave the walk: hands the byte pairs to the writer (see
  // PatchFileWriter::writeLines), and to the recorder those it took, as
  // `parts` say they were taken. False when the writer could not take them
  // all: the walk has stopped.
  bool toWriter(const BytePairs& pairs, std::span<const LinePart> parts) {
    const LinesWritten written = writer_.writeLines(pairs);
    if (recorder_.isOn()) {
      const WhereWritten where{.opening = openings_,
                               .patchFile = writer_.fileName(),
                               .firmware = oldBytes_.source(),
                               .segment = segmentIndex_};
      recorder_.record(where, parts, written.pairs);
    }
    // A failed write leaves the file open; closing it removes it and tells why.
    return !written.failed || closed(writer_.closeFile());
  }

  // A batch as one part: read from the firmware file, or the fill byte.
  static LinePart batchPart(std::uint32_t address, std::size_t count, bool fill) {
    return {address, count, fill ? 0 : count, fill ? 0 : count, 0};
  }

  void finish() {
    oldBytes_.close();
    static_cast<void>(closed(writer_.finish()));
    outcome_.written = writer_.written();
  }

  // Acts on how a patch file opened: counts the opening, or, for a file the
  // system would not create, keeps the reason for the stop at the next line
  // (a later change of file may yet open one); false, the walk stopped,
  // for any other failure.
  bool opened(OpenResult result) {
    notCreated_ = false;
    notCreatedReason_ = {};
    switch (result.kind) {
      case OpenResult::Kind::Opened:
        ++openings_;
        return true;
      case OpenResult::Kind::CannotCreate:
        notCreated_ = true;
        notCreatedReason_ = std::move(result.reason);
        return true;
      case OpenResult::Kind::WouldOverwrite:
        return stopAtPatchFile(PatchStop::Kind::WouldOverwrite, std::move(result.file), std::move(result.reason));
      case OpenResult::Kind::WriteFailed:
        break;
    }
    return stopAtPatchFile(PatchStop::Kind::WriteFailed, std::move(result.file), std::move(result.reason));
  }

  // Acts on how a patch file closed: false, the walk stopped, when it failed.
  bool closed(CloseResult result) {
    switch (result.kind) {
      case CloseResult::Kind::Closed:
        return true;
      case CloseResult::Kind::WouldOverwrite:
        return stopAtPatchFile(PatchStop::Kind::WouldOverwrite, std::move(result.file), std::move(result.reason));
      case CloseResult::Kind::WriteFailed:
        break;
    }
    return stopAtPatchFile(PatchStop::Kind::WriteFailed, std::move(result.file), std::move(result.reason));
  }

  bool stopAtPatchFile(PatchStop::Kind kind, platform::NativeString file, platform::SystemError reason) {
    PatchStop stop;
    stop.kind = kind;
    stop.patchFile = std::move(file);
    stop.system = std::move(reason);
    stopWith(std::move(stop));
    return false;
  }

  // The first stop is the one the run reports.
  void stopWith(PatchStop stop) {
    if (!stopped_) {
      outcome_.stop = std::move(stop);
    }
    stopped_ = true;
  }

  WalkOutcome& outcome_;
  const FirmwareBlockTable& blocks_;
  AddressResolver resolver_;
  OldByteSource oldBytes_;
  OldBytesBatch batch_;  // of the last batchAt
  PatchFileWriter writer_;
  WalkRecorder recorder_;
  std::size_t openings_ = 0;      // patch file openings so far
  std::size_t segmentIndex_ = 0;  // of the segment being written
  Line line_;
  // Whether the system would not create the patch file of the last change
  // of file, and why.
  bool notCreated_ = false;
  platform::SystemError notCreatedReason_;
  bool stopped_ = false;
};

}  // namespace

WalkOutcome generatePatches(const WalkInputs& inputs, const WalkOptions& options) {
  WalkOutcome outcome;
  PatchWalk walk(inputs, options, outcome);
  walk.walkAll(inputs.segments);
  return outcome;
}

}  // namespace brenvik
