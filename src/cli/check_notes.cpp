// The check's notes and console lines: each patch file's verdict and the
// records that make it, the pairs of files that leave different bytes, and
// under --explain every stretch where they do, every error and warning.
#include <algorithm>
#include <string>

#include "cli/display.h"
#include "cli/note_making.h"
#include "platform/console.h"
#include "vkp/vkp_text.h"

namespace brenvik {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

namespace {

// At most `count` of the bytes written from `address` on, from `at` on.
std::vector<std::uint8_t> bytesAt(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                  std::uint32_t at, std::uint64_t count) {
  const std::uint32_t offset = at - address;  // wraps as addresses do
  // An `at` below `address` wraps to a huge offset, so this one test catches both a start before
  // the bytes and one past their end. With `address` 0x1000, an `at` of 0xFF0 gives offset
  // 0xFFFFFFF0 and nothing is returned.
  if (offset >= bytes.size()) return {};
  // Cuts the count to what is left after the offset. Eight bytes at 0x1000, asked for 16 from
  // 0x1006, give offset 6 and the last 2 bytes.
  const auto shown = std::min<std::uint64_t>(count, bytes.size() - offset);
  return {bytes.begin() + offset, bytes.begin() + static_cast<std::ptrdiff_t>(offset + shown)};
}

}  // namespace

// Sends the verdict line first, then the lines that explain it. `checked` must belong to `patch`:
// its problems hold indexes into this file's records and directives, and `.at()` throws on one
// that does not fit.
void patchLines(const PatchFileRead& patch, const CheckedPatch& checked, const std::optional<DroppedBlock>& dropped,
                const std::vector<NativeString>& firmwareFiles, const LineSink& lines) {
  const VkpFile& file = patch.file;
  lines(Note{NoteKind::CheckPatch, {{"file", V::path(patch.path)},
                                          {"records", V::decimal(file.writes.size())},
                                          {"bytes", V::decimal(checked.newBytes)},
                                          {"verdict", V::ascii(std::string(checkVerdictName(checked.verdict)))}}});
  // Problems refer to records by index; this turns an index into the line of the patch file where
  // the record stands.
  const auto lineOf = [&file](std::size_t write) { return V::decimal(file.writes.at(write).line); };
  // An invalid file gets only its first error here, and nothing about its records. The full list
  // comes from diagnostics().
  if (checked.verdict == CheckVerdict::Invalid) {
    for (const VkpDiagnostic& d : file.diagnostics) {
      if (isVkpWarning(d.kind)) continue;
      const V reason = V::ascii(vkpReason(d));
      if (d.line == 0) {
        lines(Note{NoteKind::CheckError, {{"reason", reason}}});
      } else {
        lines(Note{NoteKind::CheckErrorAt,
                         {{"line", V::decimal(d.line)}, {"column", V::decimal(d.column)}, {"reason", reason}}});
      }
      return;
    }
    // Reached when the diagnostics kept hold no error; the verdict line then stands alone.
    return;
  }
  // Names one record of each state as evidence. Both firstOld and firstNew must be set for this
  // verdict, since they are dereferenced without a test.
  if (checked.verdict == CheckVerdict::PartlyApplied) {
    lines(Note{NoteKind::CheckPartly, {{"oldLine", lineOf(*checked.firstOld)},
                                             {"oldAddress", V::address(file.writes.at(*checked.firstOld).address)},
                                             {"newLine", lineOf(*checked.firstNew)},
                                             {"newAddress", V::address(file.writes.at(*checked.firstNew).address)}}});
  }
  using Kind = CheckProblem::Kind;
  // One line for each problem, in the order the check stored them. This also runs after the partly
  // applied line, so a file can get both.
  for (const CheckProblem& problem : checked.problems) {
    switch (problem.kind) {
      case Kind::OtherFirmware: {
        // Directives are counted from 1 in a problem: 1 means directives[0]. A 0 would wrap to a
        // huge index and make `.at()` throw.
        const VkpDirective& directive = file.directives.at(problem.directive - 1);
        lines(Note{NoteKind::CheckOtherFirmware,
                         {{"line", V::decimal(directive.line)}, {"name", V::path(platform::oemToWide(directive.name))}}});
        break;
      }
      case Kind::Outside:
        // `dropped` is given once for the whole file, so when it is set, every outside problem of
        // the file names the same dropped block and the firmware file kept in its place.
        if (dropped) {
          lines(Note{NoteKind::CheckOutsideDropped, {{"line", lineOf(problem.write)},
                                                     {"address", V::address(problem.at)},
                                                     {"path", V::path(firmwareFiles.at(dropped->block.source))},
                                                     {"kept", V::path(firmwareFiles.at(dropped->keptBy))}}});
        } else {
          lines(Note{NoteKind::CheckOutside, {{"line", lineOf(problem.write)}, {"address", V::address(problem.at)}}});
        }
        break;
      case Kind::Contradiction:
        // Needs two records: `write` is the one that expects other bytes and `earlier` the one it
        // is set against, both given by their line in the same file.
        lines(Note{NoteKind::CheckContradiction, {{"line", lineOf(problem.write)},
                                                        {"address", V::address(problem.at)},
                                                        {"expected", V::dump(problem.expected)},
                                                        {"earlier", lineOf(problem.earlier)},
                                                        {"found", V::dump(problem.found)}}});
        break;
      case Kind::DoesNotFit:
        lines(Note{NoteKind::CheckDoesNotFit, {{"line", lineOf(problem.write)},
                                                     {"address", V::address(problem.at)},
                                                     {"expected", V::dump(problem.expected)},
                                                     {"found", V::dump(problem.found)}}});
        break;
      case Kind::OldUnknown:
        // Gives the address where the record starts, not `problem.at` as the cases above do.
        lines(Note{NoteKind::CheckOldUnknown,
                         {{"line", lineOf(problem.write)}, {"address", V::address(file.writes.at(problem.write).address)}}});
        break;
    }
  }
}

namespace {

// One line a pair of patch files that leave different bytes somewhere.
void pairLines(const CheckOutcome& check, const LineSink& lines) {
  const auto& files = check.files;
  // Each side of a pair holds a file index and a record index. The record index counts within that
  // side's own file, so a.write must never be looked up in b's writes.
  for (const ConflictPair& pair : check.check.conflicts.pairs) {
    const PatchFileRead& a = files.at(pair.a.patch);
    const PatchFileRead& b = files.at(pair.b.patch);
    lines(Note{NoteKind::CheckConflict, {{"file", V::path(a.path)},
                                               {"other", V::path(b.path)},
                                               {"places", V::decimal(pair.places)},
                                               {"first", V::address(pair.first)},
                                               {"fileName", V::name(a.path)},
                                               {"line", V::decimal(a.file.writes.at(pair.a.write).line)},
                                               {"otherName", V::name(b.path)},
                                               {"otherLine", V::decimal(b.file.writes.at(pair.b.write).line)}}});
  }
}

// One line a patch file the patch being made differs from.
void newPatchLines(const CheckOutcome& check, const LineSink& lines) {
  const auto& pairs = check.withPatch.pairs;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const ConflictPair& pair = pairs[i];
    // The patch being made is the later side: kNewPatch sorts last.
    const PatchFileRead& other = check.files.at(pair.a.patch);
    // The side of the patch being made has no file to look up, so its `write` is shown as the
    // entry number itself, while the other side's is turned into a line number.
    std::vector<NoteField> fields = {{"other", V::path(other.path)},
                                     {"places", V::decimal(pair.places)},
                                     {"first", V::address(pair.first)},
                                     {"entry", V::decimal(pair.b.write)},
                                     {"otherName", V::name(other.path)},
                                     {"line", V::decimal(other.file.writes.at(pair.a.write).line)}};
    // pairNames runs parallel to the pairs by index but may be shorter; a missing name counts as
    // empty. The conditional yields a temporary string, which the const reference keeps alive to
    // the end of the loop body.
    const std::string& name = i < check.pairNames.size() ? check.pairNames[i] : std::string();
    if (name.empty()) {
      lines(Note{NoteKind::NewPatchConflict, std::move(fields)});
    } else {
      fields.push_back({"name", V::name(platform::oemToWide(name))});
      lines(Note{NoteKind::NewPatchConflictNamed, std::move(fields)});
    }
  }
}

}  // namespace

void checkedUnreadable(NoteList& add, const NoteSources& s) {
  std::uint64_t count = 0;
  // Counts files with at least one error, however many each has. `outcome.check` is dereferenced
  // untested, so this may only be called when a check was made.
  for (const PatchFileRead& patch : s.outcome.check->files) count += patch.file.hasError() ? 1u : 0u;
  add(NoteKind::CheckedUnreadable, {{"files", V::decimal(count)}});
}

// Where the files (and the patch being made) leave different bytes:
// each stretch with what every write leaves there; with -e, the ways
// out of a conflict with the patch.
void conflicts(NoteList& add, const NoteSources& s, const CheckOutcome& check) {
  if (s.outcome.end == RunEnd::Walked && !check.check.conflicts.empty()) {
    add(NoteKind::CheckConflictsAmong, {{"pairs", V::decimal(check.check.conflicts.pairs.size())}});
  }
  // The same loop serves both sets: first the conflicts among the checked files, then those with
  // the patch being made.
  for (const FileConflicts* found : {&check.check.conflicts, &check.withPatch}) {
    for (const CheckConflict& stretch : found->stretches) {
      // The range's end is one past the last address. It is widened to 64 bits first, because a
      // stretch that ends at 0xFFFFFFFF would otherwise wrap to an end of 0.
      add(NoteKind::ConflictStretch,
          {{"addresses", V::rangeList({{stretch.firstAddress, std::uint64_t{stretch.lastAddress} + 1}})}});
      // Both ends belong to the stretch, hence the 1: from 0x100 to 0x103 is 4 bytes. Longer
      // stretches are cut to kShownCheckBytes.
      const std::uint64_t shown =
          std::min<std::uint64_t>(kShownCheckBytes, std::uint64_t{stretch.lastAddress - stretch.firstAddress} + 1);
      // The sides must be asked of the same set the stretch came from, which is why `found` is
      // used and not one of the two by name.
      for (const ConflictSide& side : found->sidesOf(stretch)) {
        if (side.isNewPatch()) {
          // Segments are matched by their entry number, not by position in the list, and the
          // search goes on after a match.
          for (const Segment& segment : s.inputs.segments) {
            if (segment.entry != side.write) continue;
            add(NoteKind::ConflictStretchPatch,
                {{"entry", V::decimal(side.write)}, {"bytes", V::dump(bytesAt(segment.loadAddress, segment.bytes, stretch.firstAddress, shown))}});
          }
          continue;
        }
        const PatchFileRead& patch = check.files.at(side.patch);
        const VkpWrite& write = patch.file.writes.at(side.write);
        // Bytes are taken from the stretch's start, not the record's, so the dumps of all sides
        // line up and can be compared byte for byte.
        add(NoteKind::ConflictStretchFile,
            {{"file", V::path(patch.path)},
             {"line", V::decimal(write.line)},
             {"bytes", V::dump(bytesAt(write.address, patch.file.newBytes(write), stretch.firstAddress, shown))}});
      }
    }
  }
  if (s.outcome.end == RunEnd::Conflict) {
    std::vector<std::uint32_t> others;
    for (const ConflictPair& pair : check.withPatch.pairs) others.push_back(pair.a.patch);
    // std::unique drops only equal neighbours, so a file is named once as long as its pairs stand
    // together in the list.
    others.erase(std::unique(others.begin(), others.end()), others.end());
    for (const std::uint32_t other : others) add(NoteKind::ConflictRemedy, {{"other", V::path(check.files.at(other).path)}});
  }
}

// What the walks of the directories given with --check= passed by, and
// where their files lie.
void checkedDirectories(NoteList& add, const NoteSources& s) {
  for (const CheckedDirectory& directory : s.outcome.load.checkedDirectories) {
    for (const NativeString& skipped : directory.skipped) add(NoteKind::CheckNotRegular, {{"path", V::path(skipped)}});
    // A hint is given only when the files lie in more than one folder and a subfolder is known to
    // suggest. The word is a whole argument, `--check=` and that subfolder, ready to be typed.
    if (directory.folders > 1 && !directory.subFolder.empty()) {
      add(NoteKind::CheckFolders, {{"directory", V::path(directory.path)},
                                   {"count", V::decimal(directory.folders)},
                                   {"word", V::word(fromAscii("--check=") + directory.subFolder)}});
    }
  }
}

// Every error and warning of the patch files checked.
void diagnostics(NoteList& add, const NoteSources&, const CheckOutcome& check) {
  for (const PatchFileRead& patch : check.files) {
    const V file = V::path(patch.path);
    for (const VkpDiagnostic& d : patch.file.diagnostics) {
      const V reason = V::ascii(vkpReason(d));
      // Without a line, errors and warnings share one note kind; the split by severity is made
      // only for those that have a place.
      if (d.line == 0) {
        add(NoteKind::CheckDiagnostic, {{"file", file}, {"reason", reason}});
      } else {
        add(isVkpWarning(d.kind) ? NoteKind::CheckWarningAt : NoteKind::CheckDiagnosticAt,
            {{"file", file}, {"line", V::decimal(d.line)}, {"column", V::decimal(d.column)}, {"reason", reason}});
      }
    }
    // The list kept for a file may be incomplete, so the number left out is reported to keep the
    // reader from taking it for the whole.
    if (patch.file.diagnosticsLeftOut != 0) {
      add(NoteKind::CheckMoreDiagnostics, {{"file", file}, {"count", V::decimal(patch.file.diagnosticsLeftOut)}});
    }
  }
}

// Picks the console lines by how the run ended, and sends nothing when no check was made. The
// lines go out through the callback at once, in file order, with the lines on pairs last.
void checkLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines) {
  if (!outcome.check) return;
  const CheckOutcome& check = *outcome.check;
  // outsideDropped may be shorter than the list of files; a file beyond its end simply has no
  // dropped block.
  const auto droppedOf = [&check](std::size_t p) {
    return p < check.outsideDropped.size() ? check.outsideDropped[p] : std::nullopt;
  };
  switch (outcome.end) {
    case RunEnd::Checked:
      for (std::size_t p = 0; p < check.files.size(); ++p) {
        patchLines(check.files[p], check.check.patches.at(p), droppedOf(p), outcome.firmwareFiles, lines);
      }
      pairLines(check, lines);
      newPatchLines(check, lines);
      break;
    // Only the files with errors are shown, each under its own index `p`, so that the verdict
    // still matches the file. No pairs are listed.
    case RunEnd::CheckedUnreadable:
      for (std::size_t p = 0; p < check.files.size(); ++p) {
        if (check.files[p].file.hasError()) {
          patchLines(check.files[p], check.check.patches.at(p), droppedOf(p), outcome.firmwareFiles, lines);
        }
      }
      break;
    // Every other end gets the conflicts alone, without a verdict for each file.
    default:
      pairLines(check, lines);
      newPatchLines(check, lines);
      break;
  }
}

}  // namespace brenvik
