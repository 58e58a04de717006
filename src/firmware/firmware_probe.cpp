// The prober: one file, three readers in a fixed order, first match wins.
#include "firmware/firmware_probe.h"

#include <algorithm>

namespace brenvik {

// Fields that differ only in where they lie share one name, such as the words at 4 and 8, so the
// mismatch's offset is needed to tell them apart.
const char* formatFieldName(FormatField field) {
  switch (field) {
    case FormatField::None: return "";
    case FormatField::BabeHeader: return "header";
    case FormatField::BabeMagic: return "magic";
    case FormatField::BabeVersion: return "version byte";
    case FormatField::BabeWord4:
    case FormatField::BabeWord8: return "header word";
    case FormatField::BabeBlockCount: return "record count";
    case FormatField::BabeRecordHead: return "record head";
    case FormatField::BabeRecordData: return "record data";
    case FormatField::CxcName: return "name";
    case FormatField::CxcLength: return "length";
    case FormatField::CxcHeaderChunk: return "header chunk";
    case FormatField::CxcWord32:
    case FormatField::CxcWord34: return "header chunk word";
    case FormatField::CxcBaseAddress: return "base address";
    case FormatField::CxcDeclaredSize: return "declared size";
    case FormatField::RawVectorTable: return "vector table";
    case FormatField::RawVector0:
    case FormatField::RawVector4: return "vector";
    case FormatField::RawLiteral0:
    case FormatField::RawLiteral4: return "literal of the vector";
    case FormatField::RawLength: return "length";
    case FormatField::FirmwareFiles: return "firmware files";
  }
  // Every enumerator has a case above, so only a value cast from outside the enumeration gets
  // here.
  return "";
}

// The result is inverted: an empty optional means success and leaves `file` open for the caller,
// while a value is the finished failure to return.
std::optional<FirmwareLoad> openFirmwareFile(const platform::NativeString& path, platform::FileBytes& file) {
  const auto opened = file.openWindowed(path, kFirmwareWindow);
  if (opened) return std::nullopt;
  FirmwareLoad load;
  load.kind = FirmwareProbeResult::CannotOpen;
  load.system = opened.refusal();
  return load;
}

FormatCheck addFirmwareBlocks(FirmwareBlockTable& table, const platform::NativeString& path,
                              std::vector<FirmwareBlock> blocks) {
  // This fails only for a path the table does not know yet once it holds 65536 others; a known
  // path still gets its blocks added.
  if (!table.addFile(path, std::move(blocks))) {
    return FormatCheck::refused({.field = FormatField::FirmwareFiles,
                                 .found = FirmwareBlockTable::kMaxSources,
                                 .expected = "fewer different paths in one run"});
  }
  return FormatCheck::taken();
}

// Each size test comes before the indexing it guards, so a head shorter than 8 bytes can be
// passed. The bytes 18 F0 9F E5 read as the word E59FF018 and give ArmVectors.
FileStart fileStartOf(std::span<const std::uint8_t> head) {
  if (head.empty()) return FileStart::Empty;
  if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return FileStart::Elf;
  if (head.size() >= 2 && head[0] == 0xBA && head[1] == 0xBE) return FileStart::Babe;
  // LDR PC, [PC, #n]: E59FFnnn, little-endian.
  if (head.size() >= 4 && head[3] == 0xE5 && head[2] == 0x9F && (head[1] & 0xF0) == 0xF0) return FileStart::ArmVectors;
  // all_of is true for an empty range, so without the first test an empty file would count as
  // text.
  const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
  });
  return text ? FileStart::Text : FileStart::Unknown;
}

namespace {

constexpr FirmwareReader kReaders[] = {
    {"BABE image", readBabeImage, kFillByteFlash, false},
    {"CXC container", readCxcContainer, kFillByteCxc, false},
    {"raw flash dump", readRawImage, kFillByteFlash, true},
};

}  // namespace

// The header's extern declaration gives this const object external linkage; the span only points
// at kReaders, which lives as long as the program.
const std::span<const FirmwareReader> kFirmwareReaders = kReaders;

FirmwareLoad probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                               std::uint8_t& fillByte) {
  // `kind` starts as Loaded, so the success path never sets it and each failure path must.
  FirmwareLoad load;
  platform::FileBytes file;
  if (auto refused = openFirmwareFile(path, file)) return *refused;
  load.fileLength = file.length().value_or(0);
  // The minimum is taken in 64 bits before narrowing, so a length of 4 GiB does not become 0 where
  // size_t has 32 bits.
  load.start = fileStartOf(file.bytes(0, static_cast<std::size_t>(std::min<std::uint64_t>(load.fileLength, 8))));
  for (const FirmwareReader& reader : kFirmwareReaders) {
    FormatCheck check = reader.read(file, table);
    if (check) {
      // Written only after a reader has taken the file, which keeps the caller's value on failure.
      fillByte = reader.fillByte;
      load.format = reader.format;
      load.bytesOnly = reader.bytesOnly;
      return load;
    }
    // A table that can tell no more files apart refuses the file whatever it is.
    if (check.mismatch.field == FormatField::FirmwareFiles) {
      load.kind = FirmwareProbeResult::TooManyFiles;
      // This replaces the refusals gathered from earlier readers, leaving the full table as the
      // single reason.
      load.mismatches = {check.mismatch};
      return load;
    }
    // The format name comes from the reader's entry, since a refusal such as the CXC reader's
    // leaves it empty.
    check.mismatch.format = reader.format;
    load.mismatches.push_back(std::move(check.mismatch));
  }
  load.kind = FirmwareProbeResult::Unknown;
  return load;
}

}  // namespace brenvik
