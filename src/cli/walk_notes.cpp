// The notes of a walk: each patch file written, every stretch of fill
// bytes and why, where each firmware file gives bytes, why a line had no
// patch file, and why --names gave none.
#include <algorithm>
#include <string>

#include "cli/display.h"
#include "cli/note_making.h"
#include "platform/shell.h"
#include "text/hex.h"

namespace brenvik {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

namespace {

// Turns what a walk left in NoteSources into notes appended to a NoteList. The entry point is
// walked: it asks names and stop for their notes first, then adds its own on written files, fills,
// overlapping segments and unreachable blocks. The sources are only read, and each note is added
// as soon as its facts are found, so the order of the calls is the order of the notes. A source
// index picks the same firmware file in the blocks, the stretches and the outcome's file list. The
// phone memory may be null, and the code that needs it checks for that first.
V firmwareFile(const NoteSources& s, SourceIndex source) { return V::path(s.outcome.firmwareFiles.at(source)); }

// Where each firmware file gives bytes, as the phone memory answers it.
void firmwareHolds(NoteList& add, const NoteSources& s) {
  // Caps the ranges listed for one file; later ones are only counted. A file with 11 stretches
  // lists the first 8 and has 3 in `more`.
  constexpr std::size_t kShown = 8;
  struct Held {
    std::vector<V::Range> shown;
    std::uint64_t more = 0;
  };
  // One entry per source, filled or not, so that a file giving no bytes still gets its note in the
  // loop below. Without a phone memory every entry stays empty.
  std::vector<Held> held(s.inputs.blocks.sourceCount());
  if (s.memory != nullptr) {
    for (const FirmwareStretch& stretch : s.memory->stretches()) {
      Held& file = held.at(stretch.source);
      if (file.shown.size() < kShown) file.shown.push_back({stretch.first, stretch.end}); else ++file.more;
    }
  }
  for (std::size_t source = 0; source < held.size(); ++source) {
    const Held& file = held[source];
    const V path = firmwareFile(s, static_cast<SourceIndex>(source));
    const auto& dropped = s.inputs.blocks.dropped();
    // Only the first dropped block of this source is looked up, so a file with several gets a
    // single note.
    const auto left = std::find_if(dropped.begin(), dropped.end(),
                                   [source](const DroppedBlock& d) { return d.block.source == source; });
    // A dropped block matters here only when the file gives nothing at all; a file that still
    // gives bytes elsewhere is described by its ranges.
    if (file.shown.empty() && left != dropped.end()) {
      add(NoteKind::FirmwareHoldsDropped, {{"path", path},
                                           {"base", V::address(left->block.baseAddress)},
                                           {"kept", firmwareFile(s, left->keptBy)}});
    } else if (file.shown.empty()) {
      add(NoteKind::FirmwareHoldsNothing, {{"path", path}});
    } else if (file.more == 0) {
      add(NoteKind::FirmwareHolds, {{"path", path}, {"ranges", V::rangeList(file.shown)}});
    } else {
      add(NoteKind::FirmwareHoldsMore,
          {{"path", path}, {"ranges", V::rangeList(file.shown)}, {"more", V::decimal(file.more)}});
    }
  }
}

void stop(NoteList& add, const NoteSources& s) {
  const PatchStop& stop = s.outcome.walk.stop;
  switch (stop.kind) {
    case PatchStop::Kind::None:
      break;
    case PatchStop::Kind::NoPatchFile:
      // This case shares its kind with a line that lies in no firmware, so it must leave the
      // switch before the notes about addresses and firmware ranges.
      if (stop.cannotCreate) {
        add(NoteKind::PatchFileCannotCreate, {{"file", V::path(stop.patchFile)}, {"reason", V::ascii(systemReason(stop.system))}});
        break;
      }
      add(NoteKind::LineInNoFirmware, {{"address", V::address(stop.address)}, {"count", V::decimal(stop.count)}});
      firmwareHolds(add, s);
      // Not with a base the vectors disagree with: relinked, the patch
      // would fit that base and not the phone.
      if (s.outcome.load.baseAgainstVectors.empty()) add(NoteKind::PutSegmentInFirmware);
      break;
    case PatchStop::Kind::FirmwareUnreadable:
      add(NoteKind::FirmwareGone, {{"path", V::path(stop.firmwareFile)}});
      break;
    case PatchStop::Kind::WouldOverwrite:
      add(NoteKind::PatchFileOverInput,
          {{"file", V::path(stop.patchFile)}, {"command", V::name(platform::makeDirectoryCommand(fromAscii("DIR")))}});
      // Added on top of the note above, and only when a stale output was recognised; staleBy picks
      // which sign of it is told.
      if (s.outcome.staleOutput) {
        const bool trailer = s.outcome.staleBy == PatchFileRead::Own::ByItsTrailer;
        add(NoteKind::CheckStaleOutput,
            {{"file", V::path(*s.outcome.staleOutput)},
             {"sign", V::ascii(trailer ? "its last line is brenvik's version trailer"
                                       : "each of its lines is one brenvik writes")},
             {"command", V::name(platform::makeDirectoryCommand(fromAscii("DIR")))}});
      }
      break;
    case PatchStop::Kind::WriteFailed:
      // Either a message or a non-zero code counts as a reason; with neither, the note without one
      // is used rather than one with an empty reason.
      if (!stop.system.message.empty() || stop.system.code != 0) {
        add(NoteKind::PatchFileUnwritten, {{"file", V::path(stop.patchFile)}, {"reason", V::ascii(systemReason(stop.system))}});
      } else {
        add(NoteKind::PatchFileUnwrittenNoReason, {{"file", V::path(stop.patchFile)}});
      }
      break;
  }
}

// Why --names wrote no names.
void names(NoteList& add, const NoteSources& s) {
  if (!s.commandLine.names) return;
  const ElfNames& names = s.inputs.names;
  // The kinds that a fixed sentence explains return here. Those that blame a field break out and
  // are put together below from place, field and limit.
  switch (names.kind) {
    case ElfNames::Kind::Read:
      return;
    case ElfNames::Kind::ShortHeader:
      add(NoteKind::NamesUnread, {{"why", V::ascii("the ELF file is shorter than its header")}});
      return;
    case ElfNames::Kind::NoSectionHeaders:
      add(NoteKind::NamesUnread, {{"why", V::ascii("the ELF file has no section headers")}});
      return;
    case ElfNames::Kind::NoSymbolTable:
      add(NoteKind::NamesUnread, {{"why", V::ascii("the ELF file has no symbol table (it was stripped; link it without -s)")}});
      return;
    case ElfNames::Kind::BadEntrySize:
    case ElfNames::Kind::TableOutsideFile:
    case ElfNames::Kind::BadLink:
    case ElfNames::Kind::NameOutsideTable:
    case ElfNames::Kind::UnterminatedName:
    case ElfNames::Kind::NamesExceedFile:
      break;
  }
  std::string where;
  switch (names.place) {
    case ElfNames::Place::Header:
      where = "the ELF header";
      break;
    case ElfNames::Place::Section:
      where = "section header " + decimal(names.section);
      break;
    // The section is the symbol table's own header, so symbol 17 of a table at header 3 reads
    // "section header 3, symbol 17".
    case ElfNames::Place::Symbol:
      where = "section header " + decimal(names.section) + ", symbol " + decimal(names.symbol.value_or(0));
      break;
  }
  std::string problem;
  switch (names.kind) {
    case ElfNames::Kind::BadEntrySize:
      // For this kind the limit is the entry size the reader requires: 40 for section headers, 16
      // for symbols.
      problem = "expected 0x" + hexNumber(names.limit);
      break;
    case ElfNames::Kind::BadLink:
      problem = "it names no string table";
      break;
    case ElfNames::Kind::UnterminatedName:
      problem = "the name it starts has no end within its table of 0x" + hexNumber(names.limit) + " bytes";
      break;
    case ElfNames::Kind::NamesExceedFile:
      problem = "the names together would take more than the file's 0x" + hexNumber(names.limit) + " bytes";
      break;
    // Tables outside the file and names outside their table end here. Depending on the field, the
    // limit is the file's length, the bytes left after sh_offset, the number of section headers
    // that fit, or the string table's size.
    default:
      problem = "it reaches past 0x" + hexNumber(names.limit);
      break;
  }
  // The offset is where the field lies in the file. What was found is the field's value, except
  // for NamesExceedFile, where it is the running total of name bytes.
  add(NoteKind::NamesBadField, {{"field", V::ascii(names.field)},
                                {"where", V::ascii(where)},
                                {"offset", V::hex(names.offset)},
                                {"found", V::hex(names.found)},
                                {"problem", V::ascii(problem)}});
}

// The command line with the -f of `moved` in front of the one of
// `before` (argumentsWithFirmwareMoved), without --explain.
NativeString reordered(const NoteSources& s, const NativeString& moved, const NativeString& before) {
  NativeString command = fromAscii("brenvik");
  // The call yields positions in s.arguments, not words, so each word is fetched from there in its
  // new order.
  for (const std::size_t n : argumentsWithFirmwareMoved(s.commandLine, s.arguments.size(), moved, before)) {
    const NativeString& word = s.arguments[n];
    if (word == fromAscii("--explain")) continue;
    command += fromAscii(" ") + shellWord(word);
  }
  return command;
}

}  // namespace

void walked(NoteList& add, const NoteSources& s) {
  names(add, s);
  stop(add, s);
  // outcomeFile is dereferenced without a check of its own, so it must be set whenever
  // outcomeOverPatchFile is.
  if (s.outcome.outcomeOverPatchFile) {
    add(NoteKind::OutcomeOverPatchFile,
        {{"path", V::path(*s.outcome.outcomeFile)}, {"patch", V::path(*s.outcome.outcomeOverPatchFile)}});
  }
  const WalkOutcome& walk = s.outcome.walk;
  // Not tied to how the walk stopped: files written before a stop are still listed, after the note
  // on the stop.
  for (const WrittenPatchFile& file : walk.written) {
    add(NoteKind::Wrote, {{"file", V::path(file.patchFile)},
                          {"lines", V::decimal(file.lines)},
                          {"bytes", V::decimal(file.bytes)},
                          {"firmware", firmwareFile(s, file.firmware)}});
  }
  const V fill = V::dump({s.outcome.fillByte});
  for (const FillRange& range : walk.record.fills) {
    const V first = V::address(range.first);
    // The last address is inclusive, so count must be at least 1. A range at 0x1000 with count
    // 0x20 ends at 0x101F.
    const V last = V::address(static_cast<std::uint32_t>(range.first + range.count - 1));
    const V count = V::decimal(range.count);
    // This reason names a firmware file, which the other fill note does not; the continue also
    // skips the search for a dropped block.
    if (range.reason == FillReason::PastFileEnd) {
      add(NoteKind::FillPastEnd,
          {{"first", first}, {"last", last}, {"count", count}, {"path", firmwareFile(s, range.firmware)}, {"fill", fill}});
      continue;
    }
    add(NoteKind::FillNoBlock, {{"first", first}, {"last", last}, {"count", count}, {"fill", fill}});
    // The end is computed in 64 bits, so a range reaching the top of the address space ends at
    // 2^32 instead of wrapping to 0.
    const DroppedBlock* d = s.memory == nullptr || range.reason != FillReason::NoBlock
                                ? nullptr
                                : s.memory->droppedIn(range.first, std::uint64_t{range.first} + range.count);
    if (d != nullptr) {
      add(NoteKind::DroppedUnderFill, {{"path", firmwareFile(s, d->block.source)},
                                       {"base", V::address(d->block.baseAddress)},
                                       {"kept", firmwareFile(s, d->keptBy)}});
      // The file whose block was dropped is the one moved, to just before the file whose block was
      // kept.
      add(NoteKind::DroppedRemedy,
          {{"command", V::name(reordered(s, s.outcome.firmwareFiles.at(d->block.source), s.outcome.firmwareFiles.at(d->keptBy)))}});
    }
  }
  // Each segment is paired only with the earlier one reaching furthest, so three that all overlap
  // give two notes, not three.
  for (const SegmentOverlap& overlap : segmentOverlaps(s.inputs.segments)) {
    // The end is one past the overlap and may be 2^32, so 1 is taken off before narrowing.
    // Segments 0x1000 to 0x1100 and 0x10F0 to 0x1110 share 0x10F0 to 0x10FF, a count of 16.
    add(NoteKind::SegmentsOverlap, {{"lower", V::decimal(overlap.lowerEntry)},
                                    {"lowerAddress", V::address(overlap.lowerAddress)},
                                    {"upper", V::decimal(overlap.upperEntry)},
                                    {"upperAddress", V::address(overlap.upperAddress)},
                                    {"first", V::address(overlap.first)},
                                    {"last", V::address(static_cast<std::uint32_t>(overlap.end - 1))},
                                    {"count", V::decimal(overlap.end - overlap.first)},
                                    {"same", overlap.sameBytes ? V::choice(0, "same-bytes") : V::choice(1, "different-bytes")}});
  }
  if (s.memory != nullptr) {
    for (const FirmwareBlock* block : s.memory->unreachable()) {
      add(NoteKind::Unreachable, {{"base", V::address(block->baseAddress)},
                                  {"size", V::decimal(block->size)},
                                  {"path", firmwareFile(s, block->source)}});
    }
  }
}

}  // namespace brenvik
