// A note: one fact of a run, or one remedy, as a value. A note has a kind
// and typed fields (paths, words the user can type, addresses, counts,
// bytes), made once where the run gathers its facts (run_notes.cpp). How a
// note reads is said once, in noteText (note_text.cpp); the renderers
// (--explain, the JSON form, the page) format the same values and never
// work a fact out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/native_string.h"

namespace brenvik {

// What a note tells. Each kind has its fields and its wording in one entry
// of the table in note_text.cpp.
enum class NoteKind : std::uint8_t {
  // The command line.
  PathEmpty,             // switch, example
  PathEmptyNextTaken,    // switch, word, next
  PathEmptyNextIsOption, // switch, next
  PathWithEquals,        // path, switch, word
  PathWithTilde,         // switch, home, rest
  OptionWithoutEquals,   // option, word
  OptionWithoutValue,    // option, value
  NotAnArgument,         // options
  BaseNotAnAddress,      //
  BaseTwice,             //
  BaseWithoutFile,       //
  // The ELF file.
  ElfCannotOpen,         // path, verb, reason
  ElfEmpty,              // path
  ElfShortHeader,        // path, length
  ElfNotElf,             // path, bytes
  ElfLooksLikeBabe,      //
  ElfLooksLikeText,      //
  ElfLooksLikeDump,      //
  ElfBadProgramHeader,   // path, entry, phoff, phentsize, phnum, length
  ElfBadSegment,         // path, entry, offset, size, length
  ElfHeadersInSegment,   // path, entry, offset, size, address, headers, first, last
  LinkWithoutHeaders,    //
  ElfIs64,               // path
  ElfIsBigEndian,        // path
  NoElfGiven,            //
  NoLoadableSegment,     //
  ElfIsObject,           //
  // Firmware files.
  FirmwareCannotOpen,    // path, verb, reason
  FirmwareTooMany,       // path, most
  FirmwareTooLargeForBase, // path, length
  FirmwareNotRawUnderBase, // path, base, format, word
  ElfUnderBase,          // path, base
  FirmwareUnknown,       // path
  MismatchFileEnds,      // format, field, offset, length, expected
  MismatchBytes,         // format, field, offset, bytes, expected
  MismatchLength,        // format, field, length, expected
  MismatchValue,         // format, field, offset, value, expected
  ContainerName,         // name
  HoldsContainer,        //
  StartsAsElf,           //
  StartsAsBabe,          //
  StartsAsText,          //
  StartsEmpty,           //
  DumpNeedsBase,         // word (path: the JSON form)
  VectorsNeedBase,       // word (path: the JSON form)
  DumpTooLarge,          // length
  NoFirmwareGiven,       //
  NoBlock,               //
  BaseAgainstVectors,    // path, base, vectors
  // The header file and the output directory.
  HeaderCannotOpen,      // path, verb, reason
  HeaderTooLarge,        // path, most
  HeaderNulByte,         // path, offset
  OutDirIsFile,          // directory
  OutDirMissing,         // directory, command
  // --outcome=.
  OutcomeOverInput,      // path, argument
  OutcomeOverPatchFile,  // path, patch
  OutcomeUnwritable,     // path, reason
  // The walk.
  PatchFileCannotCreate, // file, reason
  LineInNoFirmware,      // address, count
  FirmwareHolds,         // path, ranges, more
  FirmwareHoldsMore,     // path, ranges, more
  FirmwareHoldsNothing,  // path
  FirmwareHoldsDropped,  // path, base, kept
  PutSegmentInFirmware,  //
  FirmwareGone,          // path
  PatchFileOverInput,    // file, command
  PatchFileUnwritten,    // file, reason
  PatchFileUnwrittenNoReason, // file
  NamesUnread,           // why
  NamesBadField,         // field, where, offset, found, problem
  Wrote,                 // file, lines, bytes, firmware
  FillNoBlock,           // first, last, count, fill
  FillPastEnd,           // first, last, count, path, fill
  DroppedUnderFill,      // path, base, kept
  DroppedRemedy,         // command
  SegmentsOverlap,       // lower, lowerAddress, upper, upperAddress, first, last, count, same
  Unreachable,           // base, size, path
  // --check.
  CheckCannotOpen,       // path, verb, reason
  CheckCannotRead,       // path
  CheckPatch,            // file, records, bytes, verdict
  CheckErrorAt,          // line, column, reason
  CheckError,            // reason
  CheckDoesNotFit,       // line, address, expected, found
  CheckOutside,          // line, address
  CheckOutsideDropped,   // line, address, path, kept
  CheckOldUnknown,       // line, address
  CheckPartly,           // oldLine, oldAddress, newLine, newAddress
  CheckContradiction,    // line, address, expected, earlier, found
  CheckOtherFirmware,    // line, name
  CheckConflict,         // file, other, places, first, fileName, line, otherName, otherLine
  CheckDiagnosticAt,     // file, line, column, reason
  CheckWarningAt,        // file, line, column, reason
  CheckDiagnostic,       // file, reason
  CheckMoreDiagnostics,  // file, count
  NewPatchConflict,      // other, places, first, entry, otherName, line
  NewPatchConflictNamed, // other, places, first, entry, otherName, line, name
  CheckConflictsAmong,   // pairs
  ConflictStretch,       // addresses
  ConflictStretchFile,   // file, line, bytes
  ConflictStretchPatch,  // entry, bytes
  ConflictRemedy,        // other
  CheckedUnreadable,     // files
  // --check= inputs.
  CheckCannotList,       // path, reason
  CheckNoPatchFile,      // path
  CheckNotRegular,       // path
  CheckFolders,          // directory, count, word
  CheckStaleOutput,      // file, sign, command
  // --apply=, --undo= and --free.
  ApplyApplied,          // file
  ApplyUndone,           // file
  ApplyAlready,          // file
  UndoAlready,           // file
  ApplyRefused,          // file
  UndoRefused,           // file
  UndoOldUnknown,        // file, line
  ApplyWithElf,
  ApplyNoFirmware,
  ApplyNotRaw,           // path, format
  ApplyOverInput,        // path
  ApplyCannotWrite,      // path, reason
  ApplyReadBackDiffers,  // path, offset
  ApplyWrote,            // path, firmware, changed
  ApplyNothingChanged,
  ApplyDoesNotFitRemedy, // file, word
  FreeRun,               // first, last, size, path
  FreeNone,              // size
  FreeFits,              // first, last, size, path, wanted
  FreeLinkOption,        // first
  FreeLinkScript,        // script
  FreeTooSmallRemedy,    // largest
  FreeBadSize,
  OutcomeOverChecked,    // path, patch, argument
  // port
  PortIncomplete,        //
  PortWithElf,           //
  PortDoesNotFit,        // path, verdict
  PortNotFound,          // line, address
  PortAmbiguous,         // line, address, candidates
  PortOldBytesDiffer,    // line, address, at
  PortReference,         // line, address, reference
  PortNoFreeSpace,       // line, address
  PortUnreadable,        // line, address
  PortWrote,             // file, records
};
// How many kinds there are: one past the last above.
inline constexpr std::size_t kNoteKinds = static_cast<std::size_t>(NoteKind::PortWrote) + 1;

// One field of a note: one of a few kinds of value, each with its own
// payload, whose kind tells how it is shown. Paths, words and names have
// their control characters escaped by every renderer that shows them to a
// person.
struct NoteValue {
  struct Path {  // quoted: 'fw.bin'
    platform::NativeString path;
  };
  struct Word {  // as the system's shell takes it
    platform::NativeString word;
  };
  struct Name {  // as it is
    platform::NativeString name;
  };
  struct Hex {  // a number in hexadecimal ("%X"); a number in the JSON form
    std::uint64_t value = 0;
  };
  struct Address {  // a phone address: eight hex digits
    std::uint32_t value = 0;
  };
  struct Decimal {
    std::uint64_t value = 0;
  };
  struct Bytes {  // as a hex dump shows them: "7F 45 4C 46"
    std::vector<std::uint8_t> bytes;
  };
  struct Range {
    std::uint64_t first = 0;
    std::uint64_t end = 0;  // one past the last
  };
  struct Ranges {  // "A0000000-A0000FFF, ..."
    std::vector<Range> ranges;
  };
  struct Text {  // ASCII, as it stands
    std::string text;
  };
  // One of a few cases, by its index among the forms its wording gives
  // ("{verb|opened|read}") and by a name for the JSON form ("read").
  struct Choice {
    std::uint64_t index = 0;
    std::string name;
  };
  std::variant<Text, Path, Word, Name, Hex, Address, Decimal, Bytes, Ranges, Choice> value;

  static NoteValue path(platform::NativeString path) { return {Path{std::move(path)}}; }
  static NoteValue word(platform::NativeString word) { return {Word{std::move(word)}}; }
  static NoteValue name(platform::NativeString name) { return {Name{std::move(name)}}; }
  static NoteValue hex(std::uint64_t value) { return {Hex{value}}; }
  static NoteValue address(std::uint32_t value) { return {Address{value}}; }
  static NoteValue decimal(std::uint64_t value) { return {Decimal{value}}; }
  static NoteValue dump(std::vector<std::uint8_t> bytes) { return {Bytes{std::move(bytes)}}; }
  static NoteValue rangeList(std::vector<Range> ranges) { return {Ranges{std::move(ranges)}}; }
  static NoteValue ascii(std::string text) { return {Text{std::move(text)}}; }
  static NoteValue choice(std::uint64_t index, std::string name) { return {Choice{index, std::move(name)}}; }

  // The number a plural form counts by ({count|one|many}): a Decimal's
  // or a Hex's; 0 for any other value.
  std::uint64_t count() const {
    if (const auto* d = std::get_if<Decimal>(&value)) return d->value;
    if (const auto* h = std::get_if<Hex>(&value)) return h->value;
    return 0;
  }
};

struct NoteField {
  std::string_view key;  // as the kind's wording and the JSON form name it
  NoteValue value;
};

struct Note {
  NoteKind kind;
  std::vector<NoteField> fields;

  // The field named `key`; a Text field "" when there is none.
  const NoteValue& field(std::string_view key) const;
};

// Whether the note has exactly the fields its kind's wording names (and
// those the kind carries for the JSON form alone): each {field} present,
// none other. Every note rendered is held to it in builds with assertions.
bool noteHasItsFields(const Note& note);

// The kind's name in the JSON form: "elf-headers-in-segment".
std::string_view noteKindName(NoteKind kind);

// How the note reads, its fields put in ("the ELF file 't.elf': program
// header 0 loads ..."); names escaped (escapeControls), words quoted for
// the shell: the sentence alone, without the line's "warning: " or
// indentation (noteLineText) and without "note: " or a line end.
platform::NativeString noteText(const Note& note);

// The note as a line shows it (no line end): "warning: " before a
// warning's text, two blanks before a note attached to the line before.
platform::NativeString noteLineText(const Note& note);
// What the kind's row says of its line: a warning; attached to the line
// before it (a detail of that one).
bool noteIsWarning(NoteKind kind);
bool noteIsAttached(NoteKind kind);

}  // namespace brenvik
