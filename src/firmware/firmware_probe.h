// Recognises the format of a firmware file and records its blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "firmware/firmware_block.h"
#include "platform/file_bytes.h"
#include "platform/native_string.h"
#include "platform/system_error.h"

namespace brenvik {

// What probeFirmwareFile found, by kind.
enum class FirmwareProbeResult : std::uint8_t {
  Loaded,
  CannotOpen,    // the file cannot be opened for binary reading
  Unknown,       // no reader recognised it
  OtherFormat,   // a file given as a raw image (--base) is plainly another format
  TooManyFiles,  // one more firmware path than a run tells apart
};

// What a file given as a raw image is instead, when a reader or its first
// bytes tell.
enum class OtherFormat : std::uint8_t { None, Elf, Babe, Cxc };

// The fields the readers check, each format's in the order its files lay
// them out.
enum class FormatField : std::uint8_t {
  None,
  // BABE images
  BabeHeader,       // the 896-byte header
  BabeMagic,        // its first two bytes
  BabeVersion,      // the byte at 3
  BabeWord4,        // the 32-bit words at 4 and 8
  BabeWord8,
  BabeBlockCount,   // the record count at 744
  BabeRecordHead,   // a record's address and size (`index` tells which)
  BabeRecordData,   // where a record's data starts
  // CXC containers
  CxcName,          // the file name's ending
  CxcLength,        // the file's length
  CxcHeaderChunk,   // the 4096-byte header chunk
  CxcWord32,        // the 16-bit words at 32 and 34 of the chunk
  CxcWord34,
  CxcDeclaredSize,  // the sum of the words at 56 and 60
  CxcBaseAddress,   // at 76
  // raw images
  RawVectorTable,   // the first 8 bytes
  RawVector0,       // the vectors at 0 and 4
  RawLiteral0,      // the literals they load
  RawVector4,
  RawLiteral4,
  RawLength,        // the file's length
  // the run
  FirmwareFiles,    // the number of different paths one run tells apart
};

// What a field is called in a note: "magic", "record head", "declared size".
const char* formatFieldName(FormatField field);

// Why a reader did not take a file: the first field that rules it out, in
// the file's own order, where it lies, what it held and what the reader
// expected there.
struct FormatMismatch {
  const char* format = "";      // the format's name: "BABE image", "CXC container", "raw flash dump"
  FormatField field = FormatField::None;
  std::uint64_t offset = 0;     // where the field lies in the file
  std::uint64_t found = 0;      // what it held; for a field the file ends before, the file's length
  const char* expected = "";    // what would have been taken
  bool fileEndsBefore = false;  // the file ends before the field, or it cannot be read there
  std::uint32_t index = 0;      // BabeRecordHead: the record's number, from 0
  // CxcName: the file holds a container's header chunk all the same, and
  // the name the reader went by (the path's last part).
  bool holdsContainer = false;
  platform::NativeString name = {};
  // A field read as bytes (a magic): the bytes it held, as a hex dump
  // shows them.
  std::vector<std::uint8_t> bytes = {};
};

// What a reader made of a file.
struct [[nodiscard]] FormatCheck {
  bool recognised = false;
  FormatMismatch mismatch;  // when not recognised

  explicit operator bool() const { return recognised; }
  static FormatCheck taken() { return {true, {}}; }
  static FormatCheck refused(FormatMismatch why) { return {false, why}; }
};

// What a file's first bytes look like, whatever its name and whether a
// reader took it.
enum class FileStart : std::uint8_t {
  Unknown,     // none of the below
  Empty,       // no byte at all
  Elf,         // 7F 45 4C 46
  Babe,        // BA BE
  ArmVectors,  // a word that loads the program counter from a literal
  Text,        // printable ASCII, tabs and line ends
};

// Tells what the `head` of a file (its first bytes, up to 8) looks like.
FileStart fileStartOf(std::span<const std::uint8_t> head);

// The outcome of loading a firmware file: its kind and, for a failure, why.
struct [[nodiscard]] FirmwareLoad {
  FirmwareProbeResult kind = FirmwareProbeResult::Loaded;
  platform::SystemError system;  // FirmwareProbeResult::CannotOpen: why the system refused
  FileStart start = FileStart::Unknown;  // once opened
  std::uint64_t fileLength = 0;          // once opened
  // FirmwareProbeResult::Unknown: why each reader did not take the file, in
  // the order they were offered it (a --base image: one, about its length).
  // FirmwareProbeResult::OtherFormat: a container refused by the container
  // reader for its name alone: that refusal.
  std::vector<FormatMismatch> mismatches;
  // FirmwareProbeResult::OtherFormat: what the file is.
  OtherFormat other = OtherFormat::None;
  // A raw image given its address (--base) whose own vector table gives
  // another: that address. Loaded all the same: the address given decides.
  std::optional<std::uint32_t> vectorBase;
  // Loaded: the format that took it ("raw flash dump"), and whether the
  // file is its block's bytes and nothing else (a raw image), so that a
  // copy with other bytes in the block is a file of the same format.
  const char* format = "";
  bool bytesOnly = false;

  bool loaded() const { return kind == FirmwareProbeResult::Loaded; }
  // A file no reader took, whose name alone kept the container reader from it.
  bool holdsContainer() const {
    return std::any_of(mismatches.begin(), mismatches.end(), [](const FormatMismatch& m) { return m.holdsContainer; });
  }
  // A file no reader took that starts with a vector table whose handlers
  // lie below 64 KiB: no address can be told from it.
  bool vectorsBelow64KiB() const {
    return std::any_of(mismatches.begin(), mismatches.end(), [](const FormatMismatch& m) {
      return (m.field == FormatField::RawVector4 || m.field == FormatField::RawLiteral4) && !m.fileEndsBefore;
    });
  }
  friend bool operator==(const FirmwareLoad& load, FirmwareProbeResult expected) { return load.kind == expected; }
};

// Opens `path` once and offers it to the readers in the order of
// kFirmwareReaders (BABE, CXC, raw). The first reader that recognises the file adds
// its blocks to `table`, and `fillByte` is set for that format (0xFF for BABE
// and raw images, 0x00 for CXC containers). On failure neither `table` nor
// `fillByte` changes.
FirmwareLoad probeFirmwareFile(const platform::NativeString& path, FirmwareBlockTable& table,
                               std::uint8_t& fillByte);

// Records the whole file at `path` as one raw image whose first byte is at
// phone address `baseAddress`: no vector table is looked for and no other
// format is tried. The block is inserted as the raw reader's would be
// (file offset 0, size the file's length, cxcKind None) and `fillByte` is
// set to 0xFF. Fails with FirmwareProbeResult::CannotOpen when the file cannot be opened
// or is a directory, FirmwareProbeResult::OtherFormat when it is an ELF
// file, a BABE image the reader takes or a CXC container by its header
// chunk, under any name (its header would be read as the phone's bytes), or FirmwareProbeResult::Unknown when its
// length cannot be told or does not fit 32 bits (4 GiB or more); on failure
// neither `table` nor `fillByte` changes. A file whose own vector table
// places it elsewhere is loaded at `baseAddress`, and `vectorBase` tells
// where the table places it.
FirmwareLoad loadRawImageAt(const platform::NativeString& path, std::uint32_t baseAddress,
                            FirmwareBlockTable& table, std::uint8_t& fillByte);

// The window a firmware image is read through (platform::FileBytes):
// large enough that a run of nearby positions costs one mapping or one
// read.
inline constexpr std::size_t kFirmwareWindow = std::size_t{1} << 20;

// Opens `path` to be read as a firmware image; the failed load
// (FirmwareProbeResult::CannotOpen, with the system's reason) when it cannot.
std::optional<FirmwareLoad> openFirmwareFile(const platform::NativeString& path, platform::FileBytes& file);

// Adds the blocks a reader found in `file` (in the order the file declares
// them) to `table`; refused, and nothing added, when the table can tell no
// more firmware files apart.
FormatCheck addFirmwareBlocks(FirmwareBlockTable& table, const platform::NativeString& path,
                              std::vector<FirmwareBlock> blocks);

// A firmware format: its name, its reader and the fill byte of a run that
// loads such a file last.
struct FirmwareReader {
  const char* format;
  FormatCheck (*read)(platform::FileBytes& file, FirmwareBlockTable& table);
  std::uint8_t fillByte;
  bool bytesOnly;  // its files hold their blocks' bytes and nothing else
};

// The formats in the order a firmware file is offered to them: the first
// that takes it reads it. A new format is a reader and an entry here.
extern const std::span<const FirmwareReader> kFirmwareReaders;

// The three readers. Each parses the bytes of `file` (opened by the
// caller), adds its blocks to `table` as those of the file's path when it
// recognises the file, and leaves `table` untouched when it does not. A
// table that can tell no more files apart recognises nothing.

// BABE-headed images: an 896-byte header, a version stretch, block records.
FormatCheck readBabeImage(platform::FileBytes& file, FirmwareBlockTable& table);

// phone_app.cxc, phone_emp_app.cxc and phone_acc.cxc, told apart by name.
FormatCheck readCxcContainer(platform::FileBytes& file, FirmwareBlockTable& table);

// Raw flash dumps that begin with an ARM vector table.
FormatCheck readRawImage(platform::FileBytes& file, FirmwareBlockTable& table);

}  // namespace brenvik
