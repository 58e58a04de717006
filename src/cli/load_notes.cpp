// The notes on a file given that could not be loaded: what was read where
// and what was expected, or the system's reason, and the remedy.
#include <string>

#include "cli/display.h"
#include "cli/note_making.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_header.h"
#include "platform/shell.h"
#include "text/hex.h"

namespace brenvik {

using platform::fromAscii;
using platform::NativeString;
using V = NoteValue;

// The system's own words for an error, with its number beside them.
std::string systemReason(const platform::SystemError& error) {
  // The system's message wins over the wording by kind, and a code of 0 counts as no number:
  // "Access denied" with code 5 becomes "Access denied (error 5)", with code 0 just the message.
  if (!error.message.empty()) {
    return error.code != 0 ? error.message + " (error " + decimal(static_cast<std::uint64_t>(error.code)) + ")"
                           : error.message;
  }
  // Without a message, the kind alone picks the words, and the code is left out unless the kind is
  // Other.
  switch (error.kind) {
    case platform::SystemError::Kind::NotFound:
      return "no such file or directory";
    case platform::SystemError::Kind::IsDirectory:
      return "it is a directory";
    case platform::SystemError::Kind::AccessDenied:
      return "permission denied";
    case platform::SystemError::Kind::StreamTooLong:
      // The shift turns bytes into whole MiB, rounding down: a limit of 67108864 bytes would print
      // as 64.
      return "it is a pipe or a device that gave more than " + decimal(platform::kLargestStream >> 20) +
             " MiB, the most read from one";
    case platform::SystemError::Kind::StreamsTooLong:
      return "it is a pipe or a device, and the pipes and devices of one run together gave more than " +
             decimal(platform::kLargestStreams >> 20) + " MiB, the most kept";
    // Nothing is known but perhaps the number, so this leaves the switch for the last return.
    case platform::SystemError::Kind::Other:
      break;
  }
  return error.code != 0 ? "error " + decimal(static_cast<std::uint64_t>(error.code)) : "no reason given";
}

// What the system refused: a file it did not open, or (a pipe or a device)
// one it opened but that could not be read whole.
NoteValue refusedVerb(const platform::SystemError& error) {
  using Kind = platform::SystemError::Kind;
  // Only the two stream limits count as a failed read; every other kind, Other included, is worded
  // as a failed open.
  const bool read = error.kind == Kind::StreamTooLong || error.kind == Kind::StreamsTooLong;
  return read ? NoteValue::choice(1, "read") : NoteValue::choice(0, "open");
}

namespace {

// A format that says where its bytes lie: the case of the note's wording.
NoteValue otherFormat(OtherFormat format) {
  // With no default label, a compiler that checks switches over enums can point out a format added
  // later. Until it gets a case, such a format ends as "other", just as None does.
  switch (format) {
    case OtherFormat::Elf: return NoteValue::choice(0, "elf");
    case OtherFormat::Babe: return NoteValue::choice(1, "babe");
    case OtherFormat::Cxc: return NoteValue::choice(2, "cxc");
    case OtherFormat::None: break;
  }
  return NoteValue::choice(3, "other");
}

// Remedies for a path that was not where the user meant it to be: the
// switch's path empty, or glued to the switch with what a shell would
// have expanded had it stood alone.
void pathForm(NoteList& add, const NoteSources& s, const CommandStep& step, char letter) {
  using Form = CommandStep::PathForm;
  const std::string sw = std::string("-") + letter;
  // This is null when the switch is the last argument. EmptyNextIsOption and EmptyNextTaken
  // dereference it unchecked, so a step may carry those forms only when another argument follows
  // it.
  const NativeString* next = nextArgument(s, step);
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
      // For "-e file.elf", `next` is file.elf and `word` is the joined spelling, -efile.elf.
      add(NoteKind::PathEmptyNextTaken,
          {{"switch", V::ascii(sw)}, {"word", V::word(fromAscii(sw) + *next)}, {"next", V::path(*next)}});
      return;
    case Form::WithEquals:
      // The value still starts with the equals sign: "=file.elf" loses its first character and
      // gives -efile.elf. An empty value must not come with this form, as substr(1) would throw.
      add(NoteKind::PathWithEquals, {{"path", V::path(step.value)},
                                     {"switch", V::ascii(sw)},
                                     {"word", V::word(fromAscii(sw) + step.value.substr(1))}});
      return;
    case Form::WithTilde:
      // Only the tilde is cut off, so "~/file.elf" leaves "/file.elf" to stand behind the home
      // directory's spelling.
      add(NoteKind::PathWithTilde, {{"switch", V::ascii(sw)},
                                    {"home", V::ascii(std::string(platform::homeDirectoryInCommand()))},
                                    {"rest", V::name(step.value.substr(1))}});
      return;
  }
}

// What the header says, for a file that is no ELF32 file for this tool.
void elfShape(NoteList& add, const NoteSources&, const NativeString& path, const ElfLoad& elf) {
  // The two tests are independent, so a file that is both 64-bit and big-endian gets both notes.
  if (elf.isElf64()) add(NoteKind::ElfIs64, {{"path", V::path(path)}});
  if (elf.isBigEndian()) add(NoteKind::ElfIsBigEndian, {{"path", V::path(path)}});
}

// One reader's reason, in the file's own words: the field, where it lies,
// what it held and what was expected.
void mismatch(NoteList& add, const NoteSources&, const FormatMismatch& m) {
  std::string field = formatFieldName(m.field);
  // These two fields occur once per record, so the name alone would not tell which one failed; the
  // index follows it after a space.
  if (m.field == FormatField::BabeRecordHead || m.field == FormatField::BabeRecordData) {
    field += ' ';
    field += decimal(m.index);  // appended apart: GCC 12 warns falsely (-Wrestrict) on a + chain here
  }
  std::vector<NoteField> fields = {{"format", V::ascii(m.format)}, {"field", V::ascii(field)}};
  // Adds the fields of one case to the shared format and field, then moves the whole list out.
  // `fields` is spent after that, so this may be called once per mismatch, which the single branch
  // taken below ensures.
  const auto with = [&fields](std::initializer_list<NoteField> more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return std::move(fields);
  };
  const V expected = V::ascii(m.expected);
  // The order of the tests matters because `found` changes its meaning: here and for RawLength it
  // is printed as a length in decimal, in the last branch as a value in hexadecimal. A file that
  // ends too early is told first, whichever field was being read.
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

// Turns the result of loading the -e file into notes: first what went wrong, then a remedy or a
// guess at what the file is. Cases that return are complete; the two that break go on to elfShape.
void elf(NoteList& add, const NoteSources& s, const CommandStep& step) {
  const ElfLoad& elf = s.outcome.load.elf;
  const V path = V::path(step.value);
  switch (elf.kind) {
    case ElfLoadResult::Loaded:
      return;
    case ElfLoadResult::CannotOpen:
      add(NoteKind::ElfCannotOpen,
          {{"path", path}, {"verb", (refusedVerb(elf.system))}, {"reason", V::ascii(systemReason(elf.system))}});
      // The reason comes first, then the likely slip in how the path was typed, if the step
      // recorded one.
      pathForm(add, s, step, 'e');
      return;
    case ElfLoadResult::ShortHeader:
      // An empty file gets a note of its own, since a length of 0 says more than a header cut
      // short.
      if (elf.fileLength == 0) {
        add(NoteKind::ElfEmpty, {{"path", path}});
      } else {
        add(NoteKind::ElfShortHeader, {{"path", path}, {"length", V::decimal(elf.fileLength)}});
      }
      return;
    case ElfLoadResult::BadMagic:
      add(NoteKind::ElfNotElf, {{"path", path}, {"bytes", V::dump({elf.magic.begin(), elf.magic.end()})}});
      // The same leading bytes are tried against other known beginnings. A start without a case
      // adds no guess, and the note with the bytes stands alone.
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
      // The table's place, entry size and count stand beside the file's length, so the reader can
      // do the sum: an offset of 0x34 with 2 entries of 32 bytes needs 116 bytes.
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
      // Which headers: both, the ELF header, or the program header table.
      const V headers = elf.takesElfHeader && elf.takesProgramHeaders ? V::choice(0, "both")
                        : elf.takesElfHeader                          ? V::choice(1, "elf-header")
                                                                      : V::choice(2, "program-header-table");
      // The range includes its last byte, hence the minus 1: 0x54 bytes from 0xA0000000 end at
      // 0xA0000053.
      const std::uint32_t last = elf.headersAddress + (elf.headersCount - 1);  // wraps as addresses do
      add(NoteKind::ElfHeadersInSegment, {{"path", path},
                                          {"entry", V::decimal(elf.entry)},
                                          {"offset", V::hex(elf.p_offset)},
                                          {"size", V::hex(elf.p_filesz)},
                                          {"address", V::address(elf.p_vaddr)},
                                          {"headers", headers},
                                          {"first", V::address(elf.headersAddress)},
                                          {"last", V::address(last)}});
      add(NoteKind::LinkWithoutHeaders);
      return;
    }
  }
  // Reached only after a bad program header or a bad segment, where a 64-bit or big-endian layout
  // can explain why the fields do not fit.
  elfShape(add, s, step.value, elf);
}

// Serves both -f and --onto=, and reads the one firmware result in the outcome, which must
// therefore belong to the step passed in. Results with a plain cause return from the switch; only
// Unknown goes on to the reasons and guesses below.
void firmware(NoteList& add, const NoteSources& s, const CommandStep& step) {
  const FirmwareLoad& firmware = s.outcome.load.firmware;
  const V path = V::path(step.value);
  switch (firmware.kind) {
    case FirmwareProbeResult::Loaded:
      return;
    case FirmwareProbeResult::CannotOpen:
      add(NoteKind::FirmwareCannotOpen, {{"path", path},
                                         {"verb", (refusedVerb(firmware.system))},
                                         {"reason", V::ascii(systemReason(firmware.system))}});
      // A step whose form is Plain, the default, gets nothing more here.
      pathForm(add, s, step, 'f');
      return;
    case FirmwareProbeResult::TooManyFiles:
      add(NoteKind::FirmwareTooMany, {{"path", path}, {"most", V::decimal(FirmwareBlockTable::kMaxSources)}});
      return;
    case FirmwareProbeResult::OtherFormat:
      // Both notes print the base through an unchecked dereference, so this result must come only
      // from a step that has one.
      if (firmware.other == OtherFormat::Elf) {
        add(NoteKind::ElfUnderBase, {{"path", path}, {"base", V::address(*step.base)}});
      } else {
        add(NoteKind::FirmwareNotRawUnderBase,
            {{"path", path},
             {"base", V::address(*step.base)},
             {"format", otherFormat(firmware.other)},
             {"word", V::word(fromAscii("-f") + step.value)}});
        if (firmware.holdsContainer()) add(NoteKind::HoldsContainer);
      }
      return;
    case FirmwareProbeResult::Unknown:
      break;
  }
  // With a base given, an unknown result is put down to the file's length alone; the mismatches
  // and the file's beginning are not looked at.
  if (step.base) {
    add(NoteKind::FirmwareTooLargeForBase, {{"path", path}, {"length", V::decimal(firmware.fileLength)}});
    return;
  }
  add(NoteKind::FirmwareUnknown, {{"path", path}});
  // The readers' reasons keep the order in which they were recorded, between the general note
  // above and the advice below.
  for (const FormatMismatch& m : firmware.mismatches) {
    // This mismatch is about a name, so its note takes that name and skips the offset and bytes
    // that mismatch() would print.
    if (m.field == FormatField::CxcName) {
      add(NoteKind::ContainerName, {{"name", V::path(m.name)}});
    } else {
      mismatch(add, s, m);
    }
  }
  // What it looks like, and what to do.
  if (firmware.holdsContainer()) {
    add(NoteKind::HoldsContainer);
    return;
  }
  const V word = V::word(fromAscii("-f") + step.value);
  // A recognised beginning gives one note and ends here. ARM vectors and an unknown beginning may
  // both mean a memory dump, so those two go on to the length.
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
    // When the vectors do not lie below 64 KiB, no advice is added and the mismatch notes above
    // are the last word.
    if (firmware.vectorsBelow64KiB()) add(NoteKind::VectorsNeedBase, {{"path", path}, {"word", word}});
  } else {
    add(NoteKind::DumpNeedsBase, {{"path", path}, {"word", word}});
  }
}

void header(NoteList& add, const NoteSources& s, const CommandStep& step) {
  const HeaderRead& header = s.outcome.load.header;
  const V path = V::path(step.value);
  // A header that was read adds nothing, so calling this for a good file is harmless.
  switch (header.kind) {
    case HeaderRead::Kind::Read:
      break;
    case HeaderRead::Kind::CannotOpen:
      add(NoteKind::HeaderCannotOpen, {{"path", path},
                                       {"verb", (refusedVerb(header.system))},
                                       {"reason", V::ascii(systemReason(header.system))}});
      break;
    case HeaderRead::Kind::TooLarge:
      add(NoteKind::HeaderTooLarge, {{"path", path}, {"most", V::decimal(kMaxHeaderBytes)}});
      break;
    case HeaderRead::Kind::NulByte:
      // This offset is printed in decimal, unlike the hexadecimal offsets in the notes on ELF and
      // firmware files.
      add(NoteKind::HeaderNulByte, {{"path", path}, {"offset", V::decimal(header.offset)}});
      break;
  }
}

}  // namespace

// The argument after the step's, if any.
const NativeString* nextArgument(const NoteSources& s, const CommandStep& step) {
  // The program name is element 0 and steps count from 1, so a step's number is also its index.
  // With "brenvik -e a.elf", step 1 finds element 2, while a step at 2 gets null. The pointer
  // leads into the argument list and must not outlive it.
  return step.argument + 1 < s.arguments.size() ? &s.arguments[step.argument + 1] : nullptr;
}

// Picks the notes by the kind of the step that failed; each helper then reads the matching load
// result from the outcome. The step must be the one the run stopped at, as the outcome does not
// say here which step its results belong to.
void unreadable(NoteList& add, const NoteSources& s, const CommandStep& step) {
  switch (step.kind) {
    case CommandStep::Kind::Elf:
      elf(add, s, step);
      break;
    case CommandStep::Kind::Firmware:
    case CommandStep::Kind::Onto:
      firmware(add, s, step);
      break;
    case CommandStep::Kind::Header:
      header(add, s, step);
      break;
    case CommandStep::Kind::Check:
    case CommandStep::Kind::Apply:
    case CommandStep::Kind::Undo:
    case CommandStep::Kind::Port: {
      const InputsLoad& load = s.outcome.load;
      // Trouble with the directory is tested before trouble with a single file. The path comes
      // from the load result and not from the step, because the step may name a directory while
      // the file that failed lies inside it.
      if (load.patchDirectory == InputsLoad::PatchDirectory::CannotList) {
        add(NoteKind::CheckCannotList,
            {{"path", V::path(load.patchPath)}, {"reason", V::ascii(systemReason(load.patchSystem))}});
      } else if (load.patchDirectory == InputsLoad::PatchDirectory::NoPatchFile) {
        add(NoteKind::CheckNoPatchFile, {{"path", V::path(load.patchPath)}});
      } else if (load.patchLoad == VkpLoad::Kind::CannotOpen) {
        add(NoteKind::CheckCannotOpen, {{"path", V::path(load.patchPath)},
                                        {"verb", (refusedVerb(load.patchSystem))},
                                        {"reason", V::ascii(systemReason(load.patchSystem))}});
      } else {
        // Every other load result ends here, with the path alone and no system reason.
        add(NoteKind::CheckCannotRead, {{"path", V::path(load.patchPath)}});
      }
      break;
    }
    // The remaining kinds, such as --help or a bad argument, load no file and get no note here.
    default:
      break;
  }
}

}  // namespace brenvik
