// What the walk did, as it did it: each opening of a patch file, the spans
// of addresses written into it, where old bytes are the fill byte and why,
// and each patch file written, with its lines and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/firmware_block.h"
#include "platform/native_string.h"

namespace brenvik {

// One creation (or reopening) of a patch file in the course of a run. A
// name opened twice (appended to) is two openings.
struct PatchOpening {
  platform::NativeString patchFile;  // as written, with its directory
  SourceIndex firmware = 0;          // the firmware file it is for
  friend bool operator==(const PatchOpening&, const PatchOpening&) = default;
};

// Consecutive addresses written from one segment into one opening.
struct PatchSpan {
  std::size_t opening = 0;     // index into `openings`
  std::size_t segment = 0;     // index of the segment in load address order
  std::uint32_t first = 0;     // first and last address; never wraps
  std::uint32_t last = 0;
  std::uint64_t read = 0;      // old bytes read from the firmware file
  std::uint64_t fill = 0;      // old bytes that are the fill byte: nothing read
  std::string name;            // with --names, a section or symbol that lies in it (nameSpans); else empty
  friend bool operator==(const PatchSpan&, const PatchSpan&) = default;
};

// Why the old bytes of addresses are the fill byte.
enum class FillReason : std::uint8_t {
  NoBlock,      // no block holds them: none claims them, or the one that does ends below them
  PastFileEnd,  // a block holds them, but its firmware file ends before their bytes
};

// Consecutive addresses whose old bytes are the fill byte for one reason,
// in the order written; for PastFileEnd, in one firmware file.
struct FillRange {
  std::uint32_t first = 0;
  std::uint64_t count = 0;
  FillReason reason = FillReason::NoBlock;
  SourceIndex firmware = 0;  // PastFileEnd: the file
  friend bool operator==(const FillRange&, const FillRange&) = default;
};

// A patch file the run wrote: its name, as written, and what it holds.
// Openings of one name add up.
struct WrittenPatchFile {
  platform::NativeString patchFile;
  SourceIndex firmware = 0;  // of its first opening
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const WrittenPatchFile&, const WrittenPatchFile&) = default;
};

// The record of a walk.
struct WalkRecord {
  std::vector<PatchOpening> openings;
  std::vector<PatchSpan> spans;
  std::vector<FillRange> fills;
  friend bool operator==(const WalkRecord&, const WalkRecord&) = default;
};

// A part: bytes of one line at consecutive addresses that resolve alike
// and reach a patch file together. Of its `count` bytes, `read` were read
// from the firmware file; the first `held` lie in the block, and of those
// the ones whose bit is set in `pastFileEnd` (a part of at most 16 bytes)
// lie past the file's end; the rest lie in no block.
struct LinePart {
  std::uint32_t first = 0;
  std::size_t count = 0;
  std::size_t read = 0;
  std::size_t held = 0;
  std::uint16_t pastFileEnd = 0;
};

// Where bytes reached a patch file: in the `opening`-th opening of the run
// (counted from 1), of the patch file `patchFile` (for the firmware file
// `firmware`), from the segment `segment` (its index in load address order).
struct WhereWritten {
  std::size_t opening = 0;
  const platform::NativeString& patchFile;
  SourceIndex firmware = 0;
  std::size_t segment = 0;
};

// Adds bytes to a record as they reach a patch file: every byte extends the
// last span when it is written from the same segment into the same opening,
// at the address after the span's last (a span never wraps past
// 0xFFFFFFFF); otherwise it starts a new span. Fill ranges grow alike.
// Without a record it records nothing.
class WalkRecorder {
 public:
  explicit WalkRecorder(WalkRecord* record) : record_(record) {}

  bool isOn() const { return record_ != nullptr; }

  // Records the first `taken` of `bytes`, written where `where` says.
  void record(const WhereWritten& where, std::span<const LinePart> bytes, std::size_t taken);

 private:
  void addFill(std::uint32_t first, std::uint64_t count, FillReason reason, SourceIndex firmware);

  WalkRecord* record_;
  std::size_t lastOpening_ = 0;  // of the last opening added; 0: none yet
};

}  // namespace brenvik
