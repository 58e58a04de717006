// The notes of a run, made from its facts in the order a reader needs them.
#include "cli/run_notes.h"

#include <functional>

#include <algorithm>
#include <string>
#include <utility>

#include "cli/display.h"
#include "text/hex.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_header.h"
#include "platform/console.h"
#include "platform/file_bytes.h"
#include "platform/shell.h"
#include "vkp/vkp_text.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

// The system's own words for an error, with its number beside them.
std::string systemReason(const platform::SystemError& error) {
  if (!error.message.empty()) {
    return error.code != 0 ? error.message + " (error " + decimal(static_cast<std::uint64_t>(error.code)) + ")"
                           : error.message;
  }
  switch (error.kind) {
    case platform::SystemError::Kind::NotFound:
      return "no such file or directory";
    case platform::SystemError::Kind::IsDirectory:
      return "it is a directory";
    case platform::SystemError::Kind::AccessDenied:
      return "permission denied";
    case platform::SystemError::Kind::StreamTooLong:
      return "it is a pipe or a device that gave more than " + decimal(platform::kLargestStream >> 20) +
             " MiB, the most read from one";
    case platform::SystemError::Kind::StreamsTooLong:
      return "it is a pipe or a device, and the pipes and devices of one run together gave more than " +
             decimal(platform::kLargestStreams >> 20) + " MiB, the most kept";
    case platform::SystemError::Kind::Other:
      break;
  }
  return error.code != 0 ? "error " + decimal(static_cast<std::uint64_t>(error.code)) : "no reason given";
}

// What the system refused: a file it did not open, or (a pipe or a device)
// one it opened but that could not be read whole.
std::string refusedVerb(const platform::SystemError& error) {
  using Kind = platform::SystemError::Kind;
  return error.kind == Kind::StreamTooLong || error.kind == Kind::StreamsTooLong ? "read" : "opened";
}

// A format that says where its bytes lie, as a note names it.
std::string otherFormatName(OtherFormat format) {
  switch (format) {
    case OtherFormat::Babe: return "a BABE image";
    case OtherFormat::Cxc: return "a CXC container";
    case OtherFormat::Elf: return "an ELF file";
    case OtherFormat::None: break;
  }
  return "a file of another format";
}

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
        unreadable(*outcome_.load.step);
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
        checkedUnreadable();
        break;
      case RunEnd::Applied:
        applied();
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
        ported(*outcome_.port);
        break;
      case RunEnd::Help:
      case RunEnd::Version:
        break;
    }
    checkedDirectories();
    if (outcome_.free && outcome_.free->wanted != 0 && outcome_.free->runs.empty()) {
      add(NoteKind::FreeTooSmallRemedy, {{"largest", V::decimal(outcome_.free->largest)}});
    }
    if (outcome_.check) {
      conflicts(*outcome_.check);
      diagnostics(*outcome_.check);
    }
    return std::move(notes_);
  }

 private:
  void add(NoteKind kind, std::vector<NoteField> fields = {}) { notes_.push_back({kind, std::move(fields)}); }

  // --port=: why it was not ported, record by record, or what was written.
  void ported(const PortOutcome& port) {
    if (port.verdict != CheckVerdict::Applies && port.verdict != CheckVerdict::Applied) {
      add(NoteKind::PortDoesNotFit,
          {{"path", V::path(port.patchPath)}, {"verdict", V::ascii(std::string(checkVerdictName(port.verdict)))}});
      return;
    }
    for (const PortedRecord& record : port.ported.records) {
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
    if (port.write == PortOutcome::Write::Written) {
      add(NoteKind::PortWrote, {{"file", V::path(port.outFile)}, {"records", V::decimal(port.ported.records.size())}});
    }
  }

  // The argument after the step's, if any.
  const NativeString* nextArgument(const CommandStep& step) const {
    return step.argument + 1 < s_.arguments.size() ? &s_.arguments[step.argument + 1] : nullptr;
  }

  // Remedies for a path that was not where the user meant it to be: the
  // switch's path empty, or glued to the switch with what a shell would
  // have expanded had it stood alone.
  void pathForm(const CommandStep& step, char letter) {
    using Form = CommandStep::PathForm;
    const std::string sw = std::string("-") + letter;
    const NativeString* next = nextArgument(step);
    switch (step.pathForm) {
      case Form::Plain:
        return;
      case Form::EmptyAtEnd:
        add(NoteKind::PathEmpty, {{"switch", V::ascii(sw)}, {"example", V::ascii(sw + "FILE")}});
        return;
      case Form::EmptyNextIsOption:
        add(NoteKind::PathEmptyNextIsOption, {{"switch", V::ascii(sw)}, {"next", V::path(*next)}});
        return;
      case Form::EmptyNextTaken:
        add(NoteKind::PathEmptyNextTaken,
            {{"switch", V::ascii(sw)}, {"word", V::word(fromAscii(sw) + *next)}, {"next", V::path(*next)}});
        return;
      case Form::WithEquals:
        add(NoteKind::PathWithEquals, {{"path", V::path(step.value)},
                                       {"switch", V::ascii(sw)},
                                       {"word", V::word(fromAscii(sw) + step.value.substr(1))}});
        return;
      case Form::WithTilde:
        add(NoteKind::PathWithTilde, {{"switch", V::ascii(sw)},
                                      {"home", V::ascii(std::string(platform::homeDirectoryInCommand()))},
                                      {"rest", V::name(step.value.substr(1))}});
        return;
    }
  }

  void elf(const CommandStep& step) {
    const ElfLoad& elf = outcome_.load.elf;
    const V path = V::path(step.value);
    switch (elf.kind) {
      case ElfLoadResult::Loaded:
        return;
      case ElfLoadResult::CannotOpen:
        add(NoteKind::ElfCannotOpen,
            {{"path", path}, {"verb", V::ascii(refusedVerb(elf.system))}, {"reason", V::ascii(systemReason(elf.system))}});
        pathForm(step, 'e');
        return;
      case ElfLoadResult::ShortHeader:
        if (elf.fileLength == 0) {
          add(NoteKind::ElfEmpty, {{"path", path}});
        } else {
          add(NoteKind::ElfShortHeader, {{"path", path}, {"length", V::decimal(elf.fileLength)}});
        }
        return;
      case ElfLoadResult::BadMagic:
        add(NoteKind::ElfNotElf, {{"path", path}, {"bytes", V::dump({elf.magic.begin(), elf.magic.end()})}});
        switch (fileStartOf(elf.magic)) {
          case FileStart::Babe:
            add(NoteKind::ElfLooksLikeBabe);
            break;
          case FileStart::Text:
            add(NoteKind::ElfLooksLikeText);
            break;
          case FileStart::ArmVectors:
            add(NoteKind::ElfLooksLikeDump);
            break;
          default:
            break;
        }
        return;
      case ElfLoadResult::BadProgramHeader:
        add(NoteKind::ElfBadProgramHeader, {{"path", path},
                                            {"entry", V::decimal(elf.entry)},
                                            {"phoff", V::hex(elf.e_phoff)},
                                            {"phentsize", V::decimal(elf.e_phentsize)},
                                            {"phnum", V::decimal(elf.e_phnum)},
                                            {"length", V::decimal(elf.fileLength)}});
        break;
      case ElfLoadResult::BadSegment:
        add(NoteKind::ElfBadSegment, {{"path", path},
                                      {"entry", V::decimal(elf.entry)},
                                      {"offset", V::hex(elf.p_offset)},
                                      {"size", V::hex(elf.p_filesz)},
                                      {"length", V::decimal(elf.fileLength)}});
        break;
      case ElfLoadResult::HeadersInSegment: {
        const char* headers = elf.takesElfHeader && elf.takesProgramHeaders ? "the ELF header and the program header table"
                              : elf.takesElfHeader                          ? "the ELF header"
                                                                            : "the program header table";
        const std::uint32_t last = elf.headersAddress + (elf.headersCount - 1);  // wraps as addresses do
        add(NoteKind::ElfHeadersInSegment, {{"path", path},
                                            {"entry", V::decimal(elf.entry)},
                                            {"offset", V::hex(elf.p_offset)},
                                            {"size", V::hex(elf.p_filesz)},
                                            {"address", V::address(elf.p_vaddr)},
                                            {"headers", V::ascii(headers)},
                                            {"first", V::address(elf.headersAddress)},
                                            {"last", V::address(last)}});
        add(NoteKind::LinkWithoutHeaders);
        return;
      }
    }
    elfShape(step.value, elf);
  }

  // What the header says, for a file that is no ELF32 file for this tool.
  void elfShape(const NativeString& path, const ElfLoad& elf) {
    if (elf.isElf64()) add(NoteKind::ElfIs64, {{"path", V::path(path)}});
    if (elf.isBigEndian()) add(NoteKind::ElfIsBigEndian, {{"path", V::path(path)}});
  }

  // One reader's reason, in the file's own words: the field, where it lies,
  // what it held and what was expected.
  void mismatch(const FormatMismatch& m) {
    std::string field = formatFieldName(m.field);
    if (m.field == FormatField::BabeRecordHead || m.field == FormatField::BabeRecordData) field += " " + decimal(m.index);
    std::vector<NoteField> fields = {{"format", V::ascii(m.format)}, {"field", V::ascii(field)}};
    const auto with = [&fields](std::initializer_list<NoteField> more) {
      fields.insert(fields.end(), more.begin(), more.end());
      return std::move(fields);
    };
    const V expected = V::ascii(m.expected);
    if (m.fileEndsBefore) {
      add(NoteKind::MismatchFileEnds,
          with({{"offset", V::hex(m.offset)}, {"length", V::decimal(m.found)}, {"expected", expected}}));
    } else if (!m.bytes.empty()) {
      add(NoteKind::MismatchBytes, with({{"offset", V::hex(m.offset)}, {"bytes", V::dump(m.bytes)}, {"expected", expected}}));
    } else if (m.field == FormatField::RawLength) {
      add(NoteKind::MismatchLength, with({{"length", V::decimal(m.found)}, {"expected", expected}}));
    } else {
      add(NoteKind::MismatchValue, with({{"offset", V::hex(m.offset)}, {"value", V::hex(m.found)}, {"expected", expected}}));
    }
  }

  void firmware(const CommandStep& step) {
    const FirmwareLoad& firmware = outcome_.load.firmware;
    const V path = V::path(step.value);
    switch (firmware.kind) {
      case FirmwareProbeResult::Loaded:
        return;
      case FirmwareProbeResult::CannotOpen:
        add(NoteKind::FirmwareCannotOpen, {{"path", path},
                                           {"verb", V::ascii(refusedVerb(firmware.system))},
                                           {"reason", V::ascii(systemReason(firmware.system))}});
        pathForm(step, 'f');
        return;
      case FirmwareProbeResult::TooManyFiles:
        add(NoteKind::FirmwareTooMany, {{"path", path}, {"most", V::decimal(FirmwareBlockTable::kMaxSources)}});
        return;
      case FirmwareProbeResult::OtherFormat:
        if (firmware.other == OtherFormat::Elf) {
          add(NoteKind::ElfUnderBase, {{"path", path}, {"base", V::address(*step.base)}});
        } else {
          add(NoteKind::FirmwareNotRawUnderBase,
              {{"path", path},
               {"base", V::address(*step.base)},
               {"format", V::ascii(otherFormatName(firmware.other))},
               {"word", V::word(fromAscii("-f") + step.value)}});
          if (firmware.holdsContainer()) add(NoteKind::HoldsContainer);
        }
        return;
      case FirmwareProbeResult::Unknown:
        break;
    }
    if (step.base) {
      add(NoteKind::FirmwareTooLargeForBase, {{"path", path}, {"length", V::decimal(firmware.fileLength)}});
      return;
    }
    add(NoteKind::FirmwareUnknown, {{"path", path}});
    for (const FormatMismatch& m : firmware.mismatches) {
      if (m.field == FormatField::CxcName) {
        add(NoteKind::ContainerName, {{"name", V::path(m.name)}});
      } else {
        mismatch(m);
      }
    }
    // What it looks like, and what to do.
    if (firmware.holdsContainer()) {
      add(NoteKind::HoldsContainer);
      return;
    }
    const V word = V::word(fromAscii("-f") + step.value);
    switch (firmware.start) {
      case FileStart::Elf:
        add(NoteKind::StartsAsElf);
        return;
      case FileStart::Babe:
        add(NoteKind::StartsAsBabe);
        return;
      case FileStart::Text:
        add(NoteKind::StartsAsText);
        return;
      case FileStart::Empty:
        add(NoteKind::StartsEmpty);
        return;
      case FileStart::ArmVectors:
      case FileStart::Unknown:
        break;
    }
    // A dump of 4 GiB or more is read by no means; one below it needs the
    // address it was read from, which nothing in it tells.
    if (firmware.fileLength > 0xFFFFFFFFu) {
      add(NoteKind::DumpTooLarge, {{"length", V::decimal(firmware.fileLength)}});
    } else if (firmware.start == FileStart::ArmVectors) {
      if (firmware.vectorsBelow64KiB()) add(NoteKind::VectorsNeedBase, {{"path", path}, {"word", word}});
    } else {
      add(NoteKind::DumpNeedsBase, {{"path", path}, {"word", word}});
    }
  }

  void header(const CommandStep& step) {
    const HeaderRead& header = outcome_.load.header;
    const V path = V::path(step.value);
    switch (header.kind) {
      case HeaderRead::Kind::Read:
        break;
      case HeaderRead::Kind::CannotOpen:
        add(NoteKind::HeaderCannotOpen, {{"path", path},
                                         {"verb", V::ascii(refusedVerb(header.system))},
                                         {"reason", V::ascii(systemReason(header.system))}});
        break;
      case HeaderRead::Kind::TooLarge:
        add(NoteKind::HeaderTooLarge, {{"path", path}, {"most", V::decimal(kMaxHeaderBytes)}});
        break;
      case HeaderRead::Kind::NulByte:
        add(NoteKind::HeaderNulByte, {{"path", path}, {"offset", V::decimal(header.offset)}});
        break;
    }
  }

  void unreadable(const CommandStep& step) {
    switch (step.kind) {
      case CommandStep::Kind::Elf:
        elf(step);
        break;
      case CommandStep::Kind::Firmware:
      case CommandStep::Kind::Onto:
        firmware(step);
        break;
      case CommandStep::Kind::Header:
        header(step);
        break;
      case CommandStep::Kind::Check:
      case CommandStep::Kind::Apply:
      case CommandStep::Kind::Undo:
      case CommandStep::Kind::Port: {
        const InputsLoad& load = outcome_.load;
        if (load.patchDirectory == InputsLoad::PatchDirectory::CannotList) {
          add(NoteKind::CheckCannotList,
              {{"path", V::path(load.patchPath)}, {"reason", V::ascii(systemReason(load.patchSystem))}});
        } else if (load.patchDirectory == InputsLoad::PatchDirectory::NoPatchFile) {
          add(NoteKind::CheckNoPatchFile, {{"path", V::path(load.patchPath)}});
        } else if (load.patchLoad == VkpLoad::Kind::CannotOpen) {
          add(NoteKind::CheckCannotOpen, {{"path", V::path(load.patchPath)},
                                          {"verb", V::ascii(refusedVerb(load.patchSystem))},
                                          {"reason", V::ascii(systemReason(load.patchSystem))}});
        } else {
          add(NoteKind::CheckCannotRead, {{"path", V::path(load.patchPath)}});
        }
        break;
      }
      default:
        break;
    }
  }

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
                                            {"word", V::word(fromAscii(std::string(option.name) + "=") + *nextArgument(step))}});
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
                                      {"same", V::ascii(overlap.sameBytes ? "the same bytes" : "with different bytes")}});
    }
    if (s_.memory != nullptr) {
      for (const FirmwareBlock* block : s_.memory->unreachable()) {
        add(NoteKind::Unreachable, {{"base", V::address(block->baseAddress)},
                                    {"size", V::decimal(block->size)},
                                    {"path", firmwareFile(block->source)}});
      }
    }
  }

  void checkedUnreadable() {
    std::uint64_t count = 0;
    for (const PatchFileRead& patch : outcome_.check->files) count += patch.file.hasError() ? 1u : 0u;
    add(NoteKind::CheckedUnreadable, {{"files", V::decimal(count)}});
  }

  // Where the files (and the patch being made) leave different bytes:
  // each stretch with what every write leaves there; with -e, the ways
  // out of a conflict with the patch.
  void conflicts(const CheckOutcome& check) {
    if (outcome_.end == RunEnd::Walked && !check.check.conflicts.empty()) {
      add(NoteKind::CheckConflictsAmong, {{"pairs", V::decimal(check.check.conflicts.pairs.size())}});
    }
    for (const FileConflicts* found : {&check.check.conflicts, &check.withPatch}) {
      for (const CheckConflict& stretch : found->stretches) {
        add(NoteKind::ConflictStretch,
            {{"addresses", V::rangeList({{stretch.firstAddress, std::uint64_t{stretch.lastAddress} + 1}})}});
        const std::uint64_t shown =
            std::min<std::uint64_t>(kShownCheckBytes, std::uint64_t{stretch.lastAddress - stretch.firstAddress} + 1);
        for (const ConflictSide& side : found->sidesOf(stretch)) {
          if (side.isNewPatch()) {
            for (const Segment& segment : s_.inputs.segments) {
              if (segment.entry != side.write) continue;
              add(NoteKind::ConflictStretchPatch,
                  {{"entry", V::decimal(side.write)}, {"bytes", V::dump(bytesAt(segment.loadAddress, segment.bytes, stretch.firstAddress, shown))}});
            }
            continue;
          }
          const PatchFileRead& patch = check.files.at(side.patch);
          const VkpWrite& write = patch.file.writes.at(side.write);
          add(NoteKind::ConflictStretchFile,
              {{"file", V::path(patch.path)},
               {"line", V::decimal(write.line)},
               {"bytes", V::dump(bytesAt(write.address, patch.file.newBytes(write), stretch.firstAddress, shown))}});
        }
      }
    }
    if (outcome_.end == RunEnd::Conflict) {
      std::vector<std::uint32_t> others;
      for (const ConflictPair& pair : check.withPatch.pairs) others.push_back(pair.a.patch);
      others.erase(std::unique(others.begin(), others.end()), others.end());
      for (const std::uint32_t other : others) add(NoteKind::ConflictRemedy, {{"other", V::path(check.files.at(other).path)}});
    }
  }

  // At most `count` of the bytes written from `address` on, from `at` on.
  static std::vector<std::uint8_t> bytesAt(std::uint32_t address, std::span<const std::uint8_t> bytes,
                                           std::uint32_t at, std::uint64_t count) {
    const std::uint32_t offset = at - address;  // wraps as addresses do
    if (offset >= bytes.size()) return {};
    const auto shown = std::min<std::uint64_t>(count, bytes.size() - offset);
    return {bytes.begin() + offset, bytes.begin() + static_cast<std::ptrdiff_t>(offset + shown)};
  }

  // What the walks of the directories given with --check= passed by, and
  // where their files lie.
  void checkedDirectories() {
    for (const CheckedDirectory& directory : outcome_.load.checkedDirectories) {
      for (const NativeString& skipped : directory.skipped) add(NoteKind::CheckNotRegular, {{"path", V::path(skipped)}});
      if (directory.folders > 1 && !directory.subFolder.empty()) {
        add(NoteKind::CheckFolders, {{"directory", V::path(directory.path)},
                                     {"count", V::decimal(directory.folders)},
                                     {"word", V::word(fromAscii("--check=") + directory.subFolder)}});
      }
    }
  }

  // Every error and warning of the patch files checked.
  void diagnostics(const CheckOutcome& check) {
    for (const PatchFileRead& patch : check.files) {
      const V file = V::path(patch.path);
      for (const VkpDiagnostic& d : patch.file.diagnostics) {
        const V reason = V::ascii(vkpReason(d));
        if (d.line == 0) {
          add(NoteKind::CheckDiagnostic, {{"file", file}, {"reason", reason}});
        } else {
          add(isVkpWarning(d.kind) ? NoteKind::CheckWarningAt : NoteKind::CheckDiagnosticAt,
              {{"file", file}, {"line", V::decimal(d.line)}, {"column", V::decimal(d.column)}, {"reason", reason}});
        }
      }
      if (patch.file.diagnosticsLeftOut != 0) {
        add(NoteKind::CheckMoreDiagnostics, {{"file", file}, {"count", V::decimal(patch.file.diagnosticsLeftOut)}});
      }
    }
  }

  // What to do about a patch file that does not fit, or free space that
  // is too small.
  void applied() {
    const ApplyRun& run = *outcome_.apply;
    if (run.refusal == ApplyRun::Refusal::Verdict) {
      const AppliedFile& refused = run.outcome.files.back();
      const PatchFileRead& patch = run.files.at(run.outcome.files.size() - 1);
      if (refused.direction == ApplyDirection::Apply && !refused.oldUnknown) {
        add(NoteKind::ApplyDoesNotFitRemedy,
            {{"file", V::path(patch.path)}, {"word", V::word(fromAscii("--check=") + patch.path)}});
      }
    }
  }

  const NoteSources& s_;
  const RunOutcome& outcome_;
  std::vector<Note> notes_;
};

using LineSink = std::function<void(const Note&)>;

// A patch file's verdict, and the first record with each kind of problem
// it has (the first decides the verdict).
void patchLines(const PatchFileRead& patch, const CheckedPatch& checked, const std::optional<DroppedBlock>& dropped,
                const std::vector<NativeString>& firmwareFiles, const LineSink& lines) {
  const VkpFile& file = patch.file;
  lines(Note{NoteKind::CheckPatch, {{"file", V::path(patch.path)},
                                          {"records", V::decimal(file.writes.size())},
                                          {"bytes", V::decimal(checked.newBytes)},
                                          {"verdict", V::ascii(std::string(checkVerdictName(checked.verdict)))}}});
  const auto lineOf = [&file](std::size_t write) { return V::decimal(file.writes.at(write).line); };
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
    return;
  }
  if (checked.verdict == CheckVerdict::PartlyApplied) {
    lines(Note{NoteKind::CheckPartly, {{"oldLine", lineOf(*checked.firstOld)},
                                             {"oldAddress", V::address(file.writes.at(*checked.firstOld).address)},
                                             {"newLine", lineOf(*checked.firstNew)},
                                             {"newAddress", V::address(file.writes.at(*checked.firstNew).address)}}});
  }
  using Kind = CheckProblem::Kind;
  for (const CheckProblem& problem : checked.problems) {
    switch (problem.kind) {
      case Kind::OtherFirmware: {
        const VkpDirective& directive = file.directives.at(problem.directive - 1);
        lines(Note{NoteKind::CheckOtherFirmware,
                         {{"line", V::decimal(directive.line)}, {"name", V::path(platform::oemToWide(directive.name))}}});
        break;
      }
      case Kind::Outside:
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
        lines(Note{NoteKind::CheckOldUnknown,
                         {{"line", lineOf(problem.write)}, {"address", V::address(file.writes.at(problem.write).address)}}});
        break;
    }
  }
}

// One line a pair of patch files that leave different bytes somewhere.
void pairLines(const CheckOutcome& check, const LineSink& lines) {
  const auto& files = check.files;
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
    std::vector<NoteField> fields = {{"other", V::path(other.path)},
                                     {"places", V::decimal(pair.places)},
                                     {"first", V::address(pair.first)},
                                     {"entry", V::decimal(pair.b.write)},
                                     {"otherName", V::name(other.path)},
                                     {"line", V::decimal(other.file.writes.at(pair.a.write).line)}};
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

void checkLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines) {
  if (!outcome.check) return;
  const CheckOutcome& check = *outcome.check;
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
    case RunEnd::CheckedUnreadable:
      for (std::size_t p = 0; p < check.files.size(); ++p) {
        if (check.files[p].file.hasError()) {
          patchLines(check.files[p], check.check.patches.at(p), droppedOf(p), outcome.firmwareFiles, lines);
        }
      }
      break;
    default:
      pairLines(check, lines);
      newPatchLines(check, lines);
      break;
  }
}

void applyLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines) {
  if (outcome.apply) {
    using Refusal = ApplyRun::Refusal;
    const ApplyRun& run = *outcome.apply;
    for (std::size_t i = 0; i < run.outcome.files.size(); ++i) {
      const AppliedFile& applied = run.outcome.files[i];
      const PatchFileRead& patch = run.files.at(i);
      const V file = V::path(patch.path);
      const bool undo = applied.direction == ApplyDirection::Undo;
      switch (applied.action) {
        case AppliedFile::Action::Written:
          lines(Note{undo ? NoteKind::ApplyUndone : NoteKind::ApplyApplied, {{"file", file}}});
          break;
        case AppliedFile::Action::AlreadyDone:
          lines(Note{undo ? NoteKind::UndoAlready : NoteKind::ApplyAlready, {{"file", file}}});
          break;
        case AppliedFile::Action::Refused:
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
        if (run.written.empty()) lines(Note{NoteKind::ApplyNothingChanged, {}});
        break;
      case Refusal::Verdict:
        break;
      case Refusal::WithElf:
        lines(Note{NoteKind::ApplyWithElf, {}});
        break;
      case Refusal::NoFirmware:
        lines(Note{NoteKind::ApplyNoFirmware, {}});
        break;
      case Refusal::NotRaw:
        lines(Note{NoteKind::ApplyNotRaw, {{"path", V::path(run.refusedPath)}, {"format", V::ascii(run.format)}}});
        break;
      case Refusal::WouldOverwrite:
        lines(Note{NoteKind::ApplyOverInput, {{"path", V::path(run.refusedPath)}}});
        break;
      case Refusal::CannotWrite:
        lines(Note{NoteKind::ApplyCannotWrite,
                   {{"path", V::path(run.refusedPath)}, {"reason", V::ascii(systemReason(run.system))}}});
        break;
      case Refusal::ReadBackDiffers:
        lines(Note{NoteKind::ApplyReadBackDiffers, {{"path", V::path(run.refusedPath)}, {"offset", V::hex(run.differsAt)}}});
        break;
    }
  }
  if (outcome.free) {
    const FreeSpace& free = *outcome.free;
    const auto lastOf = [](const FreeRun& run) { return V::address(static_cast<std::uint32_t>(run.first + run.size - 1)); };
    if (free.runs.empty()) {
      lines(Note{NoteKind::FreeNone, {{"size", V::decimal(free.wanted != 0 ? free.wanted : 64)}}});
    } else if (free.wanted == 0) {
      for (const FreeRun& run : free.runs) {
        lines(Note{NoteKind::FreeRun, {{"first", V::address(run.first)},
                                       {"last", lastOf(run)},
                                       {"size", V::decimal(run.size)},
                                       {"path", V::path(outcome.firmwareFiles.at(run.source))}}});
      }
    } else {
      const FreeRun& run = free.runs.front();
      lines(Note{NoteKind::FreeFits, {{"first", V::address(run.first)},
                                      {"last", lastOf(run)},
                                      {"size", V::decimal(run.size)},
                                      {"path", V::path(outcome.firmwareFiles.at(run.source))},
                                      {"wanted", V::decimal(free.wanted)}}});
      lines(Note{NoteKind::FreeLinkOption, {{"first", V::address(run.first)}}});
      lines(Note{NoteKind::FreeLinkScript,
                 {{"script", V::ascii("MEMORY { FREE (rwx) : ORIGIN = 0x" + address8(run.first) + ", LENGTH = 0x" +
                                      hexNumber(run.size) + " }")}}});
    }
  }
}

std::vector<Note> gatherNotes(const NoteSources& sources) { return Gathering(sources).notes(); }

Note outcomeUnwritableNote(const NativeString& path, const platform::SystemError& reason) {
  return {NoteKind::OutcomeUnwritable, {{"path", V::path(path)}, {"reason", V::ascii(systemReason(reason))}}};
}

}  // namespace brenvik
