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

class Gathering {
 public:
  explicit Gathering(const NoteSources& sources) : s_(sources), outcome_(sources.outcome) {}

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
        badArgument(*outcome_.load.step);
        break;
      case RunEnd::Unreadable:
        unreadable(notes_, s_, *outcome_.load.step);
        break;
      case RunEnd::NoSuchDirectory:
        noSuchDirectory(*outcome_.load.step);
        break;
      case RunEnd::OutcomeOverInput:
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
        walked();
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
    if (outcome_.free && outcome_.free->wanted != 0 && outcome_.free->runs.empty()) {
      add(NoteKind::FreeTooSmallRemedy, {{"largest", V::decimal(outcome_.free->largest)}});
    }
    if (outcome_.check) {
      conflicts(notes_, s_, *outcome_.check);
      diagnostics(notes_, s_, *outcome_.check);
    }
    return std::move(notes_.notes);
  }

 private:
  void add(NoteKind kind, std::vector<NoteField> fields = {}) { notes_(kind, std::move(fields)); }

  void noSuchDirectory(const CommandStep& step) {
    if (outcome_.load.outDirIsFile) {
      add(NoteKind::OutDirIsFile, {{"directory", V::path(step.value)}});
    } else {
      add(NoteKind::OutDirMissing,
          {{"directory", V::path(step.value)}, {"command", V::name(platform::makeDirectoryCommand(step.value))}});
    }
  }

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
      list += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
    }
    add(NoteKind::NotAnArgument, {{"options", V::ascii(list)}});
  }

  void nothingToPatch() {
    const InputsLoad& load = outcome_.load;
    const RunInputs& inputs = s_.inputs;
    if (!load.elfGiven) {
      add(NoteKind::NoElfGiven);
    } else if (inputs.segments.empty()) {
      add(NoteKind::NoLoadableSegment);
      if (load.elf.isElf64()) add(NoteKind::ElfIs64, {{"path", V::path(load.elfPath)}});
      if (load.elf.isBigEndian()) add(NoteKind::ElfIsBigEndian, {{"path", V::path(load.elfPath)}});
      if (load.elf.isObject()) add(NoteKind::ElfIsObject);
    }
    if (inputs.firmwareCount == 0) {
      add(NoteKind::NoFirmwareGiven);
    } else if (inputs.blocks.empty()) {
      add(NoteKind::NoBlock);
    }
  }

  V firmwareFile(SourceIndex source) const { return V::path(outcome_.firmwareFiles.at(source)); }

  // Where each firmware file gives bytes, as the phone memory answers it.
  void firmwareHolds() {
    constexpr std::size_t kShown = 8;
    struct Held {
      std::vector<V::Range> shown;
      std::uint64_t more = 0;
    };
    std::vector<Held> held(s_.inputs.blocks.sourceCount());
    if (s_.memory != nullptr) {
      for (const FirmwareStretch& stretch : s_.memory->stretches()) {
        Held& file = held.at(stretch.source);
        if (file.shown.size() < kShown) file.shown.push_back({stretch.first, stretch.end}); else ++file.more;
      }
    }
    for (std::size_t source = 0; source < held.size(); ++source) {
      const Held& file = held[source];
      const V path = firmwareFile(static_cast<SourceIndex>(source));
      const auto& dropped = s_.inputs.blocks.dropped();
      const auto left = std::find_if(dropped.begin(), dropped.end(),
                                     [source](const DroppedBlock& d) { return d.block.source == source; });
      if (file.shown.empty() && left != dropped.end()) {
        add(NoteKind::FirmwareHoldsDropped, {{"path", path},
                                             {"base", V::address(left->block.baseAddress)},
                                             {"kept", firmwareFile(left->keptBy)}});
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

  void stop() {
    const PatchStop& stop = outcome_.walk.stop;
    switch (stop.kind) {
      case PatchStop::Kind::None:
        break;
      case PatchStop::Kind::NoPatchFile:
        if (stop.cannotCreate) {
          add(NoteKind::PatchFileCannotCreate, {{"file", V::path(stop.patchFile)}, {"reason", V::ascii(systemReason(stop.system))}});
          break;
        }
        add(NoteKind::LineInNoFirmware, {{"address", V::address(stop.address)}, {"count", V::decimal(stop.count)}});
        firmwareHolds();
        // Not with a base the vectors disagree with: relinked, the patch
        // would fit that base and not the phone.
        if (outcome_.load.baseAgainstVectors.empty()) add(NoteKind::PutSegmentInFirmware);
        break;
      case PatchStop::Kind::FirmwareUnreadable:
        add(NoteKind::FirmwareGone, {{"path", V::path(stop.firmwareFile)}});
        break;
      case PatchStop::Kind::WouldOverwrite:
        add(NoteKind::PatchFileOverInput,
            {{"file", V::path(stop.patchFile)}, {"command", V::name(platform::makeDirectoryCommand(fromAscii("DIR")))}});
        if (outcome_.staleOutput) {
          const bool trailer = outcome_.staleBy == PatchFileRead::Own::ByItsTrailer;
          add(NoteKind::CheckStaleOutput,
              {{"file", V::path(*outcome_.staleOutput)},
               {"sign", V::ascii(trailer ? "its last line is brenvik's version trailer"
                                         : "each of its lines is one brenvik writes")},
               {"command", V::name(platform::makeDirectoryCommand(fromAscii("DIR")))}});
        }
        break;
      case PatchStop::Kind::WriteFailed:
        if (!stop.system.message.empty() || stop.system.code != 0) {
          add(NoteKind::PatchFileUnwritten, {{"file", V::path(stop.patchFile)}, {"reason", V::ascii(systemReason(stop.system))}});
        } else {
          add(NoteKind::PatchFileUnwrittenNoReason, {{"file", V::path(stop.patchFile)}});
        }
        break;
    }
  }

  // Why --names wrote no names.
  void names() {
    if (!s_.commandLine.names) return;
    const ElfNames& names = s_.inputs.names;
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
      case ElfNames::Place::Symbol:
        where = "section header " + decimal(names.section) + ", symbol " + decimal(names.symbol.value_or(0));
        break;
    }
    std::string problem;
    switch (names.kind) {
      case ElfNames::Kind::BadEntrySize:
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
      default:
        problem = "it reaches past 0x" + hexNumber(names.limit);
        break;
    }
    add(NoteKind::NamesBadField, {{"field", V::ascii(names.field)},
                                  {"where", V::ascii(where)},
                                  {"offset", V::hex(names.offset)},
                                  {"found", V::hex(names.found)},
                                  {"problem", V::ascii(problem)}});
  }

  // The command line with the -f of `moved` (and the --base= that gives
  // its address) moved in front of the first -f that names `before` (and
  // its --base=): the order in which its block is the one kept. Made from
  // the parsed steps, so that an -f and its --base= move together.
  NativeString reordered(const NativeString& moved, const NativeString& before) const {
    const auto firmwareStep = [this](const NativeString& path) -> const CommandStep* {
      for (const CommandStep& step : s_.commandLine.steps) {
        if (step.kind == CommandStep::Kind::Firmware && step.value == path) return &step;
      }
      return nullptr;
    };
    // An -f step's arguments: its --base= (when it has one) and itself.
    const auto firstOf = [](const CommandStep& step) { return step.base ? step.baseArgument : step.argument; };
    std::vector<std::size_t> order;
    for (std::size_t n = 1; n < s_.arguments.size(); ++n) order.push_back(n);
    const CommandStep* from = firmwareStep(moved);
    const CommandStep* to = firmwareStep(before);
    if (from != nullptr && to != nullptr && to->argument < from->argument) {
      const auto unitBegin = std::find(order.begin(), order.end(), firstOf(*from));
      const auto unitEnd = std::find(order.begin(), order.end(), from->argument) + 1;
      const auto target = std::find(order.begin(), order.end(), firstOf(*to));
      std::rotate(target, unitBegin, unitEnd);
    }
    NativeString command = fromAscii("brenvik");
    for (const std::size_t n : order) {
      const NativeString& word = s_.arguments[n];
      if (word == fromAscii("--explain")) continue;
      command += fromAscii(" ") + shellWord(word);
    }
    return command;
  }

  void walked() {
    names();
    stop();
    if (outcome_.outcomeOverPatchFile) {
      add(NoteKind::OutcomeOverPatchFile,
          {{"path", V::path(*outcome_.outcomeFile)}, {"patch", V::path(*outcome_.outcomeOverPatchFile)}});
    }
    const WalkOutcome& walk = outcome_.walk;
    for (const WrittenPatchFile& file : walk.written) {
      add(NoteKind::Wrote, {{"file", V::path(file.patchFile)},
                            {"lines", V::decimal(file.lines)},
                            {"bytes", V::decimal(file.bytes)},
                            {"firmware", firmwareFile(file.firmware)}});
    }
    const V fill = V::dump({outcome_.fillByte});
    for (const FillRange& range : walk.record.fills) {
      const V first = V::address(range.first);
      const V last = V::address(static_cast<std::uint32_t>(range.first + range.count - 1));
      const V count = V::decimal(range.count);
      if (range.reason == FillReason::PastFileEnd) {
        add(NoteKind::FillPastEnd,
            {{"first", first}, {"last", last}, {"count", count}, {"path", firmwareFile(range.firmware)}, {"fill", fill}});
        continue;
      }
      add(NoteKind::FillNoBlock, {{"first", first}, {"last", last}, {"count", count}, {"fill", fill}});
      const DroppedBlock* d = s_.memory == nullptr || range.reason != FillReason::NoBlock
                                  ? nullptr
                                  : s_.memory->droppedIn(range.first, std::uint64_t{range.first} + range.count);
      if (d != nullptr) {
        add(NoteKind::DroppedUnderFill, {{"path", firmwareFile(d->block.source)},
                                         {"base", V::address(d->block.baseAddress)},
                                         {"kept", firmwareFile(d->keptBy)}});
        add(NoteKind::DroppedRemedy,
            {{"command", V::name(reordered(outcome_.firmwareFiles.at(d->block.source), outcome_.firmwareFiles.at(d->keptBy)))}});
      }
    }
    for (const SegmentOverlap& overlap : segmentOverlaps(s_.inputs.segments)) {
      add(NoteKind::SegmentsOverlap, {{"lower", V::decimal(overlap.lowerEntry)},
                                      {"lowerAddress", V::address(overlap.lowerAddress)},
                                      {"upper", V::decimal(overlap.upperEntry)},
                                      {"upperAddress", V::address(overlap.upperAddress)},
                                      {"first", V::address(overlap.first)},
                                      {"last", V::address(static_cast<std::uint32_t>(overlap.end - 1))},
                                      {"count", V::decimal(overlap.end - overlap.first)},
                                      {"same", overlap.sameBytes ? V::choice(0, "same-bytes") : V::choice(1, "different-bytes")}});
    }
    if (s_.memory != nullptr) {
      for (const FirmwareBlock* block : s_.memory->unreachable()) {
        add(NoteKind::Unreachable, {{"base", V::address(block->baseAddress)},
                                    {"size", V::decimal(block->size)},
                                    {"path", firmwareFile(block->source)}});
      }
    }
  }

  const NoteSources& s_;
  const RunOutcome& outcome_;
  NoteList notes_;
};

}  // namespace

std::vector<Note> gatherNotes(const NoteSources& sources) { return Gathering(sources).notes(); }

Note outcomeUnwritableNote(const NativeString& path, const platform::SystemError& reason) {
  return {NoteKind::OutcomeUnwritable, {{"path", V::path(path)}, {"reason", V::ascii(systemReason(reason))}}};
}

}  // namespace brenvik
