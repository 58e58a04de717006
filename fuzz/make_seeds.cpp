// Writes the seed corpora of the fuzz targets from the test fixture builders:
//   brenvik_fuzz_seeds <corpus directory>
// creates <corpus directory>/{elf,firmware,run,vkp}/<seed name>. The seeds
// are committed; run this again (target fuzz-seeds) after changing it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <stdexcept>
#include <string_view>

#include "patch/patch_generator.h"
#include "patch/patch_header.h"
#include "support/fixtures.h"
#include "support/interface_helpers.h"

namespace {

using namespace testing_support;

constexpr std::string_view kSplit = "#SPLIT#\n";  // as in fuzz_run.cpp

std::filesystem::path corpus;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(corpus / target);
  writeFile(corpus / target / name, bytes);
}

void seed(const std::string& target, const std::string& name, std::string_view text) {
  seed(target, name, Bytes(text.begin(), text.end()));
}

// A patch file as the walk writes it: two firmware files, one a container,
// with a header, names and the version trailer. The container's patch file.
Bytes writtenPatchFile() {
  TempDir dir;
  const Bytes raw = buildRawImage(0xA0000000, 0x200);
  const Bytes container = buildCxcContainer(0xA0100000, patternBytes(64));
  writeFile(dir / "fw.bin", raw);
  writeFile(dir / "phone_app.cxc", container);
  brenvik::FirmwareBlockTable blocks;
  blocks.addFile((dir / "fw.bin").native(), {{.baseAddress = 0xA0000000, .size = 0x200}});
  blocks.addFile((dir / "phone_app.cxc").native(),
                 {{.baseAddress = 0xA0100000, .size = 64, .fileOffset = 4096, .source = 1,
                   .cxcKind = brenvik::CxcKind::App}});
  TestSegments segments;
  segments.insert(0xA0000010, patternBytes(4));
  segments.insert(0xA0100004, patternBytes(40, 5));
  const std::vector<brenvik::NamedAddress> names = {{0xA0100004, brenvik::NamedAddress::Kind::Section, ".text"},
                                                    {0xA0100020, brenvik::NamedAddress::Kind::Symbol, "a/*b"}};
  brenvik::WalkOptions options;
  options.addVersionTrailer = true;
  options.files.header = brenvik::formatHeaderComments("made by hand\n;#pragma enable undo\n");
  options.files.outputDirectory = dir.path().native();
  options.files.names = names;
  const std::vector<platform::FileIdentity> noInputs;
  const auto outcome = brenvik::generatePatches({segments.map(), blocks, 0x00, 2, noInputs}, options);
  if (outcome.stopped()) throw std::runtime_error("the walk stopped");
  return readFile(dir / "out.app.vkp");
}

// The firmware target's input: a byte choosing the name, then the file.
// 0 "fw.bin", 1 "phone_app.cxc", 2 "x/PHONE_EMP_APP.CXC", 3 "myphone_acc.cxc".
Bytes named(std::uint8_t nameIndex, const Bytes& file) {
  Bytes input{nameIndex};
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

// The run target's input: options byte, ELF, then one or two firmware files.
// Options: bit 0 -v, bits 1-2 and 3-4 the names as for the firmware target
// (without the directory).
Bytes run(std::uint8_t options, const Bytes& elf, const Bytes& firmware, const Bytes& second = {}) {
  Bytes input{options};
  for (const Bytes* part : {&elf, &firmware, &second}) {
    if (part == &second && second.empty()) break;
    if (part != &elf) input.insert(input.end(), kSplit.begin(), kSplit.end());
    const std::string_view text(reinterpret_cast<const char*>(part->data()), part->size());
    if (text.find(kSplit) != std::string_view::npos) throw std::runtime_error("a part holds the separator");
    input.insert(input.end(), part->begin(), part->end());
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
    return 2;
  }
  corpus = argv[1];

  const Bytes twoSegments = buildElf({{.vaddr = 0xA0000010, .data = patternBytes(20)},
                                      {.vaddr = 0xA0000100, .data = patternBytes(8, 3)}});
  seed("elf", "two-segments", twoSegments);
  seed("elf", "header-only", buildElf({}, {.phnum = 0}));
  seed("elf", "entries-of-40-bytes", buildElf({{.vaddr = 0x1000, .data = patternBytes(4)}}, {.phentsize = 40}));
  seed("elf", "mixed-types-and-empty",
       buildElf({{.vaddr = 0x80000000, .data = patternBytes(3)},
                 {.vaddr = 0x1000, .data = patternBytes(4), .type = 4},
                 {.vaddr = 0x2000, .data = {}, .memsz = 0x100},
                 {.vaddr = 0x80000000, .data = patternBytes(5)}}));
  // Sections and symbols for the names reader: a Thumb function, an object
  // inside a line, a mapping symbol, a file symbol.
  Bytes withNames = buildElf({{.vaddr = 0xA0001230, .data = patternBytes(8)},
                              {.vaddr = 0xA00F0000, .data = patternBytes(40)}});
  addNameTables(withNames,
                {{.name = ".hook", .addr = 0xA0001230, .size = 8}, {.name = ".text", .addr = 0xA00F0000, .size = 40}},
                {{.name = "hook", .value = 0xA0001231},
                 {.name = "$t", .value = 0xA0001230, .type = 0},
                 {.name = "patched", .value = 0xA00F0001, .shndx = 2},
                 {.name = "table", .value = 0xA00F001C, .type = 1, .shndx = 2},
                 {.name = "volume.c", .type = 4, .shndx = 0xFFF1, .bind = 0}});
  seed("elf", "sections-and-symbols", withNames);

  const std::vector<BabeRecord> records = {{0xA0000000, patternBytes(16)}, {0xA0100000, patternBytes(8)}};
  seed("firmware", "raw", named(0, buildRawImage(0xA0000000, 64)));
  seed("firmware", "babe-v2", named(0, buildBabeImage(records)));
  seed("firmware", "babe-v3", named(0, buildBabeImage(records, {.version = 3})));
  seed("firmware", "babe-v4", named(0, buildBabeImage(records, {.version = 4, .word4 = 0xFFFFFFEF})));
  seed("firmware", "cxc-app", named(1, buildCxcContainer(0xA0100000, patternBytes(16))));
  seed("firmware", "cxc-emp-app-second-chunk", named(2, buildCxcContainer(0xA0200000, patternBytes(16), true)));
  seed("firmware", "cxc-acc", named(3, buildCxcContainer(0xA0300000, patternBytes(16))));

  const Bytes raw = buildRawImage(0xA0000000, 0x200);
  seed("run", "raw", run(1, twoSegments, raw));
  seed("run", "babe-two-files",
       run(0, buildElf({{.vaddr = 0xFFC, .data = patternBytes(16)}, {.vaddr = 0x2000, .data = patternBytes(4)}}),
           buildBabeImage({{0x1000, patternBytes(8)}}), buildBabeImage({{0x1008, patternBytes(8), 0xFF8}})));
  seed("run", "cxc-and-raw",
       run(1 | (1 << 1), buildElf({{.vaddr = 0xA0000010, .data = patternBytes(4)},
                                   {.vaddr = 0xA0100004, .data = patternBytes(20)}}),
           buildCxcContainer(0xA0100000, patternBytes(32)), raw));
  // Two containers of other kinds; then two of the same kind, walked back
  // and forth, so that one patch file name is chosen twice.
  seed("run", "emp-app-and-acc",
       run((2 << 1) | (3 << 3), buildElf({{.vaddr = 0xA0200000, .data = patternBytes(4)},
                                          {.vaddr = 0xA0300010, .data = patternBytes(4)}}),
           buildCxcContainer(0xA0200000, patternBytes(32)), buildCxcContainer(0xA0300000, patternBytes(32), true)));
  seed("run", "same-container-kind-twice",
       run(1 | (1 << 1) | (1 << 3),
           buildElf({{.vaddr = 0xA0100000, .data = patternBytes(2)}, {.vaddr = 0xA0200000, .data = patternBytes(2)},
                     {.vaddr = 0xA0100010, .data = patternBytes(2)}}),
           buildCxcContainer(0xA0100000, patternBytes(32)), buildCxcContainer(0xA0200000, patternBytes(32))));
  seed("run", "wrapping-babe",
       run(0, buildElf({{.vaddr = 0xFFFFFFF8, .data = patternBytes(24)}}),
           buildBabeImage({{0xFFFFFF00, patternBytes(0xFF)}, {0x0, patternBytes(0x40)}}, {.version = 4})));
  seed("run", "first-line-unclaimed",
       run(0, buildElf({{.vaddr = 0x500, .data = {0x12, 0x34}}, {.vaddr = 0xA0000000, .data = {1}}}), raw));
  // The map and a header: on a container chosen twice (the header once per
  // file), and on addresses that wrap past 0xFFFFFFFF (a stretch each side).
  seed("run", "map-and-header-same-kind-twice",
       run(1 | (1 << 1) | (1 << 3) | (1 << 5) | (1 << 6),
           buildElf({{.vaddr = 0xA0100000, .data = patternBytes(2)}, {.vaddr = 0xA0200000, .data = patternBytes(2)},
                     {.vaddr = 0xA0100010, .data = patternBytes(2)}}),
           buildCxcContainer(0xA0100000, patternBytes(32)), buildCxcContainer(0xA0200000, patternBytes(32))));
  seed("run", "map-wrapping-babe",
       run(1 << 5, buildElf({{.vaddr = 0xFFFFFFF8, .data = patternBytes(24)}}),
           buildBabeImage({{0xFFFFFF00, patternBytes(0xFF)}, {0x0, patternBytes(0x40)}}, {.version = 4})));
  seed("vkp", "dialect-sample", vkpDialectSample());
  seed("vkp", "written-by-the-walk", writtenPatchFile());
  seed("vkp", "errors",
       "10: 01XX\n11: 0x123456789\n12: 0i0042,0i+128\n13: \"a/*\"\n14: '\\u12'\n15: 01 0203\n"
       "-20\n16: 01\n#pragma once\n#pragma enable old_equal_00\n;pAtChFiLe=\n17: 01,\n/* open\n");
  seed("vkp", "empty", "");
  seed("vkp", "read-as-patch-tools-read",
       "A0000400: 08XXE803 1006E803\n10: ms,?? 01, */\n+FEF1DB5C\n01335637: 0804E803DEADBEEF 1006E803\n+0\n"
       "A0000400 : 0804 1006\n10: 0804E803/*x*/1006E803\n10: 08040x03E8\n10: 0X03E80610\n10: 0x03E80408;c\n"
       "10: 10 , 06 , E8,03\n10: 'a\"'\n10: \"\\x7F\"\n10: 0i-128\n#pragma_enable old_equal_ff\n"
       "#  pragma enable old_equal_ff\n10: '\x98'\n");
  seed("vkp", "offsets-and-pragmas",
       "#pragma enable old_equal_ff\r+FFFFFF00\r0xFF: 0n1010,0i-00001\r-1\r1: \"\\e\\377\"\\\r'\\xFF'\r"
       "#pragma disable old_equal_ff\r+0\r0: 00 /* a\rb */ 01\r");
  return 0;
}
