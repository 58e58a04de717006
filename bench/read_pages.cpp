// The input half of the benchmark's floor: reads, through the page cache,
// the whole ELF file and the firmware pages a run of brenvik must read, and
// nothing else. The pages come as a list of runs of whole 4096-byte pages,
// each run two little-endian 32-bit numbers (first page, page count), which
// the benchmark works out from the inputs it wrote. Each run is read with
// pread of whole pages, at most 1 MiB at a time, into one buffer.
//
//   brenvik_read_pages ELF FIRMWARE PAGE-RUNS
//
// Exits 0 when every byte asked for was read, 1 otherwise. Kept to system
// calls, so that it starts as fast as cat does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kChunk = 256 * kPage;

// Reads `count` bytes from `offset` on, a chunk at a time; false on a short read.
bool readRange(int fd, std::uint64_t offset, std::uint64_t count, char* buffer) {
  while (count > 0) {
    const std::size_t now = count < kChunk ? static_cast<std::size_t>(count) : kChunk;
    if (::pread(fd, buffer, now, static_cast<off_t>(offset)) != static_cast<ssize_t>(now)) return false;
    offset += now;
    count -= now;
  }
  return true;
}

// The whole of a small file, into `buffer` (at most `room` bytes); its length, or -1.
ssize_t readSmallFile(const char* path, char* buffer, std::size_t room) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return -1;
  std::size_t length = 0;
  while (length < room) {
    const ssize_t got = ::read(fd, buffer + length, room - length);
    if (got < 0) return -1;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return static_cast<ssize_t>(length);
}

std::uint32_t u32le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  char* buffer = static_cast<char*>(std::malloc(kChunk));
  if (buffer == nullptr) return 1;

  // The ELF file: all of it, up to its end.
  const int elf = ::open(argv[1], O_RDONLY);
  if (elf < 0) return 1;
  const off_t elfLength = ::lseek(elf, 0, SEEK_END);
  if (elfLength < 0 || !readRange(elf, 0, static_cast<std::uint64_t>(elfLength), buffer)) return 1;
  ::close(elf);

  // The page runs: 8 bytes each. The largest list the benchmark writes
  // (every page apart from the next) fits the buffer; a longer one fails.
  char* runs = static_cast<char*>(std::malloc(kChunk));
  if (runs == nullptr) return 1;
  const ssize_t listLength = readSmallFile(argv[3], runs, kChunk);
  if (listLength < 0 || listLength % 8 != 0 || listLength == static_cast<ssize_t>(kChunk)) return 1;

  // The firmware pages, run after run; the last page of the file may be short.
  const int firmware = ::open(argv[2], O_RDONLY);
  if (firmware < 0) return 1;
  const off_t firmwareLength = ::lseek(firmware, 0, SEEK_END);
  if (firmwareLength < 0) return 1;
  const auto fileEnd = static_cast<std::uint64_t>(firmwareLength);
  for (ssize_t at = 0; at < listLength; at += 8) {
    const auto* run = reinterpret_cast<const unsigned char*>(runs + at);
    const std::uint64_t start = std::uint64_t{u32le(run)} * kPage;
    std::uint64_t end = start + std::uint64_t{u32le(run + 4)} * kPage;
    if (end > fileEnd) end = fileEnd;
    if (start >= end || !readRange(firmware, start, end - start, buffer)) return 1;
  }
  ::close(firmware);
  return 0;
}
