// The map of an invocation (--map): which spans of addresses went into which patch
// file, and how many of their old bytes were read or are the fill byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace brenvik {

// Where the patch went: the spans of consecutive addresses written from one
// segment into one patch file, in the order written.
struct PatchMap {
  // One opening of a patch file. A name opened twice in an invocation (appended to)
  // is two entries.
  struct File {
    platform::NativeString patchFile;     // as written, with its directory
    platform::NativeString firmwareFile;  // the firmware file's path as given
    friend bool operator==(const File&, const File&) = default;
  };
  struct Span {
    std::size_t file = 0;        // index into `files`
    std::size_t segment = 0;     // index of the segment in load address order
    std::uint32_t first = 0;     // first and last address; never wraps
    std::uint32_t last = 0;
    std::uint64_t read = 0;      // old bytes read from the firmware file
    std::uint64_t fill = 0;      // old bytes that are the fill byte: nothing read
    friend bool operator==(const Span&, const Span&) = default;
  };
  std::vector<File> files;
  std::vector<Span> spans;
  friend bool operator==(const PatchMap&, const PatchMap&) = default;
};

// One line per span, for the console:
// "<patch file> <FIRST>-<LAST> <n> bytes, <r> read, <f> fill, <firmware file>\n"
// with the addresses in upper-case hexadecimal without leading zeros.
platform::NativeString formatPatchMap(const PatchMap& map);

// A part: bytes of one line at consecutive addresses that resolve alike
// and reach a patch file together, `read` of them read from the firmware
// file and the others the fill byte.
struct LinePart {
  std::uint32_t first = 0;
  std::size_t count = 0;
  std::size_t read = 0;
};

// Adds bytes to a map as they reach a patch file: every byte extends the
// last span when it is written from the same segment into the same opening
// of the same patch file, at the address after the span's last (a span
// never wraps past 0xFFFFFFFF); otherwise it starts a new span. Without a
// map it records nothing.
class PatchMapRecorder {
 public:
  explicit PatchMapRecorder(PatchMap* map) : map_(map) {}

  bool isOn() const { return map_ != nullptr; }

  // Records the first `taken` of `bytes`, written from segment `segment`
  // into the patch file `patchFile` (for `firmwareFile`) in the `opening`-th
  // opening of a patch file in the invocation (counted from 1).
  void record(std::size_t opening, const platform::NativeString& patchFile,
              const platform::NativeString& firmwareFile, std::size_t segment, std::span<const LinePart> bytes,
              std::size_t taken);

 private:
  PatchMap* map_;
  std::size_t lastOpening_ = 0;  // of the last file added; 0: none yet
};

}  // namespace brenvik
