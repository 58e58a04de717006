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

// How a note stands among the lines: a line of its own, a warning, or a
// line attached to the one before it (indented under it).
enum class Line : std::uint8_t { Own, Warning, Attached };

// One row of the table that decides how a kind of note is named, placed among the lines and
// worded. The text is a small template: {key} is replaced by the field of that name, and {key|a|b}
// by one of the forms after the first bar, picked by the field's value. Braces and bars have no
// escape, so a wording can't show a literal '{', and each '{' needs its own '}' after it, with no
// second '{' between them.
struct Wording {
  // Ties the row to its enumerator. The lookup goes by this member and not by the row's position,
  // so rows may stand in any order.
  NoteKind kind;
  // Returned as it stands by noteKindName. The build checks kinds for duplicates but not these
  // names, so a new row needs a name no other row uses.
  std::string_view name;
  // Read for the line's prefix and by the two predicates at the end; noteText does not look at it.
  // A row has one value, so a kind can't be both a warning and attached.
  Line line;
  // Goes through fromAscii piece by piece when a note is rendered, so it must be plain ASCII. Its
  // placeholders are also the list of fields that noteHasItsFields demands, so adding or renaming
  // one here obliges the code that makes this kind of note to follow.
  std::string_view text;
  // The blank after the last name matters too: noteHasItsFields looks for the name with its blank,
  // so "path" without one would not be recognised. Left empty by rows whose fields all appear in
  // their text, while DumpNeedsBase uses "path " because its sentence shows only {word}.
  std::string_view extra = {};  // fields for the JSON form alone, each followed by a blank
};

// A new enumerator needs exactly one row here, or kRowOf fails to build. Where a placeholder has
// counting forms, as in {records|record|records}, the number is printed with the word, so the text
// must not give the number a second time. The forms of a choice, as in {verb|opened|read}, must
// stand in the order of the indexes the note's maker uses, since only the index picks the form.
constexpr Wording kWordings[] = {
    {NoteKind::PathEmpty, "path-empty", Line::Own, "{switch} takes its path in the same argument, with nothing between: {example}"},
    {NoteKind::PathEmptyNextTaken, "path-empty-next-taken", Line::Own,
     "{switch} takes its path in the same argument, with nothing between: {word}; the next argument, {next}, is not "
     "taken as its path"},
    {NoteKind::PathEmptyNextIsOption, "path-empty-next-is-option", Line::Own,
     "{switch} takes its path in the same argument, with nothing between; the next argument, {next}, is an argument "
     "of its own, so no path was given: {switch}FILE, the path right after the letter"},
    {NoteKind::PathWithEquals, "path-with-equals", Line::Own,
     "the path is {path}: {switch} takes its path right after the letter, with no '=': {word}"},
    {NoteKind::PathWithTilde, "path-with-tilde", Line::Own,
     "no shell expands '~' glued to a switch: write the path out, {switch}{home}{rest}"},
    {NoteKind::OptionWithoutEquals, "option-without-equals", Line::Own,
     "{option} takes its value after '=' in the same argument: {word}"},
    {NoteKind::OptionWithoutValue, "option-without-value", Line::Own,
     "{option} takes its value after '=' in the same argument: {option}={value}"},
    {NoteKind::NotAnArgument, "not-an-argument", Line::Own,
     "arguments are the switches -eFILE, -fFILE and -v (the path right after the letter) and the options {options}"},
    {NoteKind::BaseNotAnAddress, "base-not-an-address", Line::Own,
     "--base= takes 1 to 8 hexadecimal digits, with or without 0x: --base=ADDR, ADDR the phone address of the "
     "file's first byte"},
    {NoteKind::BaseTwice, "base-twice", Line::Own,
     "a --base= applies to the next -f, and this one was followed by another --base= before any -f"},
    {NoteKind::BaseWithoutFile, "base-without-file", Line::Own, "a --base= applies to the next -f, and no -f follows this one"},

    {NoteKind::ElfCannotOpen, "elf-cannot-open", Line::Own, "the ELF file {path} cannot be {verb|opened|read}: {reason}"},
    {NoteKind::ElfEmpty, "elf-empty", Line::Own, "the ELF file {path} is empty"},
    {NoteKind::ElfShortHeader, "elf-short-header", Line::Own,
     "the ELF file {path} holds {length} bytes, fewer than the 52 of an ELF header"},
    {NoteKind::ElfNotElf, "elf-not-elf", Line::Own,
     "the file {path} given with -e is no ELF file: it starts with {bytes}, where an ELF file starts with 7F 45 4C 46"},
    {NoteKind::ElfLooksLikeBabe, "elf-looks-like-babe", Line::Own,
     "it starts as a BABE firmware image does: give firmware files with -f"},
    {NoteKind::ElfLooksLikeText, "elf-looks-like-text", Line::Own,
     "it starts with text: -e takes the linked patch (an ELF32 file)"},
    {NoteKind::ElfLooksLikeDump, "elf-looks-like-dump", Line::Own,
     "it starts with an ARM vector, as a raw flash dump does: give firmware files with -f"},
    {NoteKind::ElfBadProgramHeader, "elf-bad-program-header", Line::Own,
     "the ELF file {path}: program header {entry} (e_phoff 0x{phoff}, e_phentsize {phentsize}, e_phnum {phnum}) is "
     "not all in the file of {length} bytes"},
    {NoteKind::ElfBadSegment, "elf-bad-segment", Line::Own,
     "the ELF file {path}: program header {entry} names the file bytes from p_offset 0x{offset}, p_filesz 0x{size}, "
     "past the end of the file of {length} bytes"},
    {NoteKind::ElfHeadersInSegment, "elf-headers-in-segment", Line::Own,
     "the ELF file {path}: program header {entry} loads the file bytes from p_offset 0x{offset}, p_filesz 0x{size}, "
     "at {address}, and they take in {headers|the ELF header and the program header table|the ELF header|the program header table} of the file itself: patched in, they would overwrite the firmware "
     "at {first}-{last}"},
    {NoteKind::LinkWithoutHeaders, "link-without-headers", Line::Own,
     "link the patch so that no loadable segment holds the headers: with GNU ld, add -Wl,-n (--nmagic) to the link "
     "command"},
    {NoteKind::ElfIs64, "elf-is-64", Line::Own, "{path} is an ELF64 file; brenvik reads ELF32 files (32-bit ARM)"},
    {NoteKind::ElfIsBigEndian, "elf-is-big-endian", Line::Own, "{path} is big-endian; brenvik reads little-endian ELF32 files"},
    {NoteKind::NoElfGiven, "no-elf-given", Line::Own, "no ELF file was given: -eFILE names the linked patch"},
    {NoteKind::NoLoadableSegment, "no-loadable-segment", Line::Own,
     "the ELF file has no loadable segment with file bytes (a PT_LOAD program header with p_filesz above 0)"},
    {NoteKind::ElfIsObject, "elf-is-object", Line::Own,
     "it is an object file (e_type ET_REL), not linked: link it so that its segments sit at phone addresses"},

    {NoteKind::FirmwareCannotOpen, "firmware-cannot-open", Line::Own, "the firmware file {path} cannot be {verb|opened|read}: {reason}"},
    {NoteKind::FirmwareTooMany, "firmware-too-many", Line::Own,
     "the firmware file {path} is one more than brenvik tells apart in one run: at most {most} different firmware "
     "paths"},
    {NoteKind::FirmwareTooLargeForBase, "firmware-too-large-for-base", Line::Own,
     "the firmware file {path} given after --base= holds {length} bytes: a raw image must be below 4 GiB"},
    {NoteKind::FirmwareNotRawUnderBase, "firmware-not-raw-under-base", Line::Own,
     "the firmware file {path} given after --base={base} is {format|an ELF file|a BABE image|a CXC container|a file of another format}, which tells where its bytes lie itself: give it "
     "without --base=, {word}"},
    {NoteKind::ElfUnderBase, "elf-under-base", Line::Own,
     "the firmware file {path} given after --base={base} is an ELF file: give the linked patch with -e, and firmware "
     "images with -f"},
    {NoteKind::FirmwareUnknown, "firmware-unknown", Line::Own, "the firmware file {path} is none of the formats brenvik reads:"},
    {NoteKind::MismatchFileEnds, "mismatch-file-ends", Line::Attached,
     "{format}: {field} at offset 0x{offset}: the file ends before it (it holds {length} bytes); expected {expected}"},
    {NoteKind::MismatchBytes, "mismatch-bytes", Line::Attached,
     "{format}: {field} at offset 0x{offset}: the bytes {bytes}; expected {expected}"},
    {NoteKind::MismatchLength, "mismatch-length", Line::Attached, "{format}: {field}: the file holds {length} bytes; expected {expected}"},
    {NoteKind::MismatchValue, "mismatch-value", Line::Attached, "{format}: {field} at offset 0x{offset}: 0x{value}; expected {expected}"},
    {NoteKind::ContainerName, "container-name", Line::Attached,
     "CXC container: a container is told by its name, phone_app.cxc, phone_emp_app.cxc or phone_acc.cxc, and this "
     "one is named {name}"},
    {NoteKind::HoldsContainer, "holds-container", Line::Own,
     "it holds a CXC container: name it phone_app.cxc (or phone_emp_app.cxc, phone_acc.cxc, for the container it is), "
     "for its patch file starts with the directive that names it in the phone"},
    {NoteKind::StartsAsElf, "starts-as-elf", Line::Own, "it starts as an ELF file does: give the linked patch with -e"},
    {NoteKind::StartsAsBabe, "starts-as-babe", Line::Own,
     "it starts as a BABE image does (the bytes BA BE): its first reason above tells why it is not read as one"},
    {NoteKind::StartsAsText, "starts-as-text", Line::Own, "it starts with text: -f takes a firmware image"},
    {NoteKind::StartsEmpty, "starts-empty", Line::Own, "it is empty"},
    {NoteKind::DumpNeedsBase, "dump-needs-base", Line::Own,
     "a raw dump that does not start with an ARM vector table needs the phone address of its first byte: --base=ADDR "
     "{word}, ADDR in hexadecimal being the address the dump was read from, as the tool that made it shows; nothing "
     "in the file tells it",
     "path "},
    {NoteKind::VectorsNeedBase, "vectors-need-base", Line::Own,
     "its vectors load handlers below 64 KiB, which do not tell where it lies: --base=ADDR {word}, ADDR in "
     "hexadecimal being the address the dump was read from, as the tool that made it shows",
     "path "},
    {NoteKind::DumpTooLarge, "dump-too-large", Line::Own,
     "it holds {length} bytes: brenvik reads a raw dump only below 4 GiB, with --base= or without"},
    {NoteKind::NoFirmwareGiven, "no-firmware-given", Line::Own, "no firmware file was given: -fFILE names one"},
    {NoteKind::NoBlock, "no-block", Line::Own, "the firmware files given hold no block (a BABE image with no records, say)"},
    {NoteKind::BaseAgainstVectors, "base-against-vectors", Line::Warning,
     "the firmware file {path} was read from --base={base}, but its own vector table places it at {vectors}; "
     "the old bytes are those of the address given"},

    {NoteKind::HeaderCannotOpen, "header-cannot-open", Line::Own, "the header file {path} cannot be {verb|opened|read}: {reason}"},
    {NoteKind::HeaderTooLarge, "header-too-large", Line::Own, "the header file {path} is larger than {most} bytes"},
    {NoteKind::HeaderNulByte, "header-nul-byte", Line::Own,
     "the header file {path} holds a NUL byte at offset {offset}: a header file is text"},
    {NoteKind::OutDirIsFile, "out-dir-is-file", Line::Own, "--out-dir= names {directory}, which is a file, not a directory"},
    {NoteKind::OutDirMissing, "out-dir-missing", Line::Own,
     "there is no directory {directory}; --out-dir= does not make one: make it first, {command}"},

    {NoteKind::OutcomeOverInput, "outcome-over-input", Line::Own,
     "--outcome= names {path}, the input file of argument {argument}: nothing was read or written; give --outcome= a "
     "file of its own"},
    {NoteKind::OutcomeOverPatchFile, "outcome-over-patch-file", Line::Own,
     "--outcome= names {path}, which is the patch file {patch} of this run: the patch files are written, the JSON "
     "form is not; give --outcome= a file of its own"},
    {NoteKind::OutcomeUnwritable, "outcome-unwritable", Line::Own,
     "the outcome file {path} could not be written: {reason}; the patch files are as the lines above say"},

    {NoteKind::PatchFileCannotCreate, "patch-file-cannot-create", Line::Own,
     "the patch file {file} could not be created: {reason}"},
    {NoteKind::LineInNoFirmware, "line-in-no-firmware", Line::Own,
     "the line at {address} ({count} bytes) lies in no firmware file, and no patch file is open to take it"},
    {NoteKind::FirmwareHolds, "firmware-holds", Line::Attached, "{path} holds {ranges}"},
    {NoteKind::FirmwareHoldsMore, "firmware-holds-more", Line::Attached, "{path} holds {ranges} and {more} more ranges"},
    {NoteKind::FirmwareHoldsNothing, "firmware-holds-nothing", Line::Attached, "{path} holds no address"},
    {NoteKind::FirmwareHoldsDropped, "firmware-holds-dropped", Line::Attached,
     "{path} holds no address read: its block at {base} was left out for the one of {kept} at the same address"},
    {NoteKind::PutSegmentInFirmware, "put-segment-in-firmware", Line::Own,
     "a patch file is opened at the first byte a firmware file holds; put the lowest segment inside a firmware image"},
    {NoteKind::FirmwareGone, "firmware-gone", Line::Own, "the firmware file {path} could no longer be opened during the run"},
    {NoteKind::PatchFileOverInput, "patch-file-over-input", Line::Own,
     "the patch file name {file} names one of the input files; make a directory for the patch files and name it "
     "with --out-dir=: {command}, then the same command line with --out-dir=DIR"},
    {NoteKind::PatchFileUnwritten, "patch-file-unwritten", Line::Own,
     "the patch file {file} could not be written whole: {reason}; the name keeps what it held before the run"},
    {NoteKind::PatchFileUnwrittenNoReason, "patch-file-unwritten-no-reason", Line::Own,
     "the patch file {file} could not be written whole (a full disk, a file-size limit, a pipe whose reader went "
     "away); the name keeps what it held before the run"},
    {NoteKind::NamesUnread, "names-unread", Line::Own, "--names: the patch files hold no names, for {why}"},
    {NoteKind::NamesBadField, "names-bad-field", Line::Own,
     "--names: the patch files hold no names, for its field {field} ({where}, at offset 0x{offset}) holds 0x{found}: "
     "{problem}"},
    {NoteKind::Wrote, "wrote", Line::Own, "wrote {file}: {lines} text lines, {bytes} bytes, for {firmware}"},
    {NoteKind::FillNoBlock, "fill-no-block", Line::Warning,
     "{first}-{last} ({count} bytes) lies in no firmware block: its old bytes are the fill byte {fill}"},
    {NoteKind::FillPastEnd, "fill-past-end", Line::Warning,
     "{first}-{last} ({count} bytes) lies past the end of {path}, though a block of it declares those "
     "addresses: its old bytes are the fill byte {fill}"},
    {NoteKind::DroppedUnderFill, "dropped-under-fill", Line::Attached,
     "{path} holds them in its block at {base}, which was dropped, since a block of {kept}, given before it, starts "
     "at the same address"},
    {NoteKind::DroppedRemedy, "dropped-remedy", Line::Attached,
     "to take its block instead, give it first (the other file's block at that address is then dropped): {command}"},
    {NoteKind::SegmentsOverlap, "segments-overlap", Line::Warning,
     "the segments of program header {lower} (at {lowerAddress}) and program header {upper} (at "
     "{upperAddress}) both write {first}-{last} ({count} bytes), {same|the same bytes|with different bytes}: the patch has a line for each, and the old "
     "bytes of the second are what the firmware holds before the first is applied"},
    {NoteKind::Unreachable, "unreachable", Line::Warning,
     "the block at {base} of {size} bytes in {path} ends at or past 2^32: block ends are taken modulo 2^32, "
     "so no address finds it"},

    {NoteKind::CheckCannotOpen, "check-cannot-open", Line::Own, "the patch file {path} cannot be {verb|opened|read}: {reason}"},
    {NoteKind::CheckCannotRead, "check-cannot-read", Line::Own, "the patch file {path} could not be read whole"},
    {NoteKind::CheckPatch, "check-patch", Line::Own, "{file}: {records|record|records}, {bytes|byte|bytes}: {verdict}"},
    {NoteKind::CheckErrorAt, "check-error-at", Line::Attached, "line {line}, column {column}: {reason}"},
    {NoteKind::CheckError, "check-error", Line::Attached, "{reason}"},
    {NoteKind::CheckDoesNotFit, "check-does-not-fit", Line::Attached,
     "line {line}: at {address} the patch expects {expected}, the firmware holds {found}"},
    {NoteKind::CheckOutside, "check-outside", Line::Attached, "line {line}: {address} lies in no firmware file"},
    {NoteKind::CheckOutsideDropped, "check-outside-dropped", Line::Attached,
     "line {line}: {address} lies in no firmware file read: the block of {path} there was left out for the one of "
     "{kept} at the same address"},
    {NoteKind::CheckOldUnknown, "check-old-unknown", Line::Attached,
     "line {line}: the record at {address} gives no old bytes, and the firmware does not hold its new bytes"},
    {NoteKind::CheckPartly, "check-partly", Line::Attached,
     "line {oldLine} ({oldAddress}) finds its old bytes, line {newLine} ({newAddress}) its new bytes"},
    {NoteKind::CheckContradiction, "check-contradiction", Line::Attached,
     "line {line}: at {address} the patch expects {expected}, where its line {earlier} leaves {found}"},
    {NoteKind::CheckOtherFirmware, "check-other-firmware", Line::Attached,
     "line {line}: the records after it are for {name}, which is none of the firmware files given"},
    {NoteKind::CheckConflict, "check-conflict", Line::Own,
     "{file} and {other} write different bytes at {places|place|places}, first {first} ({fileName} line {line}, "
     "{otherName} line {otherLine})"},
    {NoteKind::CheckDiagnosticAt, "check-diagnostic-at", Line::Own, "{file}: line {line}, column {column}: {reason}"},
    {NoteKind::CheckWarningAt, "check-warning-at", Line::Own, "{file}: line {line}, column {column}: warning: {reason}"},
    {NoteKind::CheckDiagnostic, "check-diagnostic", Line::Own, "{file}: {reason}"},
    {NoteKind::CheckMoreDiagnostics, "check-more-diagnostics", Line::Own, "{file}: {count} more errors and warnings, not kept"},
    {NoteKind::CheckCannotList, "check-cannot-list", Line::Own, "the directory {path} cannot be listed: {reason}"},
    {NoteKind::CheckNoPatchFile, "check-no-patch-file", Line::Own,
     "the directory {path} holds no patch file: --check= takes the regular files named *.vkp (in any case) in it "
     "and in its sub-folders"},
    {NoteKind::CheckNotRegular, "check-not-regular", Line::Own,
     "{path} is no regular file (a FIFO, a device, or a link that leads nowhere): skipped, never opened"},
    {NoteKind::CheckFolders, "check-folders", Line::Own,
     "the patch files of {directory} lie in {count} folders, and conflicts between files of different folders are "
     "reported too; to check one firmware version's folder alone, give that folder: {word}"},
    {NoteKind::CheckStaleOutput, "check-stale-output", Line::Own,
     "{file}, checked in this run, reads as a patch file brenvik wrote ({sign}), likely one left by an earlier "
     "run: remove it and run again, or write the patch elsewhere with --out-dir=: {command}, then the same command "
     "line with --out-dir=DIR"},
    {NoteKind::ApplyApplied, "apply-applied", Line::Own, "{file}: applied"},
    {NoteKind::ApplyUndone, "apply-undone", Line::Own, "{file}: undone"},
    {NoteKind::ApplyAlready, "apply-already", Line::Own, "{file}: applied already, skipped"},
    {NoteKind::UndoAlready, "undo-already", Line::Own, "{file}: not applied, nothing to undo"},
    {NoteKind::ApplyRefused, "apply-refused", Line::Own, "refusing to apply {file}: nothing written"},
    {NoteKind::UndoRefused, "undo-refused", Line::Own, "refusing to undo {file}: nothing written"},
    {NoteKind::UndoOldUnknown, "undo-old-unknown", Line::Own,
     "refusing to undo {file}: its line {line} gives no old bytes to write back; nothing written"},
    {NoteKind::ApplyWithElf, "apply-with-elf", Line::Own,
     "refusing to apply patch files in a run that makes a patch: give --apply= and --undo= without -e"},
    {NoteKind::ApplyNoFirmware, "apply-no-firmware", Line::Own,
     "no firmware file to apply the patch files to: give each with -fFILE"},
    {NoteKind::ApplyNotRaw, "apply-not-raw", Line::Own,
     "refusing to write a patched copy of {path}: it is a {format}, whose block list carries data beside the blocks "
     "that brenvik does not rebuild; it writes raw images only; nothing written"},
    {NoteKind::ApplyOverInput, "apply-over-input", Line::Own, "refusing to overwrite input file {path}; nothing written"},
    {NoteKind::ApplyCannotWrite, "apply-cannot-write", Line::Own, "unable to write {path}: {reason}; nothing written"},
    {NoteKind::ApplyReadBackDiffers, "apply-read-back-differs", Line::Own,
     "refusing to keep {path}: read back, it differs from what was written at offset 0x{offset}; nothing written"},
    {NoteKind::ApplyWrote, "apply-wrote", Line::Own, "wrote {path}: {firmware} with {changed|byte|bytes} changed"},
    {NoteKind::ApplyNothingChanged, "apply-nothing-changed", Line::Own, "no firmware file changed: nothing written"},
    {NoteKind::ApplyDoesNotFitRemedy, "apply-does-not-fit-remedy", Line::Own,
     "{file} does not fit the firmware as the files before it leave it: a patch made for another firmware version "
     "fits none of this one, and one made over another patch goes after it; check it alone, -f and {word}, to see "
     "every record that does not fit"},
    {NoteKind::FreeRun, "free-run", Line::Own, "{first}-{last} {size|byte|bytes} free in {path}"},
    {NoteKind::FreeNone, "free-none", Line::Own, "no free run of {size|byte|bytes} or more that no patch file writes"},
    {NoteKind::FreeFits, "free-fits", Line::Own, "{first}-{last} {size|byte|bytes} free in {path}, room for {wanted|byte|bytes}"},
    {NoteKind::FreeLinkOption, "free-link-option", Line::Own,
     "link the patch there with GNU ld: -Wl,--section-start=.text=0x{first}"},
    {NoteKind::FreeLinkScript, "free-link-script", Line::Own,
     "or, in a linker script: {script}"},
    {NoteKind::FreeTooSmallRemedy, "free-too-small-remedy", Line::Own,
     "the largest free run holds {largest|byte|bytes}: make the patch smaller or split it into parts that fit, or "
     "take back (--undo=) a patch whose body sits in the free space"},
    {NoteKind::FreeBadSize, "free-bad-size", Line::Own,
     "--free= takes a number of bytes above 0, in decimal or in hexadecimal after 0x: --free=4096, --free=0x1000"},
    {NoteKind::OutcomeOverChecked, "outcome-over-checked", Line::Own,
     "--outcome= names {path}, the patch file {patch} checked by argument {argument}: nothing was written; give "
     "--outcome= a file of its own"},
    {NoteKind::NewPatchConflict, "new-patch-conflict", Line::Own,
     "the patch and {other} write different bytes at {places|place|places}, first {first} (program header "
     "{entry}, {otherName} line {line})"},
    {NoteKind::NewPatchConflictNamed, "new-patch-conflict-named", Line::Own,
     "the patch ({name}) and {other} write different bytes at {places|place|places}, first {first} (program "
     "header {entry}, {otherName} line {line})"},
    {NoteKind::CheckConflictsAmong, "check-conflicts-among", Line::Own,
     "the patch files checked conflict among themselves ({pairs|pair|pairs} of files above): flashed together, "
     "the later one written wins there"},
    {NoteKind::ConflictStretch, "conflict-stretch", Line::Own, "at {addresses}:"},
    {NoteKind::ConflictStretchFile, "conflict-stretch-file", Line::Attached, "{file} line {line} leaves {bytes}"},
    {NoteKind::ConflictStretchPatch, "conflict-stretch-patch", Line::Attached, "the patch (program header {entry}) writes {bytes}"},
    {NoteKind::ConflictRemedy, "conflict-remedy", Line::Own,
     "the patch and {other} cannot both be flashed: leave {other} out of the flash, or link the patch elsewhere, "
     "at addresses no patch file checked writes"},
    {NoteKind::CheckedUnreadable, "checked-unreadable", Line::Own,
     "{files|patch file|patch files} checked cannot be read (below): a patch is not checked against a file "
     "that cannot be read, so none is written"},
    // port
    {NoteKind::PortIncomplete, "port-incomplete", Line::Own,
     "--port= ports a patch file from the firmware it was made for (-fFILE) to a new one (--onto=FILE): give "
     "both"},
    {NoteKind::PortWithElf, "port-with-elf", Line::Own,
     "--port= ports a patch file and makes none from an ELF file: run the port without -e, and make the patch "
     "in a run of its own"},
    {NoteKind::PortDoesNotFit, "port-does-not-fit", Line::Own,
     "the patch file {path} does not fit the firmware given with -f ({verdict}): a port starts from the firmware "
     "the patch was made for, or from a dump that holds it; check it with --check= against that firmware"},
    {NoteKind::PortNotFound, "port-not-found", Line::Own,
     "the record on line {line} ({address}) was not found in the new firmware: no place holds its old bytes with "
     "enough of the code around them; port it by hand"},
    {NoteKind::PortAmbiguous, "port-ambiguous", Line::Own,
     "the record on line {line} ({address}) has several candidates in the new firmware, alike ({candidates}); "
     "port it by hand at the right one"},
    {NoteKind::PortOldBytesDiffer, "port-old-bytes-differ", Line::Own,
     "the code around the record on line {line} ({address}) stands at {at} in the new firmware, but its old "
     "bytes differ there: the new build changed what it patches; port it by hand"},
    {NoteKind::PortReference, "port-reference", Line::Own,
     "the record on line {line} ({address}) refers to {reference}, whose place in the new firmware is not "
     "certain; find that place by hand and port the record by hand"},
    {NoteKind::PortNoFreeSpace, "port-no-free-space", Line::Own,
     "the record on line {line} ({address}) lies in free space, and no free space of the new firmware (FF bytes "
     "that no record and no --check= file claims) takes it"},
    {NoteKind::PortUnreadable, "port-unreadable", Line::Own,
     "the old bytes of the record on line {line} ({address}) are not all in the firmware given with -f"},
    {NoteKind::PortWrote, "port-wrote", Line::Own, "wrote {file}: {records|record|records} ported, each after a comment with "
     "its old address"},
};

// Each kind's row in kWordings, found once when the program is built:
// a kind without a row, or with two, does not build.
constexpr std::array<std::size_t, kNoteKinds> kRowOf = [] {
  // Zero is also the index of a real row, so an entry left at its initial value looks the same as
  // one pointing at the first row. That is why `seen` is kept beside it.
  std::array<std::size_t, kNoteKinds> rows{};
  // Tells a kind whose row was found from one still at the default, and catches a second row for
  // the same kind.
  std::array<bool, kNoteKinds> seen{};
  // Goes through the table once and inverts it: from row to kind in the table, to kind to row in
  // the result.
  for (std::size_t row = 0; row < std::size(kWordings); ++row) {
    // The enumerators have no explicit values, so they count up from 0 and serve directly as array
    // indexes.
    const auto kind = static_cast<std::size_t>(kWordings[row].kind);
    // A throw reached during constant evaluation is a compile error, which is how a bad table
    // stops the build. The range test comes first so that seen[kind] is never read out of bounds;
    // it catches a row whose enumerator was added after PortWrote, from which kNoteKinds is
    // computed. New kinds therefore go before PortWrote, or kNoteKinds must name the new last one.
    if (kind >= kNoteKinds || seen[kind]) throw "a note kind with two wordings";
    seen[kind] = true;
    rows[kind] = row;
  }
  // The first pass can't notice an absent row, so this one asks for each kind whether it was met.
  // Together the two passes prove one row per kind, which lets wordingOf index without a check.
  for (const bool found : seen) {
    if (!found) throw "a note kind without its wording";
  }
  return rows;
}();

// Two array reads and no search. The kind must be a declared enumerator, since a value cast from
// some other number would index past kRowOf. The reference is to static data, so it and the views
// in it stay valid for the whole run.
const Wording& wordingOf(NoteKind kind) { return kWordings[kRowOf[static_cast<std::size_t>(kind)]]; }

// The field names the wording puts in: "{count|one|many}" names count.
template <typename Visit>
void eachPlaceholder(std::string_view text, Visit visit) {
  // Calls visit in the order of the text, once per appearance, so a key used twice, such as
  // {other} in ConflictRemedy, is visited twice. Searching on from open + 1 starts inside the
  // current placeholder, which is harmless because placeholders do not nest: the next '{' found
  // belongs to the next one.
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    // The result is used without a test for npos, relying on the rule that an opening brace in a
    // wording has its closing one.
    const std::size_t close = text.find('}', open);
    // The part between the braces. For "{path}" at 0, close is 5 and the length is 5 - 0 - 1 = 4,
    // giving "path".
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    // Keeps only the key: "verb|opened|read" becomes "verb". Without a bar, find gives npos and
    // substr takes the whole inside, so plain placeholders need no case of their own.
    visit(inside.substr(0, inside.find('|')));
  }
}

// Turns one field value into text according to the alternative the variant holds, not according to
// the field's name. The same key may therefore look different in two notes if their makers chose
// different value kinds, and choosing the kind is how a maker chooses the look.
NativeString shown(const NoteValue& value) {
  using V = NoteValue;
  // One overload for each alternative of the variant. std::visit needs them all, so an alternative
  // added to NoteValue without an overload here does not compile.
  struct Show {
    // The quotes are added after escaping, around the escaped path.
    NativeString operator()(const V::Path& v) const { return fromAscii("'") + escapeControls(v.path) + fromAscii("'"); }
    // Quoting for the shell comes first and escaping for display second, so the escape works on
    // the whole word as it will be shown, including whatever the quoting added.
    NativeString operator()(const V::Word& v) const { return escapeControls(shellWord(v.word)); }
    // Escaped like a path but without quotes, for names that are to read as part of the sentence.
    NativeString operator()(const V::Name& v) const { return escapeControls(v.name); }
    // Wordings write the prefix themselves, as in 0x{offset}, so the digits must come without one
    // here or it would appear twice.
    NativeString operator()(const V::Hex& v) const { return fromAscii(hexNumber(v.value)); }
    NativeString operator()(const V::Address& v) const { return fromAscii(address8(v.value)); }
    NativeString operator()(const V::Decimal& v) const { return fromAscii(decimal(v.value)); }
    // The separator gives the look of a hex dump: the four bytes 7F 45 4C 46 are shown with a
    // blank between each pair.
    NativeString operator()(const V::Bytes& v) const { return fromAscii(hexBytes(v.bytes, ' ')); }
    // Joins the ranges with commas and turns each half-open range into one that names its last
    // address. An empty list gives an empty string.
    NativeString operator()(const V::Ranges& v) const {
      std::string text;
      for (const V::Range& range : v.ranges) {
        // Each range adds at least one address, so the text is empty only before the first one;
        // that is enough to put commas between ranges and none in front.
        if (!text.empty()) text += ", ";
        // Range keeps 64-bit ends so that one reaching the top of the address space can have the
        // end 0x100000000. The addresses shown must themselves fit 32 bits, since the cast drops
        // anything above.
        text += address8(static_cast<std::uint32_t>(range.first));
        // A range of one address is shown as that address alone: with first A0000000 and end
        // A0000001 the difference is 1 and no dash follows. The subtraction is unsigned, so end
        // must not lie below first.
        if (range.end - range.first > 1) {
          text += '-';
          // The stored end is one past the last address, so 1 is taken off before the cast: first
          // A0000000 and end A0001000 read "A0000000-A0000FFF". Doing it in 64 bits also makes an
          // end of 0x100000000 come out as FFFFFFFF.
          text += address8(static_cast<std::uint32_t>(range.end - 1));
        }
      }
      return fromAscii(text);
    }
    // Neither escaped nor quoted, unlike paths, words and names, so text that came from a file or
    // from the user belongs in one of those kinds instead.
    NativeString operator()(const V::Text& v) const { return fromAscii(v.text); }
    // Used when a choice stands in a plain {field}. Where the wording lists forms, noteText picks
    // one by the index and does not come here.
    NativeString operator()(const V::Choice& v) const { return fromAscii(v.name); }
  };
  return std::visit(Show{}, value.value);
}

}  // namespace

// Looks the key up by a linear scan and returns a reference, not a copy. The reference points into
// this note's fields, so it lasts only while the note lives and its vector is left unchanged. If a
// key appears twice, the first field wins.
const NoteValue& Note::field(std::string_view key) const {
  // Static so that the reference returned for an absent key stays valid after the call. A
  // default-made variant holds its first alternative, so this is an empty Text only as long as
  // Text stays first in NoteValue's list.
  static const NoteValue none;
  for (const NoteField& f : fields) {
    if (f.key == key) return f.value;
  }
  return none;
}

// The view points at a string literal in the table, so callers may keep it without copying.
std::string_view noteKindName(NoteKind kind) { return wordingOf(kind).name; }

// Compares names in both directions: the first pass looks for placeholders with no field, the
// second for fields with no placeholder. The kind of each value is not compared, and neither is
// the order of the fields or how often one is given.
bool noteHasItsFields(const Note& note) {
  const Wording& wording = wordingOf(note.kind);
  // Starts true and can only turn false, so a wording without placeholders passes this half at
  // once.
  bool complete = true;
  // The key arrives without its forms, so {verb|opened|read} asks for a field named "verb".
  eachPlaceholder(wording.text, [&](std::string_view key) {
    // Once one key is missing, the && skips the search for the later ones; the visiting itself
    // goes on to the end of the text.
    complete = complete && std::any_of(note.fields.begin(), note.fields.end(),
                                       [key](const NoteField& field) { return field.key == key; });
  });
  // Whether the kind knows a field of this name, from its text or from its extra list. A misspelt
  // key is caught here even if every placeholder has its field.
  const auto named = [&wording](std::string_view key) {
    bool found = false;
    eachPlaceholder(wording.text, [&](std::string_view placeholder) { found = found || placeholder == key; });
    // The blank closes the name, so a key that is only the beginning of a listed one, such as
    // "pat" against "path ", does not match.
    const std::string needle = std::string(key) + ' ';
    // The other edge of the name: it must stand at the very start of the list or right after a
    // blank. With the list "path ", the key "path" is found at 0 and accepted, while "th" is found
    // at 2 with no blank before it and refused. An empty list matches neither way.
    return found || wording.extra.find(needle) == 0 || wording.extra.find(' ' + needle) != std::string_view::npos;
  };
  // A field the reader would never see makes the note fail as well, unless the extra list names it
  // for the JSON form.
  return complete && std::all_of(note.fields.begin(), note.fields.end(),
                                 [&named](const NoteField& field) { return named(field.key); });
}

// Copies the wording from left to right, putting a value in at each placeholder. Values go
// straight to the output and only the wording is scanned for braces, so a path such as a{b}.bin is
// shown with its braces and never taken for a placeholder.
NativeString noteText(const Note& note) {
  // Gone in builds with NDEBUG. There an absent field comes out as empty text through Note::field
  // instead of stopping the run.
  assert(noteHasItsFields(note));
  const std::string_view text = wordingOf(note.kind).text;
  NativeString out;
  // The first character of the wording not yet written. It moves past a whole placeholder at a
  // time, so each part of the text is written once.
  std::size_t at = 0;
  // Ends here, and not by the break below, when the wording finishes with a placeholder, as
  // "{path} holds {ranges}" does: `at` then equals the size.
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // No placeholder is left, so the rest of the wording is plain text and finishes the sentence.
    if (open == std::string_view::npos) {
      out += fromAscii(text.substr(at));
      break;
    }
    // The plain text before the placeholder. It is empty when two of them touch, as in
    // {switch}{home}{rest}, or when the wording starts with one.
    out += fromAscii(text.substr(at, open - at));
    const std::size_t close = text.find('}', open);
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    const std::size_t bar = inside.find('|');
    // No forms are listed, so the value is shown in the manner of its own kind.
    if (bar == std::string_view::npos) {
      out += shown(note.field(inside));
    } else {
      // The part before the first bar is the key; the bars after it only divide the forms.
      const NoteValue& value = note.field(inside.substr(0, bar));
      // What is left after the key and its bar: "opened|read" for {verb|opened|read}.
      std::string_view forms = inside.substr(bar + 1);
      // The wording looks the same for cases and for plurals, so the value's kind decides which is
      // meant: a Choice picks by index, and other kinds go by their count. A maker that passed a
      // Decimal for {verb|opened|read} would get a number followed by one of the two words.
      if (const auto* choice = std::get_if<NoteValue::Choice>(&value.value)) {
        // {verb|opened|read}: the form the index picks.
        for (std::uint64_t i = 0; i < choice->index && forms.find('|') != std::string_view::npos; ++i) {
          // Drops one form with its bar. Index 1 on "opened|read" leaves "read"; index 0 drops
          // nothing. The loop also stops when no bar remains, so an index past the end gives the
          // last form.
          forms.remove_prefix(forms.find('|') + 1);
        }
        // Takes the first form that is left. For the last form there is no bar and substr takes
        // everything.
        out += fromAscii(forms.substr(0, forms.find('|')));
      } else {
        // {count|one|many}: the number and the word for it.
        const std::size_t second = forms.find('|');
        // Only a count of exactly 1 takes the singular: {records|record|records} gives "1 record",
        // "0 records" and "3 records". The number is written by shown, so a Hex counts the same
        // way but appears in hexadecimal. Values that are neither Decimal nor Hex count as 0 and
        // take the plural.
        out += shown(value) + fromAscii(" ") +
               fromAscii(value.count() == 1 ? forms.substr(0, second) : forms.substr(second + 1));
      }
    }
    // Continues after the closing brace; without this step the same placeholder would be found
    // again and the loop would not end.
    at = close + 1;
  }
  return out;
}

// Adds to the sentence what its place among the lines calls for. An attached line makes sense only
// under its parent, so notes have to be printed in the order they were made.
NativeString noteLineText(const Note& note) {
  switch (wordingOf(note.kind).line) {
    // Leaves the switch for the plain return at the bottom, which adds no prefix.
    case Line::Own:
      break;
    case Line::Warning:
      // The prefix comes from here alone, so a row marked Warning must not begin its own text with
      // it. CheckWarningAt has "warning:" inside its sentence and is marked Own, so it gets no
      // second one.
      return fromAscii("warning: ") + noteText(note);
    case Line::Attached:
      return fromAscii("  ") + noteText(note);
  }
  return noteText(note);
}

// Answers from the row's line style alone. CheckWarningAt, which reports a warning found in a
// patch file, is an Own line and gives false here.
bool noteIsWarning(NoteKind kind) { return wordingOf(kind).line == Line::Warning; }
// False for warnings as well as for lines of their own, so a kind for which both predicates are
// false stands by itself.
bool noteIsAttached(NoteKind kind) { return wordingOf(kind).line == Line::Attached; }

}  // namespace brenvik
