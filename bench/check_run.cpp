// A check run against `cat` of the same inputs. Writes, into a scratch
// directory under /tmp, a raw image of 64 MiB and 1,000 patch files of 100
// records each (4 to 16 bytes, their old bytes the image's, each file in a
// 64 KiB stretch of its own), then times, in rounds, the tool checking them
// all in one run (`--base=A0000000 -fimage.bin --check=patches`) and `cat`
// of the image and every patch file to /dev/null, each a child process from
// fork to wait, and prints the medians and their ratio. Inputs are read once
// before the first round, so both find them in the page cache. POSIX only.
//
// A second workload is a collection: 20 folders (one a firmware version)
// of 500 patch files each, about 85 MiB, checked without firmware. In a
// folder every file writes 110 records of 4 to 16 bytes into the version's
// 16 MiB of code and 40 records of 16 bytes into its 16 MiB of free space,
// where other files' records lie too: some 64,000 pairs of files that
// conflict (denser than real collections, whose folders of 500 files have
// a few hundred such pairs). It is timed against `cat` of its files, with
// the check's peak memory.
//
//   brenvik_bench_check --tool PATH [--runs N] [--keep]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBase = 0xA0000000;
constexpr std::size_t kImageBytes = std::size_t{64} << 20;
constexpr std::size_t kFiles = 1000;
constexpr std::size_t kRecords = 100;
constexpr std::size_t kStretch = 64 << 10;

void writeBytes(const fs::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs `arguments` with its output thrown away; the seconds from fork to
// wait, the exit status and the child's peak resident memory in KiB.
double timeChild(const std::vector<std::string>& arguments, int& status, long* peakKiB = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  struct rusage usage {};
  wait4(child, &raw, 0, &usage);
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool;
  int runs = 9;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tool" && i + 1 < argc) tool = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
  }
  if (tool.empty()) {
    std::fprintf(stderr, "usage: brenvik_bench_check --tool PATH [--runs N] [--keep]\n");
    return 2;
  }
  tool = fs::absolute(tool).string();
  const fs::path dir = fs::temp_directory_path() / ("brenvik-bench-check-" + std::to_string(getpid()));
  fs::create_directories(dir / "patches");

  std::mt19937 random(1);
  std::vector<char> image(kImageBytes);
  for (char& byte : image) byte = static_cast<char>(random());
  writeBytes(dir / "image.bin", image.data(), image.size());

  std::vector<std::string> files;
  std::uint64_t patchBytes = 0;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto hexOf = [](std::string& text, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      text.push_back(kDigits[bytes[i] >> 4]);
      text.push_back(kDigits[bytes[i] & 15]);
    }
  };
  for (std::size_t f = 0; f < kFiles; ++f) {
    std::string text = "; generated for the check benchmark\r\n";
    for (std::size_t r = 0; r < kRecords; ++r) {
      const std::size_t slot = kStretch / kRecords;
      const std::size_t offset = f * kStretch + r * slot + random() % (slot - 16);
      const std::size_t count = 4 + random() % 13;
      char address[16];
      std::snprintf(address, sizeof address, "%08X: ", static_cast<unsigned>(kBase + offset));
      text += address;
      hexOf(text, reinterpret_cast<const unsigned char*>(image.data() + offset), count);
      text += ' ';
      std::vector<unsigned char> fresh(count);
      for (unsigned char& byte : fresh) byte = static_cast<unsigned char>(random());
      hexOf(text, fresh.data(), count);
      text += "\r\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, "p%04zu.vkp", f);
    const fs::path path = dir / "patches" / name;
    writeBytes(path, text.data(), text.size());
    files.push_back(path.string());
    patchBytes += text.size();
  }

  std::vector<std::string> check = {tool, "--base=A0000000", "-f" + (dir / "image.bin").string(),
                                    "--check=" + (dir / "patches").string()};
  std::vector<std::string> cat = {"/bin/cat", (dir / "image.bin").string()};
  cat.insert(cat.end(), files.begin(), files.end());

  int status = 0;
  timeChild(cat, status);  // into the page cache
  timeChild(check, status);
  if (status != 0) {
    std::fprintf(stderr, "the check run ended with status %d: not every patch applies\n", status);
    return 1;
  }
  std::vector<double> toolTimes, catTimes, ratios;
  for (int round = 0; round < runs; ++round) {
    const double t = timeChild(check, status);
    const double c = timeChild(cat, status);
    toolTimes.push_back(t);
    catTimes.push_back(c);
    ratios.push_back(t / c);
  }
  std::printf("| workload | patch bytes | writes | check | cat | ratio |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf("| 1,000 files of 100 records, a 64 MiB raw image | %.1f MiB | %zu | %.3fs | %.3fs | %.1fx |\n",
              static_cast<double>(patchBytes) / (1 << 20), kFiles * kRecords, median(toolTimes), median(catTimes),
              median(ratios));

  // Applying: 500 of those files (each fits where the others leave the
  // image) to a copy of the image, against `cp` of the image, with the
  // apply run's peak memory.
  constexpr std::size_t kApplied = 500;
  fs::create_directories(dir / "applied");
  fs::create_directories(dir / "out");
  for (std::size_t f = 0; f < kApplied; ++f) fs::copy_file(files[f], dir / "applied" / fs::path(files[f]).filename());
  const std::vector<std::string> apply = {tool, "--base=A0000000", "-f" + (dir / "image.bin").string(),
                                          "--apply=" + (dir / "applied").string(), "--out-dir=" + (dir / "out").string()};
  const std::vector<std::string> copy = {"/bin/cp", (dir / "image.bin").string(), (dir / "out" / "copy.bin").string()};
  timeChild(apply, status);
  if (status != 0) {
    std::fprintf(stderr, "the apply run ended with status %d\n", status);
    return 1;
  }
  std::vector<double> applyTimes, copyTimes, applyRatios;
  long applyPeak = 0;
  for (int round = 0; round < runs; ++round) {
    long peakNow = 0;
    const double t = timeChild(apply, status, &peakNow);
    const double c = timeChild(copy, status);
    applyPeak = std::max(applyPeak, peakNow);
    applyTimes.push_back(t);
    copyTimes.push_back(c);
    applyRatios.push_back(t / c);
  }
  std::printf("| --apply= of 500 of those files to a copy of the image, against cp | | %zu | %.3fs | %.3fs | %.1fx |\n",
              kApplied * kRecords, median(applyTimes), median(copyTimes), median(applyRatios));
  std::printf("\npeak memory of the apply run: %.1f MiB (the image: 64 MiB)\n\n", static_cast<double>(applyPeak) / 1024);

  // The collection.
  constexpr std::size_t kFolders = 20, kFilesPerFolder = 500, kHooks = 110, kBodies = 40;
  std::vector<std::string> collection = {tool};
  std::vector<std::string> catCollection = {"/bin/cat"};
  std::uint64_t collectionBytes = 0;
  std::size_t collectionWrites = 0;
  for (std::size_t folder = 0; folder < kFolders; ++folder) {
    char name[32];
    std::snprintf(name, sizeof name, "v%02zu", folder);
    const fs::path versionDir = dir / "collection" / name;
    fs::create_directories(versionDir);
    collection.push_back("--check=" + versionDir.string());
    const std::uint32_t code = kBase + static_cast<std::uint32_t>(folder) * 0x01000000u;
    const std::uint32_t free = 0xA2000000u + static_cast<std::uint32_t>(folder) * 0x1000000u;
    for (std::size_t f = 0; f < kFilesPerFolder; ++f) {
      std::string text = "; a patch of the collection\r\n";
      const auto record = [&](std::uint32_t address, std::size_t count, bool freeSpace) {
        char head[16];
        std::snprintf(head, sizeof head, "%08X: ", static_cast<unsigned>(address));
        text += head;
        std::vector<unsigned char> bytes(count);
        for (unsigned char& byte : bytes) byte = freeSpace ? 0xFF : static_cast<unsigned char>(random());
        hexOf(text, bytes.data(), count);
        text += ' ';
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        hexOf(text, bytes.data(), count);
        text += "\r\n";
        ++collectionWrites;
      };
      for (std::size_t r = 0; r < kHooks; ++r) record(code + (random() % 0x1000000u & ~3u), 4 + random() % 13, false);
      for (std::size_t r = 0; r < kBodies; ++r) record(free + (random() % 0x1000000u & ~15u), 16, true);
      std::snprintf(name, sizeof name, "p%03zu.vkp", f);
      writeBytes(versionDir / name, text.data(), text.size());
      catCollection.push_back((versionDir / name).string());
      collectionBytes += text.size();
    }
  }
  timeChild(catCollection, status);
  long peak = 0;
  timeChild(collection, status, &peak);
  std::vector<double> collectionTimes, catCollectionTimes, collectionRatios;
  long peakMost = peak;
  for (int round = 0; round < runs; ++round) {
    const double t = timeChild(collection, status, &peak);
    const double c = timeChild(catCollection, status);
    peakMost = std::max(peakMost, peak);
    collectionTimes.push_back(t);
    catCollectionTimes.push_back(c);
    collectionRatios.push_back(t / c);
  }
  std::printf("| a collection: 20 folders of 500 files, no firmware | %.1f MiB | %zu | %.3fs | %.3fs | %.1fx |\n",
              static_cast<double>(collectionBytes) / (1 << 20), collectionWrites, median(collectionTimes),
              median(catCollectionTimes), median(collectionRatios));
  std::printf("\npeak memory of the collection's check: %.1f MiB\n", static_cast<double>(peakMost) / 1024);
  if (!keep) fs::remove_all(dir);
  return 0;
}
