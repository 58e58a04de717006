// The notes and console lines of --apply=, --undo=, --free and --port=.
#include <string>

#include "cli/display.h"
#include "cli/note_making.h"
#include "text/hex.h"

namespace brenvik {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

// What to do about a patch file that does not fit, or free space that
// is too small.
void applied(NoteList& add, const NoteSources& s) {
  // The caller must have an apply outcome to show: the optional is dereferenced here without a
  // test.
  const ApplyRun& run = *s.outcome.apply;
  if (run.refusal == ApplyRun::Refusal::Verdict) {
    // A refusal by verdict is read from the last outcome. Outcome i belongs to run.files[i],
    // because applyAndWrite makes one request per file in that order, so the same index finds the
    // patch's path.
    const AppliedFile& refused = run.outcome.files.back();
    const PatchFileRead& patch = run.files.at(run.outcome.files.size() - 1);
    // Only a refused apply is pointed to --check=. An undo, or a file with unknown old bytes, gets
    // no remedy here.
    if (refused.direction == ApplyDirection::Apply && !refused.oldUnknown) {
      add(NoteKind::ApplyDoesNotFitRemedy,
          {{"file", V::path(patch.path)}, {"word", V::word(fromAscii("--check=") + patch.path)}});
    }
  }
}

// --port=: why it was not ported, record by record, or what was written.
void ported(NoteList& add, const NoteSources&, const PortOutcome& port) {
  // With any other verdict the records are not gone through: this one note stands for the whole
  // file.
  if (port.verdict != CheckVerdict::Applies && port.verdict != CheckVerdict::Applied) {
    add(NoteKind::PortDoesNotFit,
        {{"path", V::path(port.patchPath)}, {"verdict", V::ascii(std::string(checkVerdictName(port.verdict)))}});
    return;
  }
  for (const PortedRecord& record : port.ported.records) {
    // Both fields are common to every refusal. A case that has more to say must append it before
    // the vector is moved into the note.
    std::vector<NoteField> fields = {{"line", V::decimal(port.lines.at(record.write))},
                                     {"address", V::address(record.from)}};
    switch (record.refusal) {
      case PortRefusal::None:
        break;
      case PortRefusal::NotFound:
        add(NoteKind::PortNotFound, std::move(fields));
        break;
      case PortRefusal::Ambiguous: {
        std::string list;
        for (const std::uint32_t candidate : record.candidates) {
          if (!list.empty()) list += ", ";
          list += address8(candidate);
        }
        fields.push_back({"candidates", V::ascii(list)});
        add(NoteKind::PortAmbiguous, std::move(fields));
        break;
      }
      case PortRefusal::OldBytesDiffer:
        // The address shown is the first candidate, or 0 when the record carries none.
        fields.push_back({"at", V::address(record.candidates.empty() ? 0 : record.candidates.front())});
        add(NoteKind::PortOldBytesDiffer, std::move(fields));
        break;
      case PortRefusal::Reference:
        fields.push_back({"reference", V::address(record.reference)});
        add(NoteKind::PortReference, std::move(fields));
        break;
      case PortRefusal::NoFreeSpace:
        add(NoteKind::PortNoFreeSpace, std::move(fields));
        break;
      case PortRefusal::Unreadable:
        add(NoteKind::PortUnreadable, std::move(fields));
        break;
    }
  }
  // The count is of all ported records, not only of those whose bytes changed.
  if (port.write == PortOutcome::Write::Written) {
    add(NoteKind::PortWrote, {{"file", V::path(port.outFile)}, {"records", V::decimal(port.ported.records.size())}});
  }
}

void applyRunLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines) {
  if (outcome.apply) {
    using Refusal = ApplyRun::Refusal;
    const ApplyRun& run = *outcome.apply;
    // A run refused for an ELF or for want of firmware returns before applyPatches, so it has no
    // outcomes and goes straight to the refusal below.
    for (std::size_t i = 0; i < run.outcome.files.size(); ++i) {
      const AppliedFile& applied = run.outcome.files[i];
      const PatchFileRead& patch = run.files.at(i);
      const V file = V::path(patch.path);
      const bool undo = applied.direction == ApplyDirection::Undo;
      switch (applied.action) {
        // Written means that the phone memory took the writes. The copies on disk come later, so a
        // refusal such as NotRaw can still follow this line.
        case AppliedFile::Action::Written:
          lines(Note{undo ? NoteKind::ApplyUndone : NoteKind::ApplyApplied, {{"file", file}}});
          break;
        case AppliedFile::Action::AlreadyDone:
          lines(Note{undo ? NoteKind::UndoAlready : NoteKind::ApplyAlready, {{"file", file}}});
          break;
        case AppliedFile::Action::Refused:
          // The value is an index into the file's writes, so the test is for its presence: index
          // 0, the first write, counts too.
          if (applied.oldUnknown) {
            lines(Note{NoteKind::UndoOldUnknown,
                       {{"file", file}, {"line", V::decimal(patch.file.writes.at(*applied.oldUnknown).line)}}});
            break;
          }
          // In the check's words: the verdict, and the records that make it.
          patchLines(patch, applied.before, std::nullopt, outcome.firmwareFiles, lines);
          lines(Note{undo ? NoteKind::UndoRefused : NoteKind::ApplyRefused, {{"file", file}}});
          break;
      }
    }
    switch (run.refusal) {
      case Refusal::None:
        for (const ApplyRun::Written& written : run.written) {
          lines(Note{NoteKind::ApplyWrote, {{"path", V::path(written.path)},
                                            {"firmware", V::path(outcome.firmwareFiles.at(written.firmware))},
                                            {"changed", V::decimal(written.changed)}}});
        }
        // No copy is made when no written stretch lands in a firmware file. A copy whose writes
        // equal the input's bytes is still listed above, with 0 changed.
        if (run.written.empty()) lines(Note{NoteKind::ApplyNothingChanged, {}});
        break;
      // The loop over the files has already shown the refused one and why.
      case Refusal::Verdict:
        break;
      case Refusal::WithElf:
        lines(Note{NoteKind::ApplyWithElf, {}});
        break;
      case Refusal::NoFirmware:
        lines(Note{NoteKind::ApplyNoFirmware, {}});
        break;
      case Refusal::NotRaw:
        // The format is empty when the path is not among the formats read.
        lines(Note{NoteKind::ApplyNotRaw, {{"path", V::path(run.refusedPath)}, {"format", V::ascii(run.format)}}});
        break;
      case Refusal::WouldOverwrite:
        lines(Note{NoteKind::ApplyOverInput, {{"path", V::path(run.refusedPath)}}});
        break;
      case Refusal::CannotWrite:
        // The reason comes from a default SystemError when no system call failed, as when the
        // input's length changed since it was read.
        lines(Note{NoteKind::ApplyCannotWrite,
                   {{"path", V::path(run.refusedPath)}, {"reason", V::ascii(systemReason(run.system))}}});
        break;
      case Refusal::ReadBackDiffers:
        // The offset counts from the start of the copy and is no phone address. For a copy of the
        // wrong length it is the shorter of the two lengths, and 0 if the copy could not be
        // opened.
        lines(Note{NoteKind::ApplyReadBackDiffers, {{"path", V::path(run.refusedPath)}, {"offset", V::hex(run.differsAt)}}});
        break;
    }
  }
}

void applyLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines) {
  applyRunLines(outcome, lines);
  if (outcome.free) {
    const FreeSpace& free = *outcome.free;
    // The last address is inclusive: a run of 0x100 bytes at 10001000 ends at 100010FF.
    const auto lastOf = [](const FreeRun& run) { return V::address(static_cast<std::uint32_t>(run.first + run.size - 1)); };
    if (free.runs.empty()) {
      // The 64 must agree with the minimum size findFreeSpace uses when no size is wanted.
      lines(Note{NoteKind::FreeNone, {{"size", V::decimal(free.wanted != 0 ? free.wanted : 64)}}});
    } else if (free.wanted == 0) {
      // The runs arrive largest first, as findFreeSpace sorted them.
      for (const FreeRun& run : free.runs) {
        lines(Note{NoteKind::FreeRun, {{"first", V::address(run.first)},
                                       {"last", lastOf(run)},
                                       {"size", V::decimal(run.size)},
                                       {"path", V::path(outcome.firmwareFiles.at(run.source))}}});
      }
    } else {
      // With a size wanted, findFreeSpace keeps one run: the first that fits, not the largest. The
      // size shown is the whole run's, which may exceed what was wanted.
      const FreeRun& run = free.runs.front();
      lines(Note{NoteKind::FreeFits, {{"first", V::address(run.first)},
                                      {"last", lastOf(run)},
                                      {"size", V::decimal(run.size)},
                                      {"path", V::path(outcome.firmwareFiles.at(run.source))},
                                      {"wanted", V::decimal(free.wanted)}}});
      lines(Note{NoteKind::FreeLinkOption, {{"first", V::address(run.first)}}});
      // LENGTH covers the whole run, so the linker may use more than the wanted size. A run of
      // 0x100 bytes at 10001000 gives ORIGIN = 0x10001000, LENGTH = 0x100.
      lines(Note{NoteKind::FreeLinkScript,
                 {{"script", V::ascii("MEMORY { FREE (rwx) : ORIGIN = 0x" + address8(run.first) + ", LENGTH = 0x" +
                                      hexNumber(run.size) + " }")}}});
    }
  }
}

}  // namespace brenvik
