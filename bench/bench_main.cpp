// The patch generation benchmark. It writes its own inputs into a scratch
// directory, runs brenvik on each workload as a child process (time and
// peak memory from wait4), runs the literal baseline on the same input and
// checks that both wrote the same bytes, and prints one table. Each run is
// set against the machine's floor for it, measured in the same round: `cat`
// copying the patch files brenvik wrote, plus reading through the page cache
// the ELF file and every firmware page the run must read (the pages its old
// bytes lie on and, for BABE, the pages of the image's header and record
// heads), which brenvik_read_pages does with pread of whole pages. The
// benchmark works those pages out from the inputs it writes. POSIX only.
//
//   brenvik_bench --tool PATH --literal PATH --reader PATH [--runs N] [--keep]
//   brenvik_bench --inputs-only    (writes the inputs, keeps them, runs nothing;
//                                   bench/node_vs_native.sh uses them)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kPage = 4096;

// ---------------------------------------------------------------- inputs

// Cheap varied bytes, so old and new bytes differ from line to line.
class ByteSource {
 public:
  explicit ByteSource(std::uint64_t seed) : state_(seed | 1) {}
  void fill(std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 7;
      state_ ^= state_ << 17;
      bytes[i] = static_cast<std::uint8_t>(state_ >> 24);
    }
  }

 private:
  std::uint64_t state_;
};

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Output {
 public:
  explicit Output(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("cannot create " + path.string());
  }
  void put(const std::vector<std::uint8_t>& bytes) {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw std::runtime_error("write failed");
  }
  // `count` varied bytes, written a chunk at a time.
  void putVaried(ByteSource& source, std::uint64_t count) {
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(count, kMiB));
    while (count > 0) {
      const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
      chunk.resize(now);
      source.fill(chunk.data(), now);
      put(chunk);
      count -= now;
    }
  }

 private:
  std::ofstream out_;
};

struct Segment {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};

void writeElf(const fs::path& path, const std::vector<Segment>& segments, std::uint64_t seed) {
  const std::size_t tableEnd = 52 + 32 * segments.size();
  std::vector<std::uint8_t> head(tableEnd, 0);
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::copy(std::begin(ident), std::end(ident), head.begin());
  head[16] = 2;   // ET_EXEC
  head[18] = 40;  // EM_ARM
  head[20] = 1;
  putU32(head, 28, 52);
  head[40] = 52;
  head[42] = 32;
  head[44] = static_cast<std::uint8_t>(segments.size());
  head[45] = static_cast<std::uint8_t>(segments.size() >> 8);
  std::uint64_t offset = tableEnd;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::size_t at = 52 + 32 * i;
    putU32(head, at, 1);  // PT_LOAD
    putU32(head, at + 4, static_cast<std::uint32_t>(offset));
    putU32(head, at + 8, segments[i].address);
    putU32(head, at + 12, segments[i].address);
    putU32(head, at + 16, segments[i].length);
    putU32(head, at + 20, segments[i].length);
    putU32(head, at + 24, 5);
    putU32(head, at + 28, 4);
    offset += segments[i].length;
  }
  Output out(path);
  out.put(head);
  ByteSource source(seed);
  for (const auto& segment : segments) out.putVaried(source, segment.length);
}

// A raw flash dump whose vector table places its first byte at `base`.
void writeRawImage(const fs::path& path, std::uint32_t base, std::uint64_t length) {
  std::vector<std::uint8_t> vectors(64, 0);
  for (std::uint32_t i = 0; i < 8; ++i) {
    putU32(vectors, 4 * i, 0xE59FF018);  // LDR PC, [PC, #0x18]
    putU32(vectors, 32 + 4 * i, base + 0x100 + 4 * i);
  }
  Output out(path);
  out.put(vectors);
  ByteSource source(0xF1A5);
  out.putVaried(source, length - vectors.size());
}

// The header and version stretch of a version 2 BABE image of `count` blocks.
std::vector<std::uint8_t> babeHead(std::uint32_t count) {
  std::vector<std::uint8_t> head(896 + 256, 0);
  head[0] = 0xBA;
  head[1] = 0xBE;
  head[3] = 2;
  putU32(head, 4, 0x00000060);
  putU32(head, 8, 0x00100000);
  putU32(head, 744, count);
  return head;
}

// A version 2 BABE image of `count` blocks of `blockSize` bytes, placed
// back to back from `base`.
void writeBabeImage(const fs::path& path, std::uint32_t count, std::uint32_t blockSize,
                    std::uint32_t base) {
  Output out(path);
  out.put(babeHead(count));
  ByteSource source(0xBABE);
  std::vector<std::uint8_t> record(8);
  for (std::uint32_t i = 0; i < count; ++i) {
    putU32(record, 0, base + i * blockSize);
    putU32(record, 4, blockSize);
    out.put(record);
    out.putVaried(source, blockSize);
  }
}

// A version 2 BABE image of `count` empty blocks `stride` addresses apart
// from `base`, whose records list them in ascending or descending order.
void writeEmptyBlocksImage(const fs::path& path, std::uint32_t count, std::uint32_t base, bool descending,
                           std::uint32_t stride = 16) {
  Output out(path);
  out.put(babeHead(count));
  std::vector<std::uint8_t> record(8, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    putU32(record, 0, base + (descending ? count - 1 - i : i) * stride);
    out.put(record);
  }
}

// Many firmware files of many empty blocks each, given in an order: each
// file's blocks above the last file's (ascending), below them (descending),
// or every file's blocks between every other's (interleaved).
struct ManyFiles {
  std::string name;
  fs::path dir;
  std::vector<std::string> arguments;  // -e and every -f, in the order given
};

ManyFiles writeManyFiles(const fs::path& scratch, const std::string& order, std::uint32_t files,
                         std::uint32_t blocks) {
  ManyFiles many{order, scratch / ("many-" + order), {"-e../outside.elf"}};
  fs::create_directories(many.dir);
  constexpr std::uint32_t kBase = 0x80000000;
  for (std::uint32_t f = 0; f < files; ++f) {
    const std::string name = std::to_string(f) + ".ssw";
    if (order == "interleaved") {
      writeEmptyBlocksImage(many.dir / name, blocks, kBase + f * 16, false, files * 16);
    } else {
      const std::uint32_t place = order == "descending" ? files - 1 - f : f;
      writeEmptyBlocksImage(many.dir / name, blocks, kBase + place * blocks * 16, order == "descending");
    }
    many.arguments.push_back("-f" + name);
  }
  return many;
}

// `count` segments of `length` bytes spread evenly over `span` bytes from `base`.
std::vector<Segment> spread(std::uint32_t base, std::uint64_t span, std::uint32_t count,
                            std::uint32_t length) {
  std::vector<Segment> segments;
  const std::uint64_t stride = span / count;
  for (std::uint32_t i = 0; i < count; ++i) {
    segments.push_back({static_cast<std::uint32_t>(base + i * stride), length});
  }
  return segments;
}

// A hostile ELF file of `fileSize` bytes whose `entries` program headers each
// select the whole file after the headers (a segment holding them is
// refused), at `vaddr` + i x `step` for entry i.
void writeWholeFileElf(const fs::path& path, std::uint64_t fileSize, std::uint32_t entries, std::uint32_t vaddr,
                       std::uint32_t step) {
  std::vector<std::uint8_t> head(52 + 32 * std::size_t{entries}, 0);
  const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::copy(std::begin(ident), std::end(ident), head.begin());
  head[16] = 2;
  head[18] = 40;
  head[20] = 1;
  putU32(head, 28, 52);
  head[40] = 52;
  head[42] = 32;
  head[44] = static_cast<std::uint8_t>(entries);
  head[45] = static_cast<std::uint8_t>(entries >> 8);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = 52 + 32 * std::size_t{i};
    putU32(head, at, 1);  // PT_LOAD
    putU32(head, at + 4, static_cast<std::uint32_t>(head.size()));
    putU32(head, at + 8, vaddr + i * step);
    putU32(head, at + 16, static_cast<std::uint32_t>(fileSize - head.size()));
    putU32(head, at + 20, static_cast<std::uint32_t>(fileSize - head.size()));
  }
  Output out(path);
  out.put(head);
  ByteSource source(0x6EED);
  out.putVaried(source, fileSize - head.size());
}

// Drops the clean pages of `path` from the page cache and reads it back.
void readBack(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::vector<char> chunk(kMiB);
  while (::read(fd, chunk.data(), chunk.size()) > 0) {
  }
  ::close(fd);
}

std::uint64_t totalBytes(const std::vector<Segment>& segments) {
  std::uint64_t total = 0;
  for (const auto& segment : segments) total += segment.length;
  return total;
}

// ----------------------------------------------------------------- floor

// How a firmware file the benchmark wrote lays out its bytes: enough to
// tell which of its pages a run must read.
struct FirmwareLayout {
  fs::path path;
  std::uint32_t base = 0;  // the address of the first byte of data
  // A BABE image: `blockCount` records from `recordsStart`, each an 8-byte
  // head and `blockSize` bytes of data, the blocks back to back from `base`.
  // None: a raw image, whose byte at offset k holds address base + k.
  std::uint32_t blockCount = 0;
  std::uint32_t blockSize = 0;
  std::uint64_t recordsStart = 0;
};

constexpr std::uint64_t kBabeRecordsStart = 896 + 256;  // the header and a version 2 stretch
constexpr std::uint64_t kRecordHead = 8;

// Runs of whole pages (first page, page count) of `layout`'s file that a run
// on `segments` must read: the image's head (a raw image's vector table and
// the literals it loads; a BABE image's header), every BABE record head, and
// every page an old byte of a segment lies on.
std::vector<std::pair<std::uint32_t, std::uint32_t>> pagesToRead(const FirmwareLayout& layout,
                                                                  const std::vector<Segment>& segments) {
  const std::uint64_t length = fs::file_size(layout.path);
  std::vector<bool> needed((length + kPage - 1) / kPage, false);
  const auto mark = [&](std::uint64_t offset, std::uint64_t count) {
    if (count == 0) return;
    if (offset + count > length) throw std::runtime_error("a segment lies outside " + layout.path.string());
    for (std::uint64_t page = offset / kPage; page <= (offset + count - 1) / kPage; ++page) needed[page] = true;
  };
  const std::uint64_t stride = kRecordHead + layout.blockSize;
  if (layout.blockCount == 0) {
    mark(0, 64);
  } else {
    mark(0, layout.recordsStart);
    for (std::uint64_t i = 0; i < layout.blockCount; ++i) mark(layout.recordsStart + i * stride, kRecordHead);
  }
  for (const auto& segment : segments) {
    if (segment.address < layout.base) throw std::runtime_error("a segment lies before " + layout.path.string());
    std::uint64_t at = segment.address - layout.base;
    const std::uint64_t end = at + segment.length;
    if (layout.blockCount == 0) {
      mark(at, end - at);
      continue;
    }
    while (at < end) {  // block by block
      const std::uint64_t block = at / layout.blockSize, blockEnd = (block + 1) * layout.blockSize;
      const std::uint64_t count = std::min(end, blockEnd) - at;
      if (block >= layout.blockCount) throw std::runtime_error("a segment lies outside " + layout.path.string());
      mark(layout.recordsStart + block * stride + kRecordHead + (at - block * layout.blockSize), count);
      at += count;
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::size_t page = 0; page < needed.size(); ++page) {
    if (!needed[page]) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == page) {
      ++runs.back().second;
    } else {
      runs.emplace_back(static_cast<std::uint32_t>(page), 1);
    }
  }
  return runs;
}

// --------------------------------------------------------------- running

struct ChildRun {
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user + system time
  double peakMiB = 0;
  int status = -1;
};

// Every run of brenvik may map at most this much: an ELF file that asks
// for more than the machine has then ends in "out of memory" instead of
// taking the machine's memory from everyone else on it.
constexpr rlim_t kToolAddressSpace = rlim_t{4} << 30;

// Runs `command` in `dir` with standard output going to `output`, and
// waits for it. The time is the wall time from fork to the end of wait4.
ChildRun runChild(const std::vector<std::string>& command, const fs::path& dir, const fs::path& output,
                  rlim_t addressSpace = RLIM_INFINITY) {
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const rlimit cap{addressSpace, addressSpace};
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(dir.c_str()) != 0 || dup2(fd, 1) < 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  const auto stop = std::chrono::steady_clock::now();
  ChildRun run;
  run.seconds = std::chrono::duration<double>(stop - start).count();
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<fs::path> patchFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".vkp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void emptyDirectory(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(kMiB), by(kMiB);
  while (true) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    if (x.gcount() == 0) return true;
  }
}

// Whether two directories hold the same patch files, byte for byte.
bool sameOutput(const fs::path& a, const fs::path& b) {
  const auto filesA = patchFiles(a), filesB = patchFiles(b);
  if (filesA.empty() || filesA.size() != filesB.size()) return false;
  for (std::size_t i = 0; i < filesA.size(); ++i) {
    if (filesA[i].filename() != filesB[i].filename() || !sameFile(filesA[i], filesB[i])) return false;
  }
  return true;
}

// The last line a run printed, without its line feed.
std::string lastLine(const fs::path& console) {
  std::ifstream in(console, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Settings {
  std::string tool;
  std::string literal;
  std::string reader;  // brenvik_read_pages
  int runs = 5;
  bool keep = false;
  bool inputsOnly = false;
};

struct Workload {
  std::string name;
  fs::path elf;
  fs::path firmware;
  std::uint64_t segmentBytes = 0;
  std::uint32_t blockCount = 0;
  int expectedStatus = 0;
  // The literal baseline runs on this ELF (every k-th segment of `elf`)
  // and its time is scaled by segmentBytes / sampleBytes; none: the whole.
  std::optional<fs::path> sampleElf;
  std::uint64_t sampleBytes = 0;
  // The floor: the firmware pages the run must read, as a file of page
  // runs for brenvik_read_pages, and how many bytes it reads with the ELF file.
  std::optional<fs::path> pageRuns;
  std::uint64_t floorInputBytes = 0;
  // A probe: timed against `cat` of the firmware file to /dev/null.
  bool againstImageCat = false;
};

struct Result {
  std::uint64_t patchBytes = 0;
  double seconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
  double catSeconds = 0;
  double catCpuSeconds = 0;
  double catRatio = 0;        // median of the per-round ratios to cat; 0: no output to copy
  double readSeconds = 0;     // brenvik_read_pages
  double floorSeconds = 0;    // the median of the rounds' cat + read
  double floorRatio = 0;      // the median of the rounds' ratios to cat + read; 0: no floor
  double imageCatSeconds = 0;
  double imageCatRatio = 0;   // the median of the rounds' ratios to `cat image`; 0: not a probe
  double literalSeconds = 0;  // for the whole workload, extrapolated when sampled
  bool literalRun = false;
  bool literalSampled = false;
  bool sameAsLiteral = false;
  std::string ending;  // the last line printed, for runs that end with a message
};

// What the runs of one workload measured.
struct Samples {
  std::vector<double> seconds, cpuSeconds, peakMiB, catSeconds, catCpuSeconds, catRatios;
  std::vector<double> readSeconds, floorSeconds, floorRatios, imageCatSeconds, imageCatRatios;
  std::uint64_t patchBytes = 0;
  std::string ending;
};

Result summarise(const Samples& samples) {
  Result result;
  result.patchBytes = samples.patchBytes;
  result.seconds = median(samples.seconds);
  result.cpuSeconds = median(samples.cpuSeconds);
  result.peakMiB = *std::max_element(samples.peakMiB.begin(), samples.peakMiB.end());
  if (!samples.catSeconds.empty()) {
    result.catSeconds = median(samples.catSeconds);
    result.catCpuSeconds = median(samples.catCpuSeconds);
    result.catRatio = median(samples.catRatios);
  }
  if (!samples.floorRatios.empty()) {
    result.readSeconds = median(samples.readSeconds);
    result.floorSeconds = median(samples.floorSeconds);
    result.floorRatio = median(samples.floorRatios);
  }
  if (!samples.imageCatRatios.empty()) {
    result.imageCatSeconds = median(samples.imageCatSeconds);
    result.imageCatRatio = median(samples.imageCatRatios);
  }
  result.ending = samples.ending;
  return result;
}

class Bench {
 public:
  Bench(Settings settings, fs::path scratch) : settings_(std::move(settings)), scratch_(std::move(scratch)) {}

  // One run of brenvik on `w` in a fresh directory, then, when it wrote
  // patch files, one run of cat copying them and one of brenvik_read_pages
  // reading its input, started the same way; for a probe, `cat` of the image.
  void runOnce(const Workload& w, Samples& samples) {
    const fs::path out = scratch_ / "out", copy = scratch_ / "copy", console = scratch_ / "console.txt";
    emptyDirectory(out);
    const auto run = runChild({settings_.tool, "-e" + w.elf.string(), "-f" + w.firmware.string()}, out, console,
                              kToolAddressSpace);
    if (run.status != w.expectedStatus) {
      throw std::runtime_error(w.name + ": brenvik exited with " + std::to_string(run.status) + ": " +
                               lastLine(console));
    }
    samples.seconds.push_back(run.seconds);
    samples.cpuSeconds.push_back(run.cpuSeconds);
    samples.peakMiB.push_back(run.peakMiB);
    if (w.expectedStatus != 0) samples.ending = lastLine(console);
    if (w.againstImageCat) {
      const auto image = runChild({"cat", w.firmware.string()}, scratch_, "/dev/null");
      if (image.status != 0) throw std::runtime_error(w.name + ": cat of the image failed");
      samples.imageCatSeconds.push_back(image.seconds);
      samples.imageCatRatios.push_back(run.seconds / image.seconds);
    }

    std::vector<std::string> cat{"cat"};
    samples.patchBytes = 0;
    for (const auto& file : patchFiles(out)) {
      cat.push_back(file.string());
      samples.patchBytes += fs::file_size(file);
    }
    if (cat.size() == 1) return;
    emptyDirectory(copy);
    const auto copied = runChild(cat, copy, copy / "copy.vkp");
    samples.catSeconds.push_back(copied.seconds);
    samples.catCpuSeconds.push_back(copied.cpuSeconds);
    samples.catRatios.push_back(run.seconds / copied.seconds);
    if (!w.pageRuns) return;
    const auto read = runChild({settings_.reader, w.elf.string(), w.firmware.string(), w.pageRuns->string()},
                               scratch_, scratch_ / "read.txt");
    if (read.status != 0) throw std::runtime_error(w.name + ": brenvik_read_pages failed");
    samples.readSeconds.push_back(read.seconds);
    samples.floorSeconds.push_back(copied.seconds + read.seconds);
    samples.floorRatios.push_back(run.seconds / (copied.seconds + read.seconds));
  }

  // The literal baseline, once: on the whole input, or on a sample whose
  // output is then checked against brenvik's output for the same sample.
  void runLiteral(const Workload& w, Result& result) {
    const fs::path out = scratch_ / "out", literalOut = scratch_ / "literal";
    const fs::path elf = w.sampleElf.value_or(w.elf);
    emptyDirectory(out);
    runChild({settings_.tool, "-e" + elf.string(), "-f" + w.firmware.string()}, out, scratch_ / "console.txt",
             kToolAddressSpace);
    emptyDirectory(literalOut);
    const auto literal = runChild({settings_.literal, "-e" + elf.string(), "-f" + w.firmware.string()},
                                  literalOut, scratch_ / "console.txt");
    result.literalRun = true;
    result.literalSampled = w.sampleElf.has_value();
    result.literalSeconds =
        w.sampleElf ? literal.seconds * static_cast<double>(w.segmentBytes) / static_cast<double>(w.sampleBytes)
                    : literal.seconds;
    result.sameAsLiteral = literal.status == 0 && sameOutput(out, literalOut);
  }

 private:
  Settings settings_;
  fs::path scratch_;
};

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string mib(std::uint64_t bytes) { return fixed(static_cast<double>(bytes) / kMiB, bytes < kMiB ? 3 : 1); }

void printRow(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string line = "|";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string cell = cells[i];
    const auto width = static_cast<std::size_t>(widths[i]);
    if (cell.size() < width) cell = (i == 0 ? cell + std::string(width - cell.size(), ' ')
                                            : std::string(width - cell.size(), ' ') + cell);
    line += " " + cell + " |";
  }
  std::printf("%s\n", line.c_str());
}

Settings parseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--tool" && i + 1 < argc) {
      settings.tool = argv[++i];
    } else if (argument == "--literal" && i + 1 < argc) {
      settings.literal = argv[++i];
    } else if (argument == "--reader" && i + 1 < argc) {
      settings.reader = argv[++i];
    } else if (argument == "--runs" && i + 1 < argc) {
      settings.runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--keep") {
      settings.keep = true;
    } else if (argument == "--inputs-only") {
      settings.inputsOnly = settings.keep = true;
    } else {
      throw std::runtime_error(
          "usage: brenvik_bench --tool PATH --literal PATH --reader PATH [--runs N] [--keep] | --inputs-only");
    }
  }
  if (settings.inputsOnly) return settings;
  if (settings.tool.empty() || settings.literal.empty() || settings.reader.empty()) {
    throw std::runtime_error("--tool, --literal and --reader are needed");
  }
  settings.tool = fs::absolute(settings.tool).string();
  settings.literal = fs::absolute(settings.literal).string();
  settings.reader = fs::absolute(settings.reader).string();
  return settings;
}

// The processor's model name, as the system tells it; every figure goes
// with it.
std::string cpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
  }
  return "unknown (no model name in /proc/cpuinfo)";
}

// A target of the benchmark: a measured figure against its bound.
struct Target {
  std::string what;
  double measured = 0;
  double bound = 0;
  std::string unit;  // "x" for ratios, " MiB" for memory
};

int runBench(const Settings& settings, const fs::path& scratch) {
  constexpr std::uint32_t kRawBase = 0xA0000000;
  constexpr std::uint64_t kRawLength = 64 * kMiB;
  constexpr std::uint32_t kBabeBase = 0xA0000000;
  constexpr std::uint64_t kBabeSpan = 64 * kMiB;  // block data, whatever the block count
  constexpr std::uint32_t kBlocks = 4096;
  constexpr std::uint32_t kSampleEvery = 16;

  std::printf("Writing inputs to %s ...\n", scratch.c_str());
  std::fflush(stdout);
  writeRawImage(scratch / "raw64.bin", kRawBase, kRawLength);
  for (const std::uint32_t blocks : {kBlocks, 16 * kBlocks}) {
    writeBabeImage(scratch / ("babe" + std::to_string(blocks) + ".bin"), blocks,
                   static_cast<std::uint32_t>(kBabeSpan / blocks), kBabeBase);
  }
  const fs::path raw = scratch / "raw64.bin", babe = scratch / "babe4096.bin",
                 babe65536 = scratch / "babe65536.bin";
  const FirmwareLayout rawLayout{raw, kRawBase, 0, 0, 0};
  const FirmwareLayout babeLayout{babe, kBabeBase, kBlocks, kBabeSpan / kBlocks, kBabeRecordsStart};

  auto elf = [&](const std::string& name, const std::vector<Segment>& segments) {
    writeElf(scratch / name, segments, 0x5EED);
    return scratch / name;
  };
  // The floor of a workload: writes the runs of firmware pages it must read
  // for brenvik_read_pages, and counts the bytes read with the ELF file.
  int pageRunFiles = 0;
  auto withFloor = [&](Workload w, const FirmwareLayout& layout, const std::vector<Segment>& segments) {
    const auto runs = pagesToRead(layout, segments);
    const std::uint64_t length = fs::file_size(layout.path);
    std::vector<std::uint8_t> bytes(8 * runs.size());
    std::uint64_t firmwareBytes = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      putU32(bytes, 8 * i, runs[i].first);
      putU32(bytes, 8 * i + 4, runs[i].second);
      const std::uint64_t start = std::uint64_t{runs[i].first} * kPage;
      firmwareBytes += std::min(length, start + std::uint64_t{runs[i].second} * kPage) - start;
    }
    w.pageRuns = scratch / ("pages" + std::to_string(++pageRunFiles) + ".bin");
    Output(*w.pageRuns).put(bytes);
    w.floorInputBytes = fs::file_size(w.elf) + firmwareBytes;
    return w;
  };
  // 1: about 16 MiB in four segments inside a 64 MiB raw image.
  const auto few16 = spread(kRawBase + 0x100000, 60 * kMiB, 4, 4 * kMiB);
  const auto few8 = spread(kRawBase + 0x100000, 60 * kMiB, 4, 2 * kMiB);
  // 2: the same bytes in 2,000 segments over the BABE image's blocks.
  const auto many16 = spread(kBabeBase + 0x10, kBabeSpan - 0x20, 2000, 8388);
  const auto many8 = spread(kBabeBase + 0x10, kBabeSpan - 0x20, 2000, 4194);
  std::vector<Segment> manySample;
  for (std::size_t i = 0; i < many16.size(); i += kSampleEvery) manySample.push_back(many16[i]);
  // 3: a typical patch, 40 KiB in 30 segments.
  const auto typical = spread(kBabeBase + 0x1234, kBabeSpan - 0x10000, 30, 1365);
  // 4: 65,535 segments of 16 bytes, every 32 bytes from 1 MiB into the raw
  // image: as many segments as an ELF file can list, each its own line.
  const auto tiny = spread(kRawBase + 0x100000, 65535 * 32, 65535, 16);
  const auto tiny8 = spread(kRawBase + 0x100000, 32767 * 32, 32767, 16);
  // 4s: as many, 1 KiB apart over the whole raw image: every page of it is read.
  const auto tinySpread = spread(kRawBase + 0x200, 65535 * 1024, 65535, 16);
  // Hostile files: every program header selects the whole file, each at
  // its own address from 0x10 on, where no firmware file reaches; the run
  // ends on its first line with "no file to write patchstring to".
  writeWholeFileElf(scratch / "greedy200.elf", 4 * kMiB, 200, 0x10, 0x01000000);
  writeWholeFileElf(scratch / "greedy65535.elf", 3 * kMiB, 65535, 0x10, 0x10000);

  const std::vector<Workload> workloads{
      withFloor({"1: 4 segments, raw 64 MiB", elf("few16.elf", few16), raw, totalBytes(few16), 1, 0, {}, 0, {}, 0, false},
                rawLayout, few16),
      withFloor({"2: 2,000 segments, BABE 4,096 blocks", elf("many16.elf", many16), babe, totalBytes(many16),
                 kBlocks, 0, elf("many-sample.elf", manySample), totalBytes(manySample), {}, 0, false},
                babeLayout, many16),
      withFloor({"3: 30 segments, BABE 4,096 blocks", elf("typical.elf", typical), babe, totalBytes(typical), kBlocks,
                 0, {}, 0, {}, 0, false},
                babeLayout, typical),
      withFloor({"4: 65,535 x 16 bytes, raw 64 MiB", elf("tiny.elf", tiny), raw, totalBytes(tiny), 1, 0, {}, 0, {}, 0, false},
                rawLayout, tiny),
      withFloor({"4s: 65,535 x 16 bytes 1 KiB apart, raw", elf("tiny-spread.elf", tinySpread), raw,
                 totalBytes(tinySpread), 1, 0, {}, 0, {}, 0, false},
                rawLayout, tinySpread),
      {"5: 4 MiB, 200 whole-file entries", scratch / "greedy200.elf", raw, 200 * 4 * kMiB, 1, 1, {}, 0, {}, 0, false},
      {"6: 3 MiB, 65,535 whole-file entries", scratch / "greedy65535.elf", raw, 65535 * 3 * kMiB, 1, 1, {}, 0, {}, 0, false},
  };
  constexpr std::size_t kSpread = 4, kGreedy200 = 5, kGreedy65535 = 6;
  const std::vector<Workload> scaled{
      {"1 with half the bytes", elf("few8.elf", few8), raw, totalBytes(few8), 1, 0, {}, 0, {}, 0, false},
      {"2 with half the bytes", elf("many8.elf", many8), babe, totalBytes(many8), kBlocks, 0, {}, 0, {}, 0, false},
      {"4 with half the segments", elf("tiny8.elf", tiny8), raw, totalBytes(tiny8), 1, 0, {}, 0, {}, 0, false},
      {"2 with 16x the blocks", scratch / "many16.elf", babe65536, totalBytes(many16), 16 * kBlocks, 0, {}, 0, {}, 0, false},
      {"3 with 16x the blocks", scratch / "typical.elf", babe65536, totalBytes(typical), 16 * kBlocks, 0, {}, 0, {}, 0, false},
  };

  // The firmware probe alone: a one-byte segment outside every block stops
  // the run at its first line, after the firmware file has been read; it
  // runs against `cat` of the image. Two million empty blocks (16 MB of
  // records), listed in both orders.
  const fs::path lonely = elf("outside.elf", {{0x10, 1}});
  constexpr std::uint32_t kEmptyBlocks = 2000000;
  const fs::path ascending = scratch / "empty-ascending.ssw";
  const fs::path descending = scratch / "empty-descending.ssw";
  writeEmptyBlocksImage(ascending, kEmptyBlocks, 0x80000000, false);
  writeEmptyBlocksImage(descending, kEmptyBlocks, 0x80000000, true);
  const auto probe = [&](const std::string& name, const fs::path& image, std::uint32_t blocks) {
    return Workload{name, lonely, image, 1, blocks, 1, {}, 0, {}, 0, true};
  };
  const std::vector<Workload> probes{
      probe("probe, BABE 4,096 blocks, 64 MiB", babe, kBlocks),
      probe("probe, BABE 65,536 blocks, 64 MiB", babe65536, 16 * kBlocks),
      probe("probe, BABE 2,000,000 empty blocks ascending", ascending, kEmptyBlocks),
      probe("probe, BABE 2,000,000 empty blocks descending", descending, kEmptyBlocks),
  };
  const std::size_t ascendingProbe = 2;
  // A million empty blocks in 1,024 files, in three orders: the order of
  // the files costs no more than a sort.
  constexpr std::uint32_t kManyFiles = 1024;
  std::vector<ManyFiles> manyFiles;
  for (const char* order : {"ascending", "descending", "interleaved"}) {
    manyFiles.push_back(writeManyFiles(scratch, order, kManyFiles, 1024));
  }
  if (settings.inputsOnly) return 0;

  // The inputs go to disk before anything is timed, so that no run shares
  // the machine with the writing back of files just made; then they are
  // dropped from the page cache and read back, so that they are held in
  // memory as files read from disk are (pages just written are held in
  // smaller pieces, which cost more to map).
  ::sync();
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.is_regular_file()) readBack(entry.path());
  }

  // Rounds: every workload runs once per round, so that a spell of load
  // from elsewhere on the machine weighs on all of them alike. Each variant
  // runs right after the workload it is compared with, and comparisons are
  // the median of the rounds' ratios, as for the floor.
  Bench bench(settings, scratch);
  std::vector<const Workload*> jobs;
  for (const auto* list : {&workloads, &scaled, &probes}) {
    for (const auto& w : *list) jobs.push_back(&w);
  }
  const std::size_t firstScaled = workloads.size();
  const std::size_t firstProbe = workloads.size() + scaled.size();
  const std::vector<std::size_t> scaledAfter{0, 1, 3, 1, 2};  // the workload each variant follows
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    order.push_back(i);
    for (std::size_t k = 0; k < scaled.size(); ++k) {
      if (scaledAfter[k] == i) order.push_back(firstScaled + k);
    }
  }
  for (std::size_t j = firstScaled + scaled.size(); j < jobs.size(); ++j) order.push_back(j);
  std::vector<Samples> samples(jobs.size());
  for (int round = 1; round <= settings.runs; ++round) {
    std::printf("Round %d of %d ...\n", round, settings.runs);
    std::fflush(stdout);
    for (const std::size_t j : order) bench.runOnce(*jobs[j], samples[j]);
  }
  // The median of the rounds' ratios of job a's wall (or CPU) time to job b's.
  const auto roundRatio = [&samples](std::size_t a, std::size_t b, bool cpu) {
    std::vector<double> ratios;
    const auto& x = cpu ? samples[a].cpuSeconds : samples[a].seconds;
    const auto& y = cpu ? samples[b].cpuSeconds : samples[b].seconds;
    for (std::size_t r = 0; r < x.size() && r < y.size(); ++r) ratios.push_back(x[r] / y[r]);
    return median(ratios);
  };
  std::vector<Result> results, scaledResults, probeRuns;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    auto& list = j < workloads.size() ? results : j < workloads.size() + scaled.size() ? scaledResults : probeRuns;
    list.push_back(summarise(samples[j]));
  }
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    if (workloads[i].expectedStatus != 0) continue;
    std::printf("Running the literal baseline on %s ...\n", workloads[i].name.c_str());
    std::fflush(stdout);
    bench.runLiteral(workloads[i], results[i]);
  }

  const auto limitOf = [](const Workload& w) { return static_cast<double>(fs::file_size(w.elf)) / kMiB + 16; };
  std::printf("\nbrenvik patch generation: medians of %d rounds; wall time from fork to exit, CPU = user +"
              " system;\npeak = the highest ru_maxrss, with its limit (the ELF file's size + 16 MiB) in brackets\n\n",
              settings.runs);
  const std::vector<int> widths{39, 7, 6, 7, 7, 7, 7, 13, 10, 8, 5};
  printRow({"workload", "seg MiB", "blocks", "out MiB", "wall s", "CPU s", "MiB/s", "peak MiB", "literal s",
            "speedup", "same"},
           widths);
  printRow(std::vector<std::string>(widths.size(), "---"), widths);
  bool allSame = true;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    const auto& w = workloads[i];
    const auto& r = results[i];
    const bool hasOutput = r.catRatio > 0;
    if (r.literalRun) allSame = allSame && r.sameAsLiteral;
    printRow({w.name, mib(w.segmentBytes), std::to_string(w.blockCount), hasOutput ? mib(r.patchBytes) : "-",
              fixed(r.seconds, 3), fixed(r.cpuSeconds, 3),
              hasOutput ? fixed(static_cast<double>(w.segmentBytes) / kMiB / r.seconds, 0) : "-",
              fixed(r.peakMiB, 1) + " (" + fixed(limitOf(w), 0) + ")",
              r.literalRun ? fixed(r.literalSeconds, 2) + (r.literalSampled ? " *" : "") : "-",
              r.literalRun ? fixed(r.literalSeconds / r.seconds, 0) + "x" : "-",
              r.literalRun ? (r.sameAsLiteral ? "yes" : "NO") : "-"},
             widths);
  }
  std::printf("\nliteral: the two-pass scan, a seek and a one-byte read per byte, formatted output (one run);\n"
              "* run on every %u-th segment (%s MiB) and its time scaled to the whole workload.\n"
              "same: the literal baseline wrote the same patch files as brenvik, byte for byte, for that input.\n"
              "5 and 6: seg MiB counts every entry's bytes; each ends on its first line (no patch file):\n",
              kSampleEvery, mib(workloads[1].sampleBytes).c_str());
  for (const std::size_t i : {kGreedy200, kGreedy65535}) {
    std::printf("  %s: %s\n", workloads[i].name.c_str(), results[i].ending.c_str());
  }
  std::printf("\n");

  const std::vector<int> floorWidths{39, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  printRow({"against the floor", "wall s", "out MiB", "cat s", "in MiB", "read s", "floor s", "x floor", "x cat",
            "CPU s"},
           floorWidths);
  printRow(std::vector<std::string>(floorWidths.size(), "---"), floorWidths);
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    const auto& w = workloads[i];
    const auto& r = results[i];
    if (r.floorRatio == 0) continue;
    printRow({w.name, fixed(r.seconds, 3), mib(r.patchBytes), fixed(r.catSeconds, 3), mib(w.floorInputBytes),
              fixed(r.readSeconds, 3), fixed(r.floorSeconds, 3), fixed(r.floorRatio, 2), fixed(r.catRatio, 2),
              fixed(r.cpuSeconds, 3)},
             floorWidths);
  }
  std::printf("\nfloor: cat s, `cat` copying the patch files brenvik wrote, plus read s, brenvik_read_pages\n"
              "reading through the page cache in MiB the ELF file and the firmware pages the run must read\n"
              "(4096 bytes each: those its old bytes lie on, the image's head and every BABE record head),\n"
              "both run after brenvik in the same round. x floor: brenvik's wall time over cat s + read s,\n"
              "x cat: over cat s alone; each the median of the rounds' ratios.\n\n");

  const std::vector<int> scaleWidths{30, 7, 6, 7, 7, 13, 9, 9};
  printRow({"scaling", "seg MiB", "blocks", "wall s", "CPU s", "peak MiB", "wall vs", "CPU vs"}, scaleWidths);
  printRow(std::vector<std::string>(scaleWidths.size(), "---"), scaleWidths);
  // Each row of the first table against its smaller variant, and the
  // larger variants against the row of the first table.
  struct Pair {
    std::string name;
    const Workload* larger;
    const Result* largerResult;
    std::size_t largerJob;
    std::size_t smallerJob;
  };
  const std::vector<Pair> pairs{
      {"1: 16 MiB against 8 MiB", &workloads[0], &results[0], 0, firstScaled + 0},
      {"2: 16 MiB against 8 MiB", &workloads[1], &results[1], 1, firstScaled + 1},
      {"4: 65,535 against 32,767", &workloads[3], &results[3], 3, firstScaled + 2},
      {"2: 65,536 blocks against 4,096", &scaled[3], &scaledResults[3], firstScaled + 3, 1},
      {"3: 65,536 blocks against 4,096", &scaled[4], &scaledResults[4], firstScaled + 4, 2},
  };
  for (const auto& pair : pairs) {
    const Result& r = *pair.largerResult;
    printRow({pair.name, mib(pair.larger->segmentBytes), std::to_string(pair.larger->blockCount), fixed(r.seconds, 3),
              fixed(r.cpuSeconds, 3), fixed(r.peakMiB, 1) + " (" + fixed(limitOf(*pair.larger), 0) + ")",
              fixed(roundRatio(pair.largerJob, pair.smallerJob, false), 2) + "x",
              fixed(roundRatio(pair.largerJob, pair.smallerJob, true), 2) + "x"},
             scaleWidths);
  }
  std::printf("\nvs: the larger workload's time over the smaller one's, which ran right before or after it;\n"
              "the median of the rounds' ratios.\n\n");

  const std::vector<int> probeWidths{45, 7, 7, 8, 9, 7};
  printRow({"probe: start, read the image, stop at once", "wall s", "CPU s", "peak MiB", "cat img s", "x cat"},
           probeWidths);
  printRow(std::vector<std::string>(probeWidths.size(), "---"), probeWidths);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const auto& r = probeRuns[i];
    printRow({probes[i].name, fixed(r.seconds, 3), fixed(r.cpuSeconds, 3), fixed(r.peakMiB, 1),
              fixed(r.imageCatSeconds, 3), fixed(r.imageCatRatio, 2)},
             probeWidths);
  }
  std::printf("\ncat img: `cat` of the image to /dev/null, run after the probe in the same round; x cat: the\n"
              "median of the rounds' ratios.\n");
  // Reading more record heads is work in proportion to the blocks (or to
  // the image, where heads lie close together); what is left once each
  // probe is taken out is the walk's share.
  std::printf("2 with 65,536 blocks against 4,096, each less its probe (derived from the medians above): wall %.2fx\n",
              (scaledResults[3].seconds - probeRuns[1].seconds) / (results[1].seconds - probeRuns[0].seconds));

  // The targets, each a measured figure against its bound.
  // The many files: the tool alone, in rounds, each order's median time.
  std::vector<std::vector<double>> manySeconds(manyFiles.size());
  std::vector<double> manyPeak(manyFiles.size());
  for (int round = 0; round < settings.runs; ++round) {
    for (std::size_t i = 0; i < manyFiles.size(); ++i) {
      std::vector<std::string> command{settings.tool};
      command.insert(command.end(), manyFiles[i].arguments.begin(), manyFiles[i].arguments.end());
      const auto run = runChild(command, manyFiles[i].dir, scratch / "console.txt", kToolAddressSpace);
      if (run.status != 1) throw std::runtime_error("many files, " + manyFiles[i].name + ": status " + std::to_string(run.status));
      manySeconds[i].push_back(run.seconds);
      manyPeak[i] = std::max(manyPeak[i], run.peakMiB);
    }
  }
  std::printf("\n");
  const std::vector<int> manyWidths{45, 7, 9};
  printRow({"1,024 firmware files of 1,024 empty blocks", "wall s", "peak MiB"}, manyWidths);
  printRow(std::vector<std::string>(manyWidths.size(), "---"), manyWidths);
  for (std::size_t i = 0; i < manyFiles.size(); ++i) {
    printRow({"files given " + manyFiles[i].name, fixed(median(manySeconds[i]), 3), fixed(manyPeak[i], 1)}, manyWidths);
  }
  const double manyAscending = median(manySeconds[0]);

  const std::vector<Target> targets{
      {"1: 16 MiB, 4 segments, raw: x floor", results[0].floorRatio, 1.0, "x"},
      {"2: 16 MiB, 2,000 segments, BABE: x floor", results[1].floorRatio, 1.0, "x"},
      {"4: 65,535 x 16 bytes, raw: x floor", results[3].floorRatio, 1.0, "x"},
      {"4s: 65,535 x 16 bytes 1 KiB apart: x floor", results[kSpread].floorRatio, 1.0, "x"},
      {"probe, 4,096 blocks: x cat image", probeRuns[0].imageCatRatio, 1.0, "x"},
      {"probe, 65,536 blocks: x cat image", probeRuns[1].imageCatRatio, 1.0, "x"},
      {"1: 16 MiB against 8 MiB: time", roundRatio(0, firstScaled + 0, false), 2.1, "x"},
      {"2: 16 MiB against 8 MiB: time", roundRatio(1, firstScaled + 1, false), 2.1, "x"},
      {"2: peak memory", results[1].peakMiB, limitOf(workloads[1]), " MiB"},
      {"5: peak memory", results[kGreedy200].peakMiB, limitOf(workloads[kGreedy200]), " MiB"},
      {"6: peak memory", results[kGreedy65535].peakMiB, limitOf(workloads[kGreedy65535]), " MiB"},
      // Records in any order cost O(n log n): a sort, not an insertion each.
      {"2,000,000 blocks: descending against ascending", roundRatio(firstProbe + ascendingProbe + 1,
                                                                    firstProbe + ascendingProbe, false), 3.0, "x"},
      // 16 bytes a block: the table takes twice the 16 MB of records, and
      // the address resolver 8 bytes a block more (a sort of a descending
      // list, half the table, is over before the resolver is built).
      {"2,000,000 blocks descending: peak memory", probeRuns[ascendingProbe + 1].peakMiB, 64, " MiB"},
      // Files in any order are merged once, not each into all before it.
      {"1,024 files descending against ascending", median(manySeconds[1]) / manyAscending, 3.0, "x"},
      {"1,024 files interleaved against ascending", median(manySeconds[2]) / manyAscending, 3.0, "x"},
  };
  std::printf("\nCPU: %s (figures above are of this machine only)\n\n", cpuModel().c_str());
  const std::vector<int> targetWidths{46, 10, 10, 4};
  printRow({"target", "measured", "bound", "met"}, targetWidths);
  printRow(std::vector<std::string>(targetWidths.size(), "---"), targetWidths);
  for (const auto& t : targets) {
    printRow({t.what, fixed(t.measured, 2) + t.unit, "<= " + fixed(t.bound, t.unit == "x" ? 2 : 0) + t.unit,
              t.measured <= t.bound ? "yes" : "NO"},
             targetWidths);
  }
  const std::string stop = "no file to write patchstring to: ";
  std::printf("5 and 6 end as their first line asks (\"%s...\", status 1): %s\n\n", stop.c_str(),
              results[kGreedy200].ending.rfind(stop, 0) == 0 && results[kGreedy65535].ending.rfind(stop, 0) == 0
                  ? "yes"
                  : "NO");
  if (!allSame) {
    std::printf("ERROR: the literal baseline wrote different patch files\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = parseArguments(argc, argv);
    char pattern[] = "/tmp/brenvik-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("cannot create a scratch directory");
    const fs::path scratch = made;
    int status = 1;
    try {
      status = runBench(settings, scratch);
    } catch (...) {
      if (!settings.keep) fs::remove_all(scratch);
      throw;
    }
    if (settings.keep) {
      std::printf("inputs and outputs kept in %s\n", scratch.c_str());
    } else {
      fs::remove_all(scratch);
    }
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "brenvik_bench: %s\n", error.what());
    return 1;
  }
}
