// The notes of a run, made from its facts in the order a reader needs them.
#include "cli/run_notes.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cli/display.h"
#include "cli/note_making.h"
#include "platform/shell.h"
#include "text/hex.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

// Collects the notes of one run into notes_. notes() first picks the notes for the way the run
// ended, through the private methods here or the free functions from note_making.h that append to
// the same list, and then adds those that do not depend on the end: checked directories, free
// space and check results. The order of the calls is the order in which the notes are read. It
// keeps references to the sources, so they must outlive it.
class Gathering {
 public:
  explicit Gathering(const NoteSources& sources) : s_(sources), outcome_(sources.outcome) {}

  // Good for one call only, since the list is moved out at the end.
  std::vector<Note> notes() {
    if (outcome_.end == RunEnd::Help || outcome_.end == RunEnd::Version) return {};
    // A base that the file's own vectors disagree with is the likely cause
    // of what follows: said first.
    for (const BaseAgainstVectors& b : outcome_.load.baseAgainstVectors) {
      add(NoteKind::BaseAgainstVectors,
          {{"path", V::path(b.path)}, {"base", V::address(b.given)}, {"vectors", V::address(b.vectorBase)}});
    }
    switch (outcome_.end) {
      case RunEnd::BadArgument:
        // The step is an optional; the ends that dereference it here are those brought about by a
        // step, and loading must have set it for them.
        badArgument(*outcome_.load.step);
        break;
      case RunEnd::Unreadable:
        unreadable(notes_, s_, *outcome_.load.step);
        break;
      case RunEnd::NoSuchDirectory:
        noSuchDirectory(*outcome_.load.step);
        break;
      case RunEnd::OutcomeOverInput:
        // For these options the clash is with a patch file that may lie inside the directory
        // named, so the note carries that file's path as well as the argument number. For the
        // other inputs the argument number is enough to find the file.
        if (outcome_.load.step->kind == CommandStep::Kind::Check || outcome_.load.step->kind == CommandStep::Kind::Apply ||
            outcome_.load.step->kind == CommandStep::Kind::Undo) {
          add(NoteKind::OutcomeOverChecked, {{"path", V::path(*outcome_.outcomeFile)},
                                             {"patch", V::path(outcome_.load.patchPath)},
                                             {"argument", V::decimal(outcome_.load.step->argument)}});
          break;
        }
        add(NoteKind::OutcomeOverInput,
            {{"path", V::path(*outcome_.outcomeFile)}, {"argument", V::decimal(outcome_.load.step->argument)}});
        break;
      case RunEnd::NothingToPatch:
        nothingToPatch();
        break;
      case RunEnd::Walked:
        walked(notes_, s_);
        break;
      case RunEnd::CheckedUnreadable:
        checkedUnreadable(notes_, s_);
        break;
      case RunEnd::Applied:
        applied(notes_, s_);
        break;
      case RunEnd::Checked:
      case RunEnd::Conflict:
      case RunEnd::FreeListed:
        // Nothing to add for the end itself: what a check found is turned into notes further down,
        // from outcome_.check.
        break;
      case RunEnd::PortIncomplete:
        add(NoteKind::PortIncomplete);
        break;
      case RunEnd::PortWithElf:
        add(NoteKind::PortWithElf);
        break;
      case RunEnd::PortDoesNotFit:
      case RunEnd::PortRefused:
      case RunEnd::Ported:
        ported(notes_, s_, *outcome_.port);
        break;
      case RunEnd::Help:
      case RunEnd::Version:
        break;
    }
    checkedDirectories(notes_, s_);
    // Only a search for a given size can come up short. With wanted at 0 no size was asked for, so
    // an empty result gives no remedy; otherwise the note offers the largest run there is.
    if (outcome_.free && outcome_.free->wanted != 0 && outcome_.free->runs.empty()) {
      add(NoteKind::FreeTooSmallRemedy, {{"largest", V::decimal(outcome_.free->largest)}});
    }
    // Depends on whether a check was made and not on how the run ended, so a walked run that also
    // checked patch files gets these notes too.
    if (outcome_.check) {
      conflicts(notes_, s_, *outcome_.check);
      diagnostics(notes_, s_, *outcome_.check);
    }
    // Moves the notes out instead of copying them, which leaves notes_ without its contents.
    return std::move(notes_.notes);
  }

 private:
  void add(NoteKind kind, std::vector<NoteField> fields = {}) { notes_(kind, std::move(fields)); }

  void noSuchDirectory(const CommandStep& step) {
    if (outcome_.load.outDirIsFile) {
      add(NoteKind::OutDirIsFile, {{"directory", V::path(step.value)}});
    } else {
      // Besides the missing directory, the note carries a command that would create it, made by
      // the platform layer from the value as given.
      add(NoteKind::OutDirMissing,
          {{"directory", V::path(step.value)}, {"command", V::name(platform::makeDirectoryCommand(step.value))}});
    }
  }

  // A rule with a case of its own adds one note and returns. NotASwitch and None leave the switch
  // and get the list of accepted options instead.
  void badArgument(const CommandStep& step) {
    using Rule = CommandStep::Rule;
    switch (step.rule) {
      case Rule::BadAddress:
        add(NoteKind::BaseNotAnAddress);
        return;
      case Rule::BaseTwice:
        add(NoteKind::BaseTwice);
        return;
      case Rule::BaseWithoutFile:
        add(NoteKind::BaseWithoutFile);
        return;
      case Rule::OptionWithoutEquals: {
        const OptionInfo& option = kOptions[step.option];
        // Joins the option and the argument after it into the word that was probably meant: a name
        // of --header followed by header.txt gives --header=header.txt. The next argument is
        // dereferenced unchecked, so this rule must be set only when one follows.
        add(NoteKind::OptionWithoutEquals, {{"option", V::ascii(option.name)},
                                            {"word", V::word(fromAscii(std::string(option.name) + "=") + *nextArgument(s_, step))}});
        return;
      }
      case Rule::OptionWithoutValue: {
        const OptionInfo& option = kOptions[step.option];
        add(NoteKind::OptionWithoutValue, {{"option", V::ascii(option.name)}, {"value", V::ascii(option.value)}});
        return;
      }
      case Rule::BadSize:
        add(NoteKind::FreeBadSize);
        return;
      case Rule::NotASwitch:
      case Rule::None:
        break;
    }
    const std::vector<std::string> options = optionSpellings();
    std::string list;
    for (std::size_t i = 0; i < options.size(); ++i) {
      // Joins the spellings as a sentence would: a, b and c give "a, b and c", while two give "a
      // and b". The test for the first comes first, so a single option stands alone without an
      // "and".
      list += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
    }
    add(NoteKind::NotAnArgument, {{"options", V::ascii(list)}});
  }

  // The ELF side and the firmware side are judged separately, so a run that lacks both gets a note
  // for each.
  void nothingToPatch() {
    const InputsLoad& load = outcome_.load;
    const RunInputs& inputs = s_.inputs;
    // Asked before the segments are looked at, because they are empty too when no ELF file was
    // given, and the note on segments would then mislead.
    if (!load.elfGiven) {
      add(NoteKind::NoElfGiven);
    } else if (inputs.segments.empty()) {
      add(NoteKind::NoLoadableSegment);
      // These three tests are independent and may all apply to one file. They describe the last
      // ELF file loaded, the only one whose details loading keeps.
      if (load.elf.isElf64()) add(NoteKind::ElfIs64, {{"path", V::path(load.elfPath)}});
      if (load.elf.isBigEndian()) add(NoteKind::ElfIsBigEndian, {{"path", V::path(load.elfPath)}});
      if (load.elf.isObject()) add(NoteKind::ElfIsObject);
    }
    // The count tells firmware that was never given from firmware that was loaded but yielded no
    // block; the table is empty in both cases.
    if (inputs.firmwareCount == 0) {
      add(NoteKind::NoFirmwareGiven);
    } else if (inputs.blocks.empty()) {
      add(NoteKind::NoBlock);
    }
  }

  const NoteSources& s_;
  const RunOutcome& outcome_;
  NoteList notes_;
};

}  // namespace

std::vector<Note> gatherNotes(const NoteSources& sources) { return Gathering(sources).notes(); }

// Needs only the path and the system's reason, not the facts of a run, so it can be made after the
// notes have been gathered.
Note outcomeUnwritableNote(const NativeString& path, const platform::SystemError& reason) {
  return {NoteKind::OutcomeUnwritable, {{"path", V::path(path)}, {"reason", V::ascii(systemReason(reason))}}};
}

}  // namespace brenvik
