// Applying patch files to copies of raw images: the phone memory takes the
// writes; each firmware file changed is copied with them, read back and
// compared before any copy takes its name.
#include "cli/apply_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/file_bytes.h"
#include "platform/output_file.h"
#include "platform/paths.h"

namespace brenvik {
namespace {

using platform::NativeString;

constexpr std::size_t kChunk = std::size_t{1} << 20;

// A stretch of written bytes that lands in one firmware file, at
// addresses the phone memory gives to that file.
struct WrittenStretch {
  std::uint32_t first = 0;
  std::span<const std::uint8_t> bytes;
};
// Those of one firmware file, by first address.
using WrittenIn = std::vector<WrittenStretch>;

// The first stretch of `written` that can reach `address` or past it.
WrittenIn::const_iterator firstReaching(const WrittenIn& written, std::uint32_t address) {
  auto stretch = std::upper_bound(written.begin(), written.end(), address,
                                  [](std::uint32_t a, const WrittenStretch& s) { return a < s.first; });
  if (stretch != written.begin() && std::uint64_t{std::prev(stretch)->first} + std::prev(stretch)->bytes.size() > address) {
    --stretch;
  }
  return stretch;
}

// The `bytes` of the raw image `block` from file offset `offset` on, with
// the written bytes over them, handed to `piece` in order: a stretch of the
// input's bytes (`was` empty), or of written bytes with the input's bytes
// they replace.
template <typename Piece>
void eachPiece(const WrittenIn& written, const FirmwareBlock& block, std::uint64_t offset,
               std::span<const std::uint8_t> bytes, Piece piece) {
  const std::uint64_t first = std::uint64_t{block.baseAddress} + offset;
  const std::uint64_t end = first + bytes.size();
  std::uint64_t at = first;  // the next address to hand on
  for (auto stretch = firstReaching(written, static_cast<std::uint32_t>(first));
       stretch != written.end() && stretch->first < end; ++stretch) {
    const std::uint64_t from = std::max<std::uint64_t>(at, stretch->first);
    const std::uint64_t to = std::min<std::uint64_t>(end, std::uint64_t{stretch->first} + stretch->bytes.size());
    if (from >= to) continue;
    if (at < from) piece(bytes.subspan(static_cast<std::size_t>(at - first), static_cast<std::size_t>(from - at)), {});
    piece(stretch->bytes.subspan(static_cast<std::size_t>(from - stretch->first), static_cast<std::size_t>(to - from)),
          bytes.subspan(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from)));
    at = to;
  }
  if (at < end) piece(bytes.subspan(static_cast<std::size_t>(at - first)), std::span<const std::uint8_t>{});
}

// Whether a written stretch reaches the `count` bytes of the raw image
// `block` from file offset `offset` on.
bool reaches(const WrittenIn& written, const FirmwareBlock& block, std::uint64_t offset, std::size_t count) {
  const std::uint64_t first = std::uint64_t{block.baseAddress} + offset;
  const auto stretch = firstReaching(written, static_cast<std::uint32_t>(first));
  return stretch != written.end() && stretch->first < first + count;
}

// The copy of one firmware file being written.
struct Copy {
  SourceIndex firmware = 0;
  const FirmwareBlock* block = nullptr;
  NativeString path;
  std::unique_ptr<platform::OutputFile> file;
  std::uint64_t changed = 0;
};

}  // namespace

NativeString patchedName(const NativeString& firmwarePath) {
  const NativeString name = platform::fileNameOf(firmwarePath);
  const auto dot = name.find_last_of(platform::NativeChar('.'));
  const NativeString patched = platform::fromAscii(".patched");
  if (dot == NativeString::npos || dot == 0) return name + patched;
  return name.substr(0, dot) + patched + name.substr(dot);
}

ApplyRun applyAndWrite(bool elfGiven, RunInputs& inputs, PhoneMemory& memory) {
  using Refusal = ApplyRun::Refusal;
  ApplyRun run;
  run.files = std::move(inputs.applied);
  if (elfGiven) {
    run.refusal = Refusal::WithElf;
    return run;
  }
  if (inputs.firmwareCount == 0) {
    run.refusal = Refusal::NoFirmware;
    return run;
  }
  std::vector<ApplyRequest> requests;
  for (const PatchFileRead& patch : run.files) {
    requests.push_back({&patch.file, patch.undo ? ApplyDirection::Undo : ApplyDirection::Apply});
  }
  run.outcome = applyPatches(requests, memory);
  if (run.outcome.refused()) {
    run.refusal = Refusal::Verdict;
    return run;
  }

  // The firmware files the writes land in, each a raw image of one block.
  // Each written stretch goes to the file that gives its addresses, and to
  // no other file whose block also claims them.
  std::vector<WrittenIn> writtenIn(inputs.blocks.sourceCount());
  for (const auto& [first, bytes] : memory.written()) {
    const std::uint64_t end = std::uint64_t{first} + bytes.size();
    for (std::uint64_t at = first; at < end;) {
      const AddressRun& held = memory.runAt(static_cast<std::uint32_t>(at));
      const std::uint64_t next = std::min<std::uint64_t>(end, std::uint64_t{held.last} + 1);
      if (held.block != nullptr) {
        // In address order, as the memory keeps them.
        writtenIn[held.block->source].push_back(
            {static_cast<std::uint32_t>(at), std::span<const std::uint8_t>(bytes).subspan(
                                                 static_cast<std::size_t>(at - first), static_cast<std::size_t>(next - at))});
      }
      at = next;
    }
  }
  std::vector<Copy> copies;
  for (SourceIndex source = 0; source < writtenIn.size(); ++source) {
    if (writtenIn[source].empty()) continue;
    const NativeString& path = inputs.blocks.sourcePath(source);
    const auto format = std::find_if(inputs.firmwareFormats.begin(), inputs.firmwareFormats.end(),
                                     [&path](const RunInputs::FirmwareFormat& f) { return f.path == path; });
    const FirmwareBlock* block = nullptr;
    for (const FirmwareBlock& b : inputs.blocks) {
      if (b.source == source) block = &b;
    }
    // A raw image is one block, the whole file from its first byte.
    if (format == inputs.firmwareFormats.end() || !format->bytesOnly || block == nullptr || block->fileOffset != 0) {
      run.refusal = Refusal::NotRaw;
      run.refusedPath = path;
      run.format = format != inputs.firmwareFormats.end() ? format->format : "";
      return run;
    }
    Copy copy;
    copy.firmware = source;
    copy.block = block;
    copy.path = platform::joinPath(inputs.fileOptions.outputDirectory, patchedName(path));
    const auto identity = platform::fileIdentity(copy.path);
    if (identity && std::find(inputs.inputFiles.begin(), inputs.inputFiles.end(), *identity) != inputs.inputFiles.end()) {
      run.refusal = Refusal::WouldOverwrite;
      run.refusedPath = copy.path;
      return run;
    }
    copies.push_back(std::move(copy));
  }

  // Every copy written and read back before any takes its name. The input
  // and the copy are each gone over whole, a chunk at a time.
  std::vector<std::uint8_t> bytes(kChunk);
  for (Copy& copy : copies) {
    const auto fail = [&run, &copy](Refusal refusal, const platform::SystemError& reason) {
      run.refusal = refusal;
      run.refusedPath = copy.path;
      run.system = reason;
    };
    const NativeString& inputPath = inputs.blocks.sourcePath(copy.firmware);
    platform::FileBytes input;
    platform::InputFile source;  // what the system copies within itself
    if (const auto opened = input.openWindowed(inputPath, kChunk); !opened) {
      fail(Refusal::CannotWrite, opened.refusal());
      return run;
    }
    if (!source.open(inputPath)) {
      fail(Refusal::CannotWrite, source.openError());
      return run;
    }
    copy.file = std::make_unique<platform::OutputFile>();
    if (copy.file->create(copy.path) != platform::OutputFile::Created::Yes) {
      fail(Refusal::CannotWrite, copy.file->createError());
      return run;
    }
    const std::uint64_t length = copy.block->size;
    if (input.length() != length || source.length() != length) {  // changed since it was read
      fail(Refusal::CannotWrite, {});
      return run;
    }
    const WrittenIn& written = writtenIn[copy.firmware];
    const auto chunkAt = [length](std::uint64_t offset) {
      return static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - offset));
    };
    // The chunks no write reaches are copied as the input holds them, by
    // the system; one that a write reaches is read, and written with the
    // written bytes over it.
    for (std::uint64_t offset = 0; offset < length && !copy.file->failed();) {
      std::uint64_t untouched = offset;
      while (untouched < length && !reaches(written, *copy.block, untouched, chunkAt(untouched))) {
        untouched += chunkAt(untouched);
      }
      if (untouched != offset) {
        copy.file->copyFrom(source, offset, untouched - offset);
        offset = untouched;
        continue;
      }
      const std::size_t count = chunkAt(offset);
      const auto read = input.bytes(offset, count);
      if (read.size() != count) {
        fail(Refusal::CannotWrite, {});
        return run;
      }
      std::size_t at = 0;
      eachPiece(written, *copy.block, offset, read,
                [&](std::span<const std::uint8_t> piece, std::span<const std::uint8_t> was) {
                  std::memcpy(bytes.data() + at, piece.data(), piece.size());
                  at += piece.size();
                  for (std::size_t i = 0; i < was.size(); ++i) copy.changed += piece[i] != was[i];
                });
      copy.file->write(bytes.data(), count);
      offset += count;
    }
    if (!copy.file->close()) {
      fail(Refusal::CannotWrite, copy.file->writeError());
      return run;
    }
    // Read back: the input's bytes with the writes over them, nothing else.
    platform::FileBytes back;
    const bool opened = static_cast<bool>(back.openWindowed(copy.file->pendingPath(), kChunk));
    if (!opened || back.length() != length) {
      run.refusal = Refusal::ReadBackDiffers;
      run.refusedPath = copy.path;
      run.differsAt = opened && back.length() ? std::min(*back.length(), length) : 0;
      return run;
    }
    for (std::uint64_t offset = 0; offset < length; offset += kChunk) {
      const std::size_t count = chunkAt(offset);
      const auto got = back.bytes(offset, count);
      const auto read = input.bytes(offset, count);
      std::optional<std::size_t> differs;
      if (got.size() != count || read.size() != count) {
        differs = std::min(got.size(), read.size());
      } else {
        std::size_t at = 0;
        eachPiece(written, *copy.block, offset, read, [&](std::span<const std::uint8_t> piece, std::span<const std::uint8_t>) {
          if (!differs && std::memcmp(got.data() + at, piece.data(), piece.size()) != 0) {
            differs = at + static_cast<std::size_t>(
                               std::mismatch(piece.begin(), piece.end(), got.begin() + static_cast<std::ptrdiff_t>(at)).first -
                               piece.begin());
          }
          at += piece.size();
        });
      }
      if (differs) {
        run.refusal = Refusal::ReadBackDiffers;
        run.refusedPath = copy.path;
        run.differsAt = offset + *differs;
        return run;
      }
    }
  }

  for (Copy& copy : copies) {
    if (!copy.file->commit()) {
      run.refusal = Refusal::CannotWrite;
      run.refusedPath = copy.path;
      run.system = copy.file->writeError();
      return run;
    }
    run.written.push_back({copy.firmware, copy.path, copy.changed});
  }
  return run;
}

FreeSpace findFreeSpace(PhoneMemory& memory, const std::vector<const PatchFileRead*>& patches, std::uint64_t wanted) {
  std::vector<AddressSpan> claims;
  for (const PatchFileRead* patch : patches) {
    for (const VkpWrite& write : patch->file.writes) {
      const std::uint64_t count = write.newEnd - write.newBegin;
      const std::uint64_t end = std::uint64_t{write.address} + count;
      // A record that wraps past FFFFFFFF claims both ends.
      claims.push_back({write.address, std::min<std::uint64_t>(end, std::uint64_t{1} << 32)});
      if (end > (std::uint64_t{1} << 32)) claims.push_back({0, end - (std::uint64_t{1} << 32)});
    }
  }
  FreeSpace space;
  space.wanted = wanted;
  std::vector<FreeRun> runs = memory.freeRuns(claims, {.alignment = 4, .minimumSize = wanted != 0 ? wanted : 64});
  for (const FreeRun& run : runs) space.largest = std::max(space.largest, run.size);
  if (wanted != 0 && runs.empty()) {
    // None holds it: how much the largest does, for the advice.
    for (const FreeRun& run : memory.freeRuns(claims, {.alignment = 4, .minimumSize = 1})) {
      space.largest = std::max(space.largest, run.size);
    }
  }
  if (wanted != 0) {
    if (!runs.empty()) space.runs.push_back(runs.front());
    return space;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const FreeRun& a, const FreeRun& b) { return a.size > b.size; });
  space.runs = std::move(runs);
  return space;
}

}  // namespace brenvik
