// How every note reads: one entry per kind, its JSON name and its wording,
// with {field} where a field's value goes.
#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "cli/display.h"
#include "cli/note.h"
#include "text/hex.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

struct Wording {
  NoteKind kind;
  std::string_view name;
  std::string_view text;
  std::string_view extra = {};  // fields for the JSON form alone, each followed by a blank
};

constexpr Wording kWordings[] = {
    {NoteKind::PathEmpty, "path-empty", "{switch} takes its path in the same argument, with nothing between: {example}"},
    {NoteKind::PathEmptyNextTaken, "path-empty-next-taken",
     "{switch} takes its path in the same argument, with nothing between: {word}; the next argument, {next}, is not "
     "taken as its path"},
    {NoteKind::PathEmptyNextIsOption, "path-empty-next-is-option",
     "{switch} takes its path in the same argument, with nothing between; the next argument, {next}, is an argument "
     "of its own, so no path was given: {switch}FILE, the path right after the letter"},
    {NoteKind::PathWithEquals, "path-with-equals",
     "the path is {path}: {switch} takes its path right after the letter, with no '=': {word}"},
    {NoteKind::PathWithTilde, "path-with-tilde",
     "no shell expands '~' glued to a switch: write the path out, {switch}{home}{rest}"},
    {NoteKind::OptionWithoutEquals, "option-without-equals",
     "{option} takes its value after '=' in the same argument: {word}"},
    {NoteKind::OptionWithoutValue, "option-without-value",
     "{option} takes its value after '=' in the same argument: {option}={value}"},
    {NoteKind::NotAnArgument, "not-an-argument",
     "arguments are the switches -eFILE, -fFILE and -v (the path right after the letter) and the options {options}"},
    {NoteKind::BaseNotAnAddress, "base-not-an-address",
     "--base= takes 1 to 8 hexadecimal digits, with or without 0x: --base=ADDR, ADDR the phone address of the "
     "file's first byte"},
    {NoteKind::BaseTwice, "base-twice",
     "a --base= applies to the next -f, and this one was followed by another --base= before any -f"},
    {NoteKind::BaseWithoutFile, "base-without-file", "a --base= applies to the next -f, and no -f follows this one"},

    {NoteKind::ElfCannotOpen, "elf-cannot-open", "the ELF file {path} cannot be {verb}: {reason}"},
    {NoteKind::ElfEmpty, "elf-empty", "the ELF file {path} is empty"},
    {NoteKind::ElfShortHeader, "elf-short-header",
     "the ELF file {path} holds {length} bytes, fewer than the 52 of an ELF header"},
    {NoteKind::ElfNotElf, "elf-not-elf",
     "the file {path} given with -e is no ELF file: it starts with {bytes}, where an ELF file starts with 7F 45 4C 46"},
    {NoteKind::ElfLooksLikeBabe, "elf-looks-like-babe",
     "it starts as a BABE firmware image does: give firmware files with -f"},
    {NoteKind::ElfLooksLikeText, "elf-looks-like-text",
     "it starts with text: -e takes the linked patch (an ELF32 file)"},
    {NoteKind::ElfLooksLikeDump, "elf-looks-like-dump",
     "it starts with an ARM vector, as a raw flash dump does: give firmware files with -f"},
    {NoteKind::ElfBadProgramHeader, "elf-bad-program-header",
     "the ELF file {path}: program header {entry} (e_phoff 0x{phoff}, e_phentsize {phentsize}, e_phnum {phnum}) is "
     "not all in the file of {length} bytes"},
    {NoteKind::ElfBadSegment, "elf-bad-segment",
     "the ELF file {path}: program header {entry} names the file bytes from p_offset 0x{offset}, p_filesz 0x{size}, "
     "past the end of the file of {length} bytes"},
    {NoteKind::ElfHeadersInSegment, "elf-headers-in-segment",
     "the ELF file {path}: program header {entry} loads the file bytes from p_offset 0x{offset}, p_filesz 0x{size}, "
     "at {address}, and they take in {headers} of the file itself: patched in, they would overwrite the firmware "
     "at {first}-{last}"},
    {NoteKind::LinkWithoutHeaders, "link-without-headers",
     "link the patch so that no loadable segment holds the headers: with GNU ld, add -Wl,-n (--nmagic) to the link "
     "command"},
    {NoteKind::ElfIs64, "elf-is-64", "{path} is an ELF64 file; brenvik reads ELF32 files (32-bit ARM)"},
    {NoteKind::ElfIsBigEndian, "elf-is-big-endian", "{path} is big-endian; brenvik reads little-endian ELF32 files"},
    {NoteKind::NoElfGiven, "no-elf-given", "no ELF file was given: -eFILE names the linked patch"},
    {NoteKind::NoLoadableSegment, "no-loadable-segment",
     "the ELF file has no loadable segment with file bytes (a PT_LOAD program header with p_filesz above 0)"},
    {NoteKind::ElfIsObject, "elf-is-object",
     "it is an object file (e_type ET_REL), not linked: link it so that its segments sit at phone addresses"},

    {NoteKind::FirmwareCannotOpen, "firmware-cannot-open", "the firmware file {path} cannot be {verb}: {reason}"},
    {NoteKind::FirmwareTooMany, "firmware-too-many",
     "the firmware file {path} is one more than brenvik tells apart in one run: at most {most} different firmware "
     "paths"},
    {NoteKind::FirmwareTooLargeForBase, "firmware-too-large-for-base",
     "the firmware file {path} given after --base= holds {length} bytes: a raw image must be below 4 GiB"},
    {NoteKind::FirmwareNotRawUnderBase, "firmware-not-raw-under-base",
     "the firmware file {path} given after --base={base} is {format}, which tells where its bytes lie itself: give it "
     "without --base=, {word}"},
    {NoteKind::ElfUnderBase, "elf-under-base",
     "the firmware file {path} given after --base={base} is an ELF file: give the linked patch with -e, and firmware "
     "images with -f"},
    {NoteKind::FirmwareUnknown, "firmware-unknown", "the firmware file {path} is none of the formats brenvik reads:"},
    {NoteKind::MismatchFileEnds, "mismatch-file-ends",
     "  {format}: {field} at offset 0x{offset}: the file ends before it (it holds {length} bytes); expected {expected}"},
    {NoteKind::MismatchBytes, "mismatch-bytes",
     "  {format}: {field} at offset 0x{offset}: the bytes {bytes}; expected {expected}"},
    {NoteKind::MismatchLength, "mismatch-length", "  {format}: {field}: the file holds {length} bytes; expected {expected}"},
    {NoteKind::MismatchValue, "mismatch-value", "  {format}: {field} at offset 0x{offset}: 0x{value}; expected {expected}"},
    {NoteKind::ContainerName, "container-name",
     "  CXC container: a container is told by its name, phone_app.cxc, phone_emp_app.cxc or phone_acc.cxc, and this "
     "one is named {name}"},
    {NoteKind::HoldsContainer, "holds-container",
     "it holds a CXC container: name it phone_app.cxc (or phone_emp_app.cxc, phone_acc.cxc, for the container it is), "
     "for its patch file starts with the directive that names it in the phone"},
    {NoteKind::StartsAsElf, "starts-as-elf", "it starts as an ELF file does: give the linked patch with -e"},
    {NoteKind::StartsAsBabe, "starts-as-babe",
     "it starts as a BABE image does (the bytes BA BE): its first reason above tells why it is not read as one"},
    {NoteKind::StartsAsText, "starts-as-text", "it starts with text: -f takes a firmware image"},
    {NoteKind::StartsEmpty, "starts-empty", "it is empty"},
    {NoteKind::DumpNeedsBase, "dump-needs-base",
     "a raw dump that does not start with an ARM vector table needs the phone address of its first byte: --base=ADDR "
     "{word}, ADDR in hexadecimal being the address the dump was read from, as the tool that made it shows; nothing "
     "in the file tells it",
     "path "},
    {NoteKind::VectorsNeedBase, "vectors-need-base",
     "its vectors load handlers below 64 KiB, which do not tell where it lies: --base=ADDR {word}, ADDR in "
     "hexadecimal being the address the dump was read from, as the tool that made it shows",
     "path "},
    {NoteKind::DumpTooLarge, "dump-too-large",
     "it holds {length} bytes: brenvik reads a raw dump only below 4 GiB, with --base= or without"},
    {NoteKind::NoFirmwareGiven, "no-firmware-given", "no firmware file was given: -fFILE names one"},
    {NoteKind::NoBlock, "no-block", "the firmware files given hold no block (a BABE image with no records, say)"},
    {NoteKind::BaseAgainstVectors, "base-against-vectors",
     "warning: the firmware file {path} was read from --base={base}, but its own vector table places it at {vectors}; "
     "the old bytes are those of the address given"},

    {NoteKind::HeaderCannotOpen, "header-cannot-open", "the header file {path} cannot be {verb}: {reason}"},
    {NoteKind::HeaderTooLarge, "header-too-large", "the header file {path} is larger than {most} bytes"},
    {NoteKind::HeaderNulByte, "header-nul-byte",
     "the header file {path} holds a NUL byte at offset {offset}: a header file is text"},
    {NoteKind::OutDirIsFile, "out-dir-is-file", "--out-dir= names {directory}, which is a file, not a directory"},
    {NoteKind::OutDirMissing, "out-dir-missing",
     "there is no directory {directory}; --out-dir= does not make one: make it first, {command}"},

    {NoteKind::OutcomeOverInput, "outcome-over-input",
     "--outcome= names {path}, the input file of argument {argument}: nothing was read or written; give --outcome= a "
     "file of its own"},
    {NoteKind::OutcomeOverPatchFile, "outcome-over-patch-file",
     "--outcome= names {path}, which is the patch file {patch} of this run: the patch files are written, the JSON "
     "form is not; give --outcome= a file of its own"},
    {NoteKind::OutcomeUnwritable, "outcome-unwritable",
     "the outcome file {path} could not be written: {reason}; the patch files are as the lines above say"},

    {NoteKind::PatchFileCannotCreate, "patch-file-cannot-create",
     "the patch file {file} could not be created: {reason}"},
    {NoteKind::LineInNoFirmware, "line-in-no-firmware",
     "the line at {address} ({count} bytes) lies in no firmware file, and no patch file is open to take it"},
    {NoteKind::FirmwareHolds, "firmware-holds", "  {path} holds {ranges}"},
    {NoteKind::FirmwareHoldsMore, "firmware-holds", "  {path} holds {ranges} and {more} more ranges"},
    {NoteKind::FirmwareHoldsNothing, "firmware-holds-nothing", "  {path} holds no address"},
    {NoteKind::FirmwareHoldsDropped, "firmware-holds-dropped",
     "  {path} holds no address read: its block at {base} was left out for the one of {kept} at the same address"},
    {NoteKind::PutSegmentInFirmware, "put-segment-in-firmware",
     "a patch file is opened at the first byte a firmware file holds; put the lowest segment inside a firmware image"},
    {NoteKind::FirmwareGone, "firmware-gone", "the firmware file {path} could no longer be opened during the run"},
    {NoteKind::PatchFileOverInput, "patch-file-over-input",
     "the patch file name {file} names one of the input files; make a directory for the patch files and name it "
     "with --out-dir=: {command}, then the same command line with --out-dir=DIR"},
    {NoteKind::PatchFileUnwritten, "patch-file-unwritten",
     "the patch file {file} could not be written whole: {reason}; the name keeps what it held before the run"},
    {NoteKind::PatchFileUnwrittenNoReason, "patch-file-unwritten",
     "the patch file {file} could not be written whole (a full disk, a file-size limit, a pipe whose reader went "
     "away); the name keeps what it held before the run"},
    {NoteKind::NamesUnread, "names-unread", "--names: the patch files hold no names, for {why}"},
    {NoteKind::NamesBadField, "names-bad-field",
     "--names: the patch files hold no names, for its field {field} ({where}, at offset 0x{offset}) holds 0x{found}: "
     "{problem}"},
    {NoteKind::Wrote, "wrote", "wrote {file}: {lines} text lines, {bytes} bytes, for {firmware}"},
    {NoteKind::FillNoBlock, "fill-no-block",
     "warning: {first}-{last} ({count} bytes) lies in no firmware block: its old bytes are the fill byte {fill}"},
    {NoteKind::FillPastEnd, "fill-past-end",
     "warning: {first}-{last} ({count} bytes) lies past the end of {path}, though a block of it declares those "
     "addresses: its old bytes are the fill byte {fill}"},
    {NoteKind::DroppedUnderFill, "dropped-under-fill",
     "  {path} holds them in its block at {base}, which was dropped, since a block of {kept}, given before it, starts "
     "at the same address"},
    {NoteKind::DroppedRemedy, "dropped-remedy",
     "  to take its block instead, give it first (the other file's block at that address is then dropped): {command}"},
    {NoteKind::SegmentsOverlap, "segments-overlap",
     "warning: the segments of program header {lower} (at {lowerAddress}) and program header {upper} (at "
     "{upperAddress}) both write {first}-{last} ({count} bytes), {same}: the patch has a line for each, and the old "
     "bytes of the second are what the firmware holds before the first is applied"},
    {NoteKind::Unreachable, "unreachable",
     "warning: the block at {base} of {size} bytes in {path} ends at or past 2^32: block ends are taken modulo 2^32, "
     "so no address finds it"},

    {NoteKind::CheckCannotOpen, "check-cannot-open", "the patch file {path} cannot be {verb}: {reason}"},
    {NoteKind::CheckCannotRead, "check-cannot-read", "the patch file {path} could not be read whole"},
    {NoteKind::CheckPatch, "check-patch", "{file}: {records|record|records}, {bytes|byte|bytes}: {verdict}"},
    {NoteKind::CheckErrorAt, "check-error-at", "  line {line}, column {column}: {reason}"},
    {NoteKind::CheckError, "check-error", "  {reason}"},
    {NoteKind::CheckDoesNotFit, "check-does-not-fit",
     "  line {line}: at {address} the patch expects {expected}, the firmware holds {found}"},
    {NoteKind::CheckOutside, "check-outside", "  line {line}: {address} lies in no firmware file"},
    {NoteKind::CheckOutsideDropped, "check-outside-dropped",
     "  line {line}: {address} lies in no firmware file read: the block of {path} there was left out for the one of "
     "{kept} at the same address"},
    {NoteKind::CheckOldUnknown, "check-old-unknown",
     "  line {line}: the record at {address} gives no old bytes, and the firmware does not hold its new bytes"},
    {NoteKind::CheckPartly, "check-partly",
     "  line {oldLine} ({oldAddress}) finds its old bytes, line {newLine} ({newAddress}) its new bytes"},
    {NoteKind::CheckContradiction, "check-contradiction",
     "  line {line}: at {address} the patch expects {expected}, where its line {earlier} leaves {found}"},
    {NoteKind::CheckOtherFirmware, "check-other-firmware",
     "  line {line}: the records after it are for {name}, which is none of the firmware files given"},
    {NoteKind::CheckConflict, "check-conflict",
     "{file} and {other} write different bytes at {places|place|places}, first {first} ({fileName} line {line}, "
     "{otherName} line {otherLine})"},
    {NoteKind::CheckDiagnosticAt, "check-diagnostic-at", "{file}: line {line}, column {column}: {reason}"},
    {NoteKind::CheckWarningAt, "check-warning-at", "{file}: line {line}, column {column}: warning: {reason}"},
    {NoteKind::CheckDiagnostic, "check-diagnostic", "{file}: {reason}"},
    {NoteKind::CheckMoreDiagnostics, "check-more-diagnostics", "{file}: {count} more errors and warnings, not kept"},
    {NoteKind::CheckCannotList, "check-cannot-list", "the directory {path} cannot be listed: {reason}"},
    {NoteKind::CheckNoPatchFile, "check-no-patch-file",
     "the directory {path} holds no patch file: --check= takes the regular files named *.vkp (in any case) in it "
     "and in its sub-folders"},
    {NoteKind::CheckNotRegular, "check-not-regular",
     "{path} is no regular file (a FIFO, a device, or a link that leads nowhere): skipped, never opened"},
    {NoteKind::CheckFolders, "check-folders",
     "the patch files of {directory} lie in {count} folders, and conflicts between files of different folders are "
     "reported too; to check one firmware version's folder alone, give that folder: {word}"},
    {NoteKind::CheckStaleOutput, "check-stale-output",
     "{file}, checked in this run, reads as a patch file brenvik wrote ({sign}), likely one left by an earlier "
     "run: remove it and run again, or write the patch elsewhere with --out-dir=: {command}, then the same command "
     "line with --out-dir=DIR"},
    {NoteKind::ApplyApplied, "apply-applied", "{file}: applied"},
    {NoteKind::ApplyUndone, "apply-undone", "{file}: undone"},
    {NoteKind::ApplyAlready, "apply-already", "{file}: applied already, skipped"},
    {NoteKind::UndoAlready, "undo-already", "{file}: not applied, nothing to undo"},
    {NoteKind::ApplyRefused, "apply-refused", "refusing to apply {file}: nothing written"},
    {NoteKind::UndoRefused, "undo-refused", "refusing to undo {file}: nothing written"},
    {NoteKind::UndoOldUnknown, "undo-old-unknown",
     "refusing to undo {file}: its line {line} gives no old bytes to write back; nothing written"},
    {NoteKind::ApplyWithElf, "apply-with-elf",
     "refusing to apply patch files in a run that makes a patch: give --apply= and --undo= without -e"},
    {NoteKind::ApplyNoFirmware, "apply-no-firmware",
     "no firmware file to apply the patch files to: give each with -fFILE"},
    {NoteKind::ApplyNotRaw, "apply-not-raw",
     "refusing to write a patched copy of {path}: it is a {format}, whose block list carries data beside the blocks "
     "that brenvik does not rebuild; it writes raw images only; nothing written"},
    {NoteKind::ApplyOverInput, "apply-over-input", "refusing to overwrite input file {path}; nothing written"},
    {NoteKind::ApplyCannotWrite, "apply-cannot-write", "unable to write {path}: {reason}; nothing written"},
    {NoteKind::ApplyReadBackDiffers, "apply-read-back-differs",
     "refusing to keep {path}: read back, it differs from what was written at offset 0x{offset}; nothing written"},
    {NoteKind::ApplyWrote, "apply-wrote", "wrote {path}: {firmware} with {changed|byte|bytes} changed"},
    {NoteKind::ApplyNothingChanged, "apply-nothing-changed", "no firmware file changed: nothing written"},
    {NoteKind::ApplyDoesNotFitRemedy, "apply-does-not-fit-remedy",
     "{file} does not fit the firmware as the files before it leave it: a patch made for another firmware version "
     "fits none of this one, and one made over another patch goes after it; check it alone, -f and {word}, to see "
     "every record that does not fit"},
    {NoteKind::FreeRun, "free-run", "{first}-{last} {size|byte|bytes} free in {path}"},
    {NoteKind::FreeNone, "free-none", "no free run of {size|byte|bytes} or more that no patch file writes"},
    {NoteKind::FreeFits, "free-fits", "{first}-{last} {size|byte|bytes} free in {path}, room for {wanted|byte|bytes}"},
    {NoteKind::FreeLinkOption, "free-link-option",
     "link the patch there with GNU ld: -Wl,--section-start=.text=0x{first}"},
    {NoteKind::FreeLinkScript, "free-link-script",
     "or, in a linker script: {script}"},
    {NoteKind::FreeTooSmallRemedy, "free-too-small-remedy",
     "the largest free run holds {largest|byte|bytes}: make the patch smaller or split it into parts that fit, or "
     "take back (--undo=) a patch whose body sits in the free space"},
    {NoteKind::FreeBadSize, "free-bad-size",
     "--free= takes a number of bytes above 0, in decimal or in hexadecimal after 0x: --free=4096, --free=0x1000"},
    {NoteKind::OutcomeOverChecked, "outcome-over-checked",
     "--outcome= names {path}, the patch file {patch} checked by argument {argument}: nothing was written; give "
     "--outcome= a file of its own"},
    {NoteKind::NewPatchConflict, "new-patch-conflict",
     "the patch and {other} write different bytes at {places|place|places}, first {first} (program header "
     "{entry}, {otherName} line {line})"},
    {NoteKind::NewPatchConflictNamed, "new-patch-conflict",
     "the patch ({name}) and {other} write different bytes at {places|place|places}, first {first} (program "
     "header {entry}, {otherName} line {line})"},
    {NoteKind::CheckConflictsAmong, "check-conflicts-among",
     "the patch files checked conflict among themselves ({pairs|pair|pairs} of files above): flashed together, "
     "the later one written wins there"},
    {NoteKind::ConflictStretch, "conflict-stretch", "at {addresses}:"},
    {NoteKind::ConflictStretchFile, "conflict-stretch-file", "  {file} line {line} leaves {bytes}"},
    {NoteKind::ConflictStretchPatch, "conflict-stretch-patch", "  the patch (program header {entry}) writes {bytes}"},
    {NoteKind::ConflictRemedy, "conflict-remedy",
     "the patch and {other} cannot both be flashed: leave {other} out of the flash, or link the patch elsewhere, "
     "at addresses no patch file checked writes"},
    {NoteKind::CheckedUnreadable, "checked-unreadable",
     "{files|patch file|patch files} checked cannot be read (below): a patch is not checked against a file "
     "that cannot be read, so none is written"},
    // port
    {NoteKind::PortIncomplete, "port-incomplete",
     "--port= ports a patch file from the firmware it was made for (-fFILE) to a new one (--onto=FILE): give "
     "both"},
    {NoteKind::PortWithElf, "port-with-elf",
     "--port= ports a patch file and makes none from an ELF file: run the port without -e, and make the patch "
     "in a run of its own"},
    {NoteKind::PortDoesNotFit, "port-does-not-fit",
     "the patch file {path} does not fit the firmware given with -f ({verdict}): a port starts from the firmware "
     "the patch was made for, or from a dump that holds it; check it with --check= against that firmware"},
    {NoteKind::PortNotFound, "port-not-found",
     "the record on line {line} ({address}) was not found in the new firmware: no place holds its old bytes with "
     "enough of the code around them; port it by hand"},
    {NoteKind::PortAmbiguous, "port-ambiguous",
     "the record on line {line} ({address}) has several candidates in the new firmware, alike ({candidates}); "
     "port it by hand at the right one"},
    {NoteKind::PortOldBytesDiffer, "port-old-bytes-differ",
     "the code around the record on line {line} ({address}) stands at {at} in the new firmware, but its old "
     "bytes differ there: the new build changed what it patches; port it by hand"},
    {NoteKind::PortReference, "port-reference",
     "the record on line {line} ({address}) refers to {reference}, whose place in the new firmware is not "
     "certain; find that place by hand and port the record by hand"},
    {NoteKind::PortNoFreeSpace, "port-no-free-space",
     "the record on line {line} ({address}) lies in free space, and no free space of the new firmware (FF bytes "
     "that no record and no --check= file claims) takes it"},
    {NoteKind::PortUnreadable, "port-unreadable",
     "the old bytes of the record on line {line} ({address}) are not all in the firmware given with -f"},
    {NoteKind::PortWrote, "port-wrote", "wrote {file}: {records|record|records} ported, each after a comment with "
     "its old address"},
};

// Each kind's row in kWordings, found once when the program is built:
// a kind without a row, or with two, does not build.
constexpr std::array<std::size_t, kNoteKinds> kRowOf = [] {
  std::array<std::size_t, kNoteKinds> rows{};
  std::array<bool, kNoteKinds> seen{};
  for (std::size_t row = 0; row < std::size(kWordings); ++row) {
    const auto kind = static_cast<std::size_t>(kWordings[row].kind);
    if (kind >= kNoteKinds || seen[kind]) throw "a note kind with two wordings";
    seen[kind] = true;
    rows[kind] = row;
  }
  for (const bool found : seen) {
    if (!found) throw "a note kind without its wording";
  }
  return rows;
}();

const Wording& wordingOf(NoteKind kind) { return kWordings[kRowOf[static_cast<std::size_t>(kind)]]; }

// The field names the wording puts in: "{count|one|many}" names count.
template <typename Visit>
void eachPlaceholder(std::string_view text, Visit visit) {
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    visit(inside.substr(0, inside.find('|')));
  }
}

NativeString shown(const NoteValue& value) {
  using Type = NoteValue::Type;
  switch (value.type) {
    case Type::Path:
      return fromAscii("'") + escapeControls(value.native) + fromAscii("'");
    case Type::Word:
      return escapeControls(shellWord(value.native));
    case Type::Name:
      return escapeControls(value.native);
    case Type::Hex:
      return fromAscii(hexNumber(value.number));
    case Type::Address:
      return fromAscii(address8(static_cast<std::uint32_t>(value.number)));
    case Type::Decimal:
      return fromAscii(decimal(value.number));
    case Type::Bytes:
      return fromAscii(hexBytes(value.bytes, ' '));
    case Type::Ranges: {
      std::string text;
      for (const NoteValue::Range& range : value.ranges) {
        if (!text.empty()) text += ", ";
        text += address8(static_cast<std::uint32_t>(range.first));
        if (range.end - range.first > 1) {
          text += '-';
          text += address8(static_cast<std::uint32_t>(range.end - 1));
        }
      }
      return fromAscii(text);
    }
    case Type::Text:
      return fromAscii(value.text);
  }
  return {};
}

}  // namespace

const NoteValue& Note::field(std::string_view key) const {
  static const NoteValue none;
  for (const NoteField& f : fields) {
    if (f.key == key) return f.value;
  }
  return none;
}

std::string_view noteKindName(NoteKind kind) { return wordingOf(kind).name; }

bool noteHasItsFields(const Note& note) {
  const Wording& wording = wordingOf(note.kind);
  bool complete = true;
  eachPlaceholder(wording.text, [&](std::string_view key) {
    complete = complete && std::any_of(note.fields.begin(), note.fields.end(),
                                       [key](const NoteField& field) { return field.key == key; });
  });
  const auto named = [&wording](std::string_view key) {
    bool found = false;
    eachPlaceholder(wording.text, [&](std::string_view placeholder) { found = found || placeholder == key; });
    const std::string needle = std::string(key) + ' ';
    return found || wording.extra.find(needle) == 0 || wording.extra.find(' ' + needle) != std::string_view::npos;
  };
  return complete && std::all_of(note.fields.begin(), note.fields.end(),
                                 [&named](const NoteField& field) { return named(field.key); });
}

NativeString noteText(const Note& note) {
  assert(noteHasItsFields(note));
  const std::string_view text = wordingOf(note.kind).text;
  NativeString out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) {
      out += fromAscii(text.substr(at));
      break;
    }
    out += fromAscii(text.substr(at, open - at));
    const std::size_t close = text.find('}', open);
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    const std::size_t bar = inside.find('|');
    if (bar == std::string_view::npos) {
      out += shown(note.field(inside));
    } else {
      // {count|one|many}: the number and the word for it.
      const NoteValue& count = note.field(inside.substr(0, bar));
      const std::string_view forms = inside.substr(bar + 1);
      const std::size_t second = forms.find('|');
      out += shown(count) + fromAscii(" ") +
             fromAscii(count.number == 1 ? forms.substr(0, second) : forms.substr(second + 1));
    }
    at = close + 1;
  }
  return out;
}

}  // namespace brenvik
