// The port benchmark, on real ARM code nobody here wrote: Debian armhf
// shared libraries in two builds each (bench/port_fetch.sh fetches them
// into a cache directory). Each build's first loadable segment is a raw
// image at A0000000, followed by free space (FF bytes). Patch files of 1
// to 3 records are made at exported functions (.dynsym: address and size),
// at random offsets with random new bytes, and hook-and-body patches: a
// Thumb BL at a function into a body in free space, and in the body a BL
// back to another function. Each is ported from the old build to the new
// one with portPatch.
//
// A record's truth is known where its function has the same size in both
// builds and its old bytes stand at the same offset of the new one: the
// right port is there. A port is wrong when it lands away from a known
// truth, or outside the function of the same name. Reported: wrong ports
// (which must be 0), recall on the known truths, and the time to port one
// patch of 100 records across two 64 MiB images (indexing included).
//
//   brenvik_bench_port CACHE [--patches N] [--seed S] [--only PACKAGE] [--no-time]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "firmware/firmware_probe.h"
#include "firmware/phone_memory.h"
#include "port/port_patch.h"
#include "vkp/vkp_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace brenvik;

constexpr std::uint32_t kBase = 0xA0000000;

struct Function {
  std::uint32_t address = 0;  // in the image, Thumb bit cleared
  std::uint32_t size = 0;
};

struct Build {
  std::vector<std::uint8_t> code;            // the first loadable segment's file bytes
  std::map<std::string, Function> functions;  // exported, by name
};

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("short ELF");
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("short ELF");
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

Build readBuild(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> elf((std::istreambuf_iterator<char>(in)), {});
  if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF\x01\x01", 6) != 0) throw std::runtime_error("no ELF32");
  Build build;
  const std::uint32_t phoff = u32(elf, 28), shoff = u32(elf, 32);
  const std::uint16_t phnum = u16(elf, 44), shentsize = u16(elf, 46), shnum = u16(elf, 48);
  std::uint32_t segOffset = 0, segVaddr = 0, segSize = 0;
  for (std::uint16_t i = 0; i < phnum; ++i) {
    const std::size_t ph = phoff + 32u * i;
    if (u32(elf, ph) == 1) {
      segOffset = u32(elf, ph + 4);
      segVaddr = u32(elf, ph + 8);
      segSize = u32(elf, ph + 16);
      break;
    }
  }
  if (segSize == 0 || segOffset + std::uint64_t{segSize} > elf.size()) throw std::runtime_error("no segment");
  build.code.assign(elf.begin() + segOffset, elf.begin() + segOffset + segSize);
  for (std::uint16_t i = 0; i < shnum; ++i) {
    const std::size_t sh = shoff + std::size_t{shentsize} * i;
    if (u32(elf, sh + 4) != 11) continue;  // SHT_DYNSYM
    const std::uint32_t offset = u32(elf, sh + 16), size = u32(elf, sh + 20), link = u32(elf, sh + 24);
    const std::size_t strtab = shoff + std::size_t{shentsize} * link;
    const std::uint32_t strOffset = u32(elf, strtab + 16);
    for (std::uint32_t s = 16; s + 16 <= size; s += 16) {
      const std::uint32_t name = u32(elf, offset + s), value = u32(elf, offset + s + 4),
                          symSize = u32(elf, offset + s + 8);
      const std::uint8_t info = elf[offset + s + 12];
      const std::uint16_t shndx = u16(elf, offset + s + 14);
      if ((info & 0xF) != 2 || shndx == 0 || symSize < 8) continue;  // STT_FUNC, defined
      const std::uint32_t address = (value & ~1u) - segVaddr;
      if (value < segVaddr || address + std::uint64_t{symSize} > segSize) continue;
      build.functions[reinterpret_cast<const char*>(elf.data() + strOffset + name)] = {kBase + address, symSize};
    }
  }
  return build;
}

// The largest shared library under `dir` (named `stem`.so... when a stem is given).
fs::path sharedLibrary(const fs::path& dir, const std::string& stem = {}) {
  fs::path best;
  std::uintmax_t bestSize = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string name = entry.path().filename().string();
    const std::size_t so = name.find(".so");
    if (so == std::string::npos || (!stem.empty() && name.substr(0, so) != stem)) continue;
    if (entry.file_size() > bestSize) {
      best = entry.path();
      bestSize = entry.file_size();
    }
  }
  return best;
}

std::vector<std::uint8_t> image(const Build& build, std::size_t size) {
  std::vector<std::uint8_t> bytes(std::max(size, build.code.size() + 0x10000), 0xFF);
  std::copy(build.code.begin(), build.code.end(), bytes.begin());
  // The segment starts with the ELF file's own header, which a raw image
  // may not (brenvik takes such a file for an ELF file): its e_ident cleared.
  std::fill(bytes.begin(), bytes.begin() + 16, 0);
  return bytes;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::uint32_t thumbBl(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t v = to - (from + 4);
  const std::uint32_t s = (v >> 24) & 1, i1 = (v >> 23) & 1, i2 = (v >> 22) & 1;
  const std::uint32_t j1 = 1 ^ (i1 ^ s), j2 = 1 ^ (i2 ^ s);
  const std::uint32_t hw1 = 0xF000 | (s << 10) | ((v >> 12) & 0x3FF);
  const std::uint32_t hw2 = 0xD000 | (j1 << 13) | (j2 << 11) | ((v >> 1) & 0x7FF);
  return hw1 | hw2 << 16;
}

// One record the benchmark made, and what is known of its right port.
struct Made {
  std::string function;
  std::uint32_t offset = 0;  // in the function
  bool body = false;
};

struct Tally {
  std::size_t records = 0, known = 0, right = 0, wrong = 0, refused = 0, bodies = 0, bodiesPlaced = 0;
  std::size_t unknownPorted = 0;
  std::size_t unjudged = 0;  // ported where the new build exports no function of the name, into no other function
  std::map<PortRefusal, std::size_t> reasons, missed;  // missed: refused where the truth is known
  void add(const Tally& t) {
    for (const auto& [k, v] : t.missed) missed[k] += v;
    records += t.records, known += t.known, right += t.right, wrong += t.wrong, refused += t.refused;
    bodies += t.bodies, bodiesPlaced += t.bodiesPlaced, unknownPorted += t.unknownPorted;
    unjudged += t.unjudged;
    for (const auto& [k, v] : t.reasons) reasons[k] += v;
  }
};

// Makes `patches` patch files for `oldBuild`, ports each to `newBuild`, and judges.
Tally runPair(const Build& oldBuild, const Build& newBuild, const fs::path& scratch, std::size_t patches,
              std::mt19937& random) {
  Tally tally;
  const std::vector<std::uint8_t> oldImage = image(oldBuild, 0), newImage = image(newBuild, 0);
  writeFile(scratch / "old.bin", oldImage);
  writeFile(scratch / "new.bin", newImage);
  FirmwareBlockTable oldTable, newTable;
  std::uint8_t fill = 0;
  if (!loadRawImageAt(platform::fromAscii((scratch / "old.bin").string()), kBase, oldTable, fill).loaded() ||
      !loadRawImageAt(platform::fromAscii((scratch / "new.bin").string()), kBase, newTable, fill).loaded()) {
    throw std::runtime_error("image not loaded");
  }
  std::vector<std::string> names;
  for (const auto& [name, f] : oldBuild.functions) names.push_back(name);
  if (names.empty()) return tally;
  const std::uint32_t freeStart = kBase + ((static_cast<std::uint32_t>(oldBuild.code.size()) + 0x100) & ~0xFFu);
  for (std::size_t p = 0; p < patches; ++p) {
    std::string text;
    std::vector<Made> made;
    const auto record = [&](std::uint32_t address, const std::uint8_t* old, const std::uint8_t* fresh, std::size_t n) {
      char line[16];
      std::snprintf(line, sizeof line, "%08X: ", address);
      text += line + hex(old, n) + " " + hex(fresh, n) + "\r\n";
    };
    const bool hook = p % 4 == 3;
    if (!hook) {
      const int count = 1 + static_cast<int>(random() % 3);
      for (int r = 0; r < count; ++r) {
        const std::string& name = names[random() % names.size()];
        const Function f = oldBuild.functions.at(name);
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(random() % std::min<std::uint32_t>(16, f.size));
        const std::uint32_t offset = static_cast<std::uint32_t>(random() % (f.size - n + 1));
        const std::uint32_t at = f.address + offset;
        std::vector<std::uint8_t> fresh(n);
        for (auto& b : fresh) b = static_cast<std::uint8_t>(random());
        record(at, &oldImage[at - kBase], fresh.data(), n);
        made.push_back({name, offset, false});
      }
    } else {
      const std::string& name = names[random() % names.size()];
      const std::string& back = names[random() % names.size()];
      const Function f = oldBuild.functions.at(name);
      const std::uint32_t offset = (random() % (f.size - 3)) & ~1u;
      const std::uint32_t at = f.address + offset;
      const std::uint32_t body = freeStart + ((random() % 0x1000) & ~3u);
      std::uint8_t hookBytes[4];
      const std::uint32_t call = thumbBl(at, body);
      std::memcpy(hookBytes, &call, 4);
      record(at, &oldImage[at - kBase], hookBytes, 4);
      made.push_back({name, offset, false});
      std::vector<std::uint8_t> bodyBytes(12), ff(12, 0xFF);
      for (auto& b : bodyBytes) b = static_cast<std::uint8_t>(random() & 0x3F);  // no call among them
      const std::uint32_t ret = thumbBl(body + 8, oldBuild.functions.at(back).address);
      std::memcpy(&bodyBytes[8], &ret, 4);
      record(body, ff.data(), bodyBytes.data(), 12);
      made.push_back({back, 0, true});
    }
    const VkpFile file = readVkp(text);
    PhoneMemory oldMemory(oldTable), newMemory(newTable);
    const PortedPatch ported = portPatch(file, oldMemory, newMemory, {});
    for (std::size_t r = 0; r < made.size(); ++r) {
      const PortedRecord& result = ported.records[r];
      ++tally.records;
      if (made[r].body) {
        ++tally.bodies;
        if (result.ported()) {
          ++tally.bodiesPlaced;
          if (*result.to < kBase + newBuild.code.size()) ++tally.wrong;  // a body inside the code
        } else {
          ++tally.reasons[result.refusal];
        }
        continue;
      }
      const VkpWrite& write = file.writes[r];
      const std::size_t n = write.newEnd - write.newBegin;
      const auto it = newBuild.functions.find(made[r].function);
      const Function oldF = oldBuild.functions.at(made[r].function);
      std::optional<std::uint32_t> truth;
      if (it != newBuild.functions.end() && it->second.size == oldF.size) {
        const std::uint32_t t = it->second.address + made[r].offset;
        if (std::memcmp(&newImage[t - kBase], &oldImage[write.address - kBase], n) == 0) truth = t;
      }
      if (truth) ++tally.known;
      if (!result.ported()) {
        ++tally.refused;
        ++tally.reasons[result.refusal];
        if (truth) ++tally.missed[result.refusal];
        if (truth && std::getenv("PORT_BENCH_VERBOSE")) {
          std::fprintf(stderr, "  missed: %s+%X (size %X) from %08X, %zu bytes, truth %08X: %d\n", made[r].function.c_str(),
                       made[r].offset, oldF.size, write.address, n, *truth, static_cast<int>(result.refusal));
        }
        continue;
      }
      // The new function it lands in, if any.
      std::string landed;
      for (const auto& [name, g] : newBuild.functions) {
        if (*result.to < g.address + g.size && *result.to + n > g.address) {
          char where[16];
          std::snprintf(where, sizeof where, "+%X", *result.to - g.address);
          landed = name + where;
        }
      }
      const bool inFunction = it != newBuild.functions.end() && *result.to >= it->second.address &&
                              *result.to + n <= it->second.address + it->second.size;
      // A function the new build does not export cannot be judged by its
      // name: a port there is wrong only when it lands in another function.
      const bool unnamed = it == newBuild.functions.end();
      if (unnamed && landed.empty()) {
        ++tally.unjudged;
        if (std::getenv("PORT_BENCH_VERBOSE")) {
          std::fprintf(stderr, "  unjudged: %s+%X (size %X, not exported by the new build) from %08X to %08X\n",
                       made[r].function.c_str(), made[r].offset, oldF.size, write.address, *result.to);
        }
        continue;
      }
      if (truth ? *result.to != *truth : !inFunction) {
        ++tally.wrong;
        std::fprintf(stderr, "  wrong: %s+%X (size %X, new size %X) from %08X to %08X (truth %08X), in %s\n",
                     made[r].function.c_str(), made[r].offset, oldF.size,
                     it != newBuild.functions.end() ? it->second.size : 0, write.address, *result.to,
                     truth ? *truth : 0, landed.empty() ? "no function" : landed.c_str());
      } else if (truth) {
        ++tally.right;
      } else {
        ++tally.unknownPorted;
      }
    }
  }
  return tally;
}

// The best and the median of 9 runs, in seconds.
std::pair<double, double> timeHundred(const Build& oldBuild, const Build& newBuild, const fs::path& scratch, std::mt19937& random) {
  const std::vector<std::uint8_t> oldImage = image(oldBuild, std::size_t{64} << 20),
                                  newImage = image(newBuild, std::size_t{64} << 20);
  writeFile(scratch / "old64.bin", oldImage);
  writeFile(scratch / "new64.bin", newImage);
  std::vector<std::string> names;
  for (const auto& [name, f] : oldBuild.functions) names.push_back(name);
  std::string text;
  for (int r = 0; r < 100; ++r) {
    const Function f = oldBuild.functions.at(names[random() % names.size()]);
    const std::uint32_t n = 4, offset = static_cast<std::uint32_t>(random() % (f.size - n + 1)), at = f.address + offset;
    std::uint8_t fresh[4] = {0x00, 0xBF, 0x00, 0xBF};  // two Thumb NOPs
    char line[16];
    std::snprintf(line, sizeof line, "%08X: ", at);
    text += line + hex(&oldImage[at - kBase], n) + " " + hex(fresh, n) + "\r\n";
  }
  const VkpFile file = readVkp(text);
  std::vector<double> times;
  for (int run = 0; run < 9; ++run) {
    const auto start = std::chrono::steady_clock::now();
    FirmwareBlockTable oldTable, newTable;
    std::uint8_t fill = 0;
    (void)loadRawImageAt(platform::fromAscii((scratch / "old64.bin").string()), kBase, oldTable, fill);
    (void)loadRawImageAt(platform::fromAscii((scratch / "new64.bin").string()), kBase, newTable, fill);
    PhoneMemory oldMemory(oldTable), newMemory(newTable);
    const PortedPatch ported = portPatch(file, oldMemory, newMemory, {});
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    (void)ported;
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

const char* reasonName(PortRefusal r) {
  switch (r) {
    case PortRefusal::None: return "none";
    case PortRefusal::NotFound: return "not found";
    case PortRefusal::Ambiguous: return "ambiguous";
    case PortRefusal::OldBytesDiffer: return "old bytes differ";
    case PortRefusal::Reference: return "reference";
    case PortRefusal::NoFreeSpace: return "no free space";
    case PortRefusal::Unreadable: return "unreadable";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: brenvik_bench_port CACHE [--patches N] [--seed S] [--only PACKAGE] [--no-time]\n");
    return 2;
  }
  const fs::path cache = argv[1];
  std::size_t patches = 200;
  unsigned seed = 1;
  std::string only;
  bool time = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-time") == 0) {
      time = false;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--patches") == 0) patches = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    ++i;
  }
  const fs::path scratch = fs::temp_directory_path() / "brenvik-port-bench";
  fs::create_directories(scratch);
  struct Pair {
    const char* kind;
    const char* from;
    const char* to;
  };
  const Pair pairs[] = {{"revision", "bookworm", "bookworm-security"}, {"new version", "bullseye", "bookworm"}};
  std::pair<double, double> timed{-1, -1};
  for (const Pair& pair : pairs) {
    Tally all;
    std::printf("%s (%s -> %s)\n", pair.kind, pair.from, pair.to);
    std::vector<fs::path> packages;
    for (const auto& entry : fs::directory_iterator(cache / "libs" / pair.from)) packages.push_back(entry.path());
    std::sort(packages.begin(), packages.end());
    for (const fs::path& dir : packages) {
      const std::string package = dir.filename().string();
      // Each library's patches drawn from a seed of its own: one library
      // run alone (--only) gives the patches it gives in the whole run.
      std::uint32_t mixed = seed * 0x9E3779B9u;
      for (const char c : package + pair.from) mixed = (mixed ^ static_cast<std::uint8_t>(c)) * 0x01000193u;
      std::mt19937 random(mixed);
      if (!only.empty() && package != only) continue;
      const fs::path other = cache / "libs" / pair.to / package;
      if (!fs::exists(other)) continue;
      const fs::path a = sharedLibrary(dir);
      const std::string aName = a.filename().string();
      const fs::path b = sharedLibrary(other, aName.substr(0, aName.find(".so")));
      if (a.empty() || b.empty()) continue;
      const Build oldBuild = readBuild(a), newBuild = readBuild(b);
      if (oldBuild.code == newBuild.code || oldBuild.functions.empty()) continue;  // the same build twice
      const Tally t = runPair(oldBuild, newBuild, scratch, patches, random);
      std::printf("  %-14s %-28s records %4zu  known %4zu  right %4zu  wrong %zu  recall %.3f  bodies %zu/%zu\n",
                  package.c_str(), a.filename().c_str(), t.records, t.known, t.right, t.wrong,
                  t.known ? double(t.right) / double(t.known) : 0.0, t.bodiesPlaced, t.bodies);
      all.add(t);
      if (time && timed.first < 0 && oldBuild.code.size() > (std::size_t{1} << 20)) timed = timeHundred(oldBuild, newBuild, scratch, random);
    }
    std::printf("  all: records %zu, known truths %zu, right %zu, wrong %zu, recall %.3f, ported without a known truth %zu"
                " (of them unjudged, the function not exported by the new build: %zu)\n",
                all.records, all.known, all.right, all.wrong, all.known ? double(all.right) / double(all.known) : 0.0,
                all.unknownPorted + all.unjudged, all.unjudged);
    std::printf("  refused:");
    for (const auto& [reason, count] : all.reasons) std::printf(" %s %zu;", reasonName(reason), count);
    std::printf("\n  refused where the truth is known:");
    for (const auto& [reason, count] : all.missed) std::printf(" %s %zu;", reasonName(reason), count);
    std::printf("\n");
  }
  if (timed.first >= 0) {
    std::printf("100-record patch across two 64 MiB images: best %.3f s, median %.3f s (of 9)\n", timed.first,
                timed.second);
  }
  fs::remove_all(scratch);
  return 0;
}
