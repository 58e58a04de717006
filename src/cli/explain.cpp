// The note lines of --explain.
#include "cli/explain.h"

#include <string>
#include <string_view>

#include "cli/display.h"
#include "firmware/firmware_probe.h"
#include "patch/patch_header.h"
#include "platform/shell.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

// One note line, put together from ASCII text and names (escaped).
class Note {
 public:
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  template <typename... Pieces>
  Note& text(const Pieces&... pieces) {
    (line_.append(fromAscii(std::string_view(pieces))), ...);
    return *this;
  }
  Note& name(const NativeString& name) {
    line_ += escapeControls(name);
    return *this;
  }
  Note& quoted(const NativeString& name) { return text("'").name(name).text("'"); }
  // A command-line word the user can type as it stands.
  Note& word(const NativeString& word) {
    line_ += escapeControls(shellWord(word));
    return *this;
  }
  NativeString done() const { return fromAscii("note: ") + line_ + fromAscii("\n"); }

 private:
  NativeString line_;
};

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

// What went wrong with a file the system refused: it did not open, or (a
// pipe or a device) it opened but could not be read whole.
const char* cannot(const platform::SystemError& error) {
  using Kind = platform::SystemError::Kind;
  return error.kind == Kind::StreamTooLong || error.kind == Kind::StreamsTooLong ? " cannot be read: " : " cannot be opened: ";
}

NativeString baseName(const NativeString& path) {
  const auto separator = path.find_last_of(fromAscii("/\\:"));
  return separator == NativeString::npos ? path : path.substr(separator + 1);
}

class Notes {
 public:
  explicit Notes(const RunOutcome& outcome) : outcome_(outcome) {}

  std::vector<NativeString> render() {
    using End = RunOutcome::End;
    switch (outcome_.end) {
      case End::Help:
      case End::Version:
        break;
      case End::BadArgument:
        badArgument(*outcome_.load.step);
        break;
      case End::Unreadable:
        unreadable(*outcome_.load.step);
        break;
      case End::NoSuchDirectory:
        noSuchDirectory(*outcome_.load.step);
        break;
      case End::NothingToPatch:
        nothingToPatch();
        break;
      case End::Walked:
        walked();
        break;
      case End::OutcomeOverInput:
        add(Note()
                .text("--outcome= names ")
                .quoted(*outcome_.outcomeFile)
                .text(", the input file of argument ", decimal(outcome_.outcomeOverArgument),
                      ": nothing was read or written; give --outcome= a file of its own"));
        break;
    }
    if (outcome_.end != End::Help && outcome_.end != End::Version) baseAgainstVectors();
    return std::move(lines_);
  }

 private:
  void add(const Note& note) { lines_.push_back(note.done()); }

  // The argument after the step's, if any.
  const NativeString* nextArgument(const CommandStep& step) const {
    return step.argument + 1 < outcome_.arguments.size() ? &outcome_.arguments[step.argument + 1] : nullptr;
  }

  // Remedies for a path that was not where the user meant it to be: the
  // switch's path empty, or glued to the switch with what a shell would
  // have expanded had it stood alone.
  void pathForm(const CommandStep& step, char letter) {
    const std::string sw = std::string("-") + letter;
    if (step.value.empty()) {
      Note note;
      note.text(sw, " takes its path in the same argument, with nothing between");
      if (const NativeString* next = nextArgument(step)) {
        note.text(": ").word(fromAscii(sw) + *next).text("; the next argument, ").quoted(*next).text(", is not taken as its path");
      } else {
        note.text(": ", sw, letter == 'e' ? "patch.elf" : "firmware.bin");
      }
      add(note);
      return;
    }
    if (step.value.front() == '=') {
      add(Note()
              .text("the path is ")
              .quoted(step.value)
              .text(": ", sw, " takes its path right after the letter, with no '=': ")
              .word(fromAscii(sw) + step.value.substr(1)));
    } else if (step.value.front() == '~') {
      add(Note()
              .text("no shell expands '~' glued to a switch: write the path out, ", sw, platform::homeDirectoryInCommand())
              .name(step.value.substr(1)));
    }
  }

  void elf(const CommandStep& step) {
    const ElfLoad& elf = outcome_.load.elf;
    const NativeString& path = step.value;
    switch (elf.kind) {
      case ElfLoadResult::Loaded:
        return;
      case ElfLoadResult::CannotOpen:
        add(Note().text("the ELF file ").quoted(path).text(cannot(elf.system), systemReason(elf.system)));
        pathForm(step, 'e');
        return;
      case ElfLoadResult::ShortHeader:
        if (elf.fileLength == 0) {
          add(Note().text("the ELF file ").quoted(path).text(" is empty"));
        } else {
          add(Note()
                  .text("the ELF file ")
                  .quoted(path)
                  .text(" holds ", decimal(elf.fileLength), " bytes, fewer than the 52 of an ELF header"));
        }
        return;
      case ElfLoadResult::BadMagic: {
        const auto& m = elf.magic;
        add(Note()
                .text("the file ")
                .quoted(path)
                .text(" given with -e is no ELF file: it starts with ", hexBytes(m.data(), m.size()),
                      ", where an ELF file starts with 7F 45 4C 46"));
        switch (outcome_.elfStart) {
          case FileStart::Babe:
            add(Note().text("it starts as a BABE firmware image does: give firmware files with -f"));
            break;
          case FileStart::Text:
            add(Note().text("it starts with text: -e takes the linked patch (an ELF32 file)"));
            break;
          case FileStart::ArmVectors:
            add(Note().text("it starts with an ARM vector, as a raw flash dump does: give firmware files with -f"));
            break;
          default:
            break;
        }
        return;
      }
      case ElfLoadResult::BadProgramHeader:
        add(Note()
                .text("the ELF file ")
                .quoted(path)
                .text(": program header ", decimal(elf.entry), " (e_phoff 0x", hex(elf.e_phoff), ", e_phentsize ",
                      decimal(elf.e_phentsize), ", e_phnum ", decimal(elf.e_phnum), ") is not all in the file of ",
                      decimal(elf.fileLength), " bytes"));
        break;
      case ElfLoadResult::BadSegment:
        add(Note()
                .text("the ELF file ")
                .quoted(path)
                .text(": program header ", decimal(elf.entry), " names the file bytes from p_offset 0x",
                      hex(elf.p_offset), ", p_filesz 0x", hex(elf.p_filesz), ", past the end of the file of ",
                      decimal(elf.fileLength), " bytes"));
        break;
      case ElfLoadResult::HeadersInSegment: {
        const char* headers = elf.takesElfHeader && elf.takesProgramHeaders ? "the ELF header and the program header table"
                              : elf.takesElfHeader                          ? "the ELF header"
                                                                            : "the program header table";
        const std::uint32_t last = elf.headersAddress + (elf.headersCount - 1);  // wraps as addresses do
        add(Note()
                .text("the ELF file ")
                .quoted(path)
                .text(": program header ", decimal(elf.entry), " loads the file bytes from p_offset 0x", hex(elf.p_offset),
                      ", p_filesz 0x", hex(elf.p_filesz), ", at ", hex(elf.p_vaddr), ", and they take in ", headers,
                      " of the file itself: patched in, they would overwrite the firmware at ", hex(elf.headersAddress),
                      "-", hex(last)));
        add(Note().text(
            "link the patch so that no loadable segment holds the headers: with GNU ld, add -Wl,-n (--nmagic) to the "
            "link command"));
        return;
      }
    }
    elfKind(path, elf);
  }

  // What the header says, for a file that is no ELF32 file for this tool.
  void elfKind(const NativeString& path, const ElfLoad& elf) {
    if (elf.ei_class == 2) add(Note().quoted(path).text(" is an ELF64 file; brenvik reads ELF32 files (32-bit ARM)"));
    if (elf.ei_data == 2) add(Note().quoted(path).text(" is big-endian; brenvik reads little-endian ELF32 files"));
  }

  // One reader's reason, in the file's own words: the field, where it lies,
  // what it held and what was expected.
  void mismatch(const char* format, const FormatMismatch& m) {
    Note note;
    note.text("  ", format, ": ", formatFieldName(m.field));
    if (m.field == FormatField::BabeRecordHead || m.field == FormatField::BabeRecordData) note.text(" ", decimal(m.index));
    if (m.fileEndsBefore) {
      note.text(" at offset 0x", hex(m.offset), ": the file ends before it (it holds ", decimal(m.found), " bytes)");
    } else if (m.field == FormatField::BabeMagic) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(m.found & 0xFF), static_cast<std::uint8_t>(m.found >> 8)};
      note.text(" at offset 0x0: the bytes ", hexBytes(bytes, 2));
    } else if (m.field == FormatField::RawLength) {
      note.text(": the file holds ", decimal(m.found), " bytes");
    } else {
      note.text(" at offset 0x", hex(m.offset), ": 0x", hex(m.found));
    }
    note.text("; expected ", m.expected);
    add(note);
  }

  void firmware(const CommandStep& step) {
    const FirmwareLoad& firmware = outcome_.load.firmware;
    const NativeString& path = step.value;
    if (firmware.kind == FirmwareProbeResult::CannotOpen) {
      add(Note().text("the firmware file ").quoted(path).text(cannot(firmware.system), systemReason(firmware.system)));
      pathForm(step, 'f');
      return;
    }
    // A reason that holds whatever the file is.
    for (const FormatMismatch* m : {&firmware.babe, &firmware.cxc, &firmware.raw}) {
      if (m->field == FormatField::FirmwareFiles) {
        add(Note()
                .text("the firmware file ")
                .quoted(path)
                .text(" is one more than brenvik tells apart in one run: at most ", decimal(m->found),
                      " different firmware paths"));
        return;
      }
    }
    if (firmware.kind == FirmwareProbeResult::OtherFormat) {
      Note note;
      note.text("the firmware file ").quoted(path).text(" given after --base=", hex(*step.base), " is ");
      switch (firmware.other) {
        case OtherFormat::Elf:
          add(note.text("an ELF file: give the linked patch with -e, and firmware images with -f"));
          return;
        case OtherFormat::Babe:
          note.text("a BABE image");
          break;
        case OtherFormat::Cxc:
          note.text("a CXC container");
          break;
        case OtherFormat::None:
          break;
      }
      add(note.text(", which tells where its bytes lie itself: give it without --base=, ").word(fromAscii("-f") + path));
      return;
    }
    if (step.base) {
      add(Note()
              .text("the firmware file ")
              .quoted(path)
              .text(" given after --base= holds ", decimal(firmware.raw.found),
                    " bytes: a raw image must be below 4 GiB"));
      return;
    }
    add(Note().text("the firmware file ").quoted(path).text(" is none of the formats brenvik reads:"));
    mismatch("BABE image", firmware.babe);
    if (firmware.cxc.field == FormatField::CxcName) {
      add(Note()
              .text("  CXC container: a container is told by its name, phone_app.cxc, phone_emp_app.cxc or "
                    "phone_acc.cxc, and this one is named ")
              .quoted(baseName(path)));
    } else {
      mismatch("CXC container", firmware.cxc);
    }
    mismatch("raw flash dump", firmware.raw);
    // What it looks like, and what to do.
    if (firmware.cxc.holdsContainer) {
      add(Note()
              .text("it holds a CXC container: name it phone_app.cxc (or phone_emp_app.cxc, phone_acc.cxc, for the "
                    "container it is), for its patch file starts with the directive that names it in the phone"));
      return;
    }
    switch (firmware.start) {
      case FileStart::Elf:
        add(Note().text("it starts as an ELF file does: give the linked patch with -e"));
        return;
      case FileStart::Babe:
        add(Note().text("it starts as a BABE image does (the bytes BA BE): its first reason above tells why it is not read as one"));
        return;
      case FileStart::Text:
        add(Note().text("it starts with text: -f takes a firmware image"));
        return;
      case FileStart::Empty:
        add(Note().text("it is empty"));
        return;
      case FileStart::ArmVectors:
        return;  // a vector table whose literals do not tell the base
      case FileStart::Unknown:
        break;
    }
    add(Note()
            .text("a raw dump that does not start with an ARM vector table needs the phone address of its first byte: "
                  "--base=ADDR ")
            .word(fromAscii("-f") + path)
            .text(", ADDR in hexadecimal being the address the dump was read from, as the tool that made it shows; "
                  "nothing in the file tells it"));
  }

  void header(const CommandStep& step) {
    const HeaderRead& header = outcome_.load.header;
    switch (header.kind) {
      case HeaderRead::Kind::Read:
        break;
      case HeaderRead::Kind::CannotOpen:
        add(Note().text("the header file ").quoted(step.value).text(cannot(header.system), systemReason(header.system)));
        break;
      case HeaderRead::Kind::TooLarge:
        add(Note().text("the header file ").quoted(step.value).text(" is larger than ", decimal(kMaxHeaderBytes), " bytes"));
        break;
      case HeaderRead::Kind::NulByte:
        add(Note()
                .text("the header file ")
                .quoted(step.value)
                .text(" holds a NUL byte at offset ", decimal(header.offset), ": a header file is text"));
        break;
    }
  }

  void unreadable(const CommandStep& step) {
    switch (step.kind) {
      case CommandStep::Kind::Elf:
        elf(step);
        break;
      case CommandStep::Kind::Firmware:
        firmware(step);
        break;
      case CommandStep::Kind::Header:
        header(step);
        break;
      default:
        break;
    }
  }

  void noSuchDirectory(const CommandStep& step) {
    if (outcome_.load.outDirIsFile) {
      add(Note().text("--out-dir= names ").quoted(step.value).text(", which is a file, not a directory"));
    } else {
      add(Note()
              .text("there is no directory ")
              .quoted(step.value)
              .text("; --out-dir= does not make one: make it first, ")
              .name(platform::makeDirectoryCommand(step.value)));
    }
  }

  void badArgument(const CommandStep& step) {
    using Rule = CommandStep::Rule;
    switch (step.rule) {
      case Rule::BadAddress:
        add(Note().text("--base= takes 1 to 8 hexadecimal digits, with or without 0x: --base=0xA0000000"));
        return;
      case Rule::BaseTwice:
        add(Note().text("a --base= applies to the next -f, and this one was followed by another --base= before any -f"));
        return;
      case Rule::BaseWithoutFile:
        add(Note().text("a --base= applies to the next -f, and no -f follows this one"));
        return;
      case Rule::NotASwitch:
      case Rule::None:
        break;
    }
    for (const auto& [option, value] : {std::pair{"--header", "FILE"}, {"--out-dir", "DIR"}, {"--base", "ADDR"},
                                        {"--outcome", "FILE"}}) {
      if (step.value == fromAscii(option)) {
        Note note;
        note.text(option, " takes its value after '=' in the same argument");
        if (const NativeString* next = nextArgument(step)) {
          note.text(": ").word(fromAscii(std::string(option) + "=") + *next);
        } else {
          note.text(": ", option, "=", value);
        }
        add(note);
        return;
      }
    }
    add(Note().text(
        "arguments are the switches -eFILE, -fFILE and -v (the path right after the letter) and the options -h, "
        "--help, --version, --map, --explain, --names, --header=FILE, --out-dir=DIR, --base=ADDR and --outcome=FILE"));
  }

  void nothingToPatch() {
    const InputsLoad& load = outcome_.load;
    if (!load.elfGiven) {
      add(Note().text("no ELF file was given: -eFILE names the linked patch"));
    } else if (outcome_.segmentsEmpty) {
      const ElfLoad& elf = load.elf;
      Note note;
      note.text("the ELF file has no loadable segment with file bytes (a PT_LOAD program header with p_filesz above 0)");
      if (elf.ei_class == 2) note.text("; it is an ELF64 file, and brenvik reads ELF32 files (32-bit ARM)");
      if (elf.ei_data == 2) note.text("; it is big-endian, and brenvik reads little-endian files");
      if (elf.e_type == 1) {
        note.text("; it is an object file (e_type ET_REL), not linked: link it so that its segments sit at phone addresses");
      }
      add(note);
    }
    if (outcome_.firmwareCount == 0) {
      add(Note().text("no firmware file was given: -fFILE names one"));
    } else if (outcome_.blocksEmpty) {
      add(Note().text("the firmware files given hold no block (a BABE image with no records, say)"));
    }
  }

  // Raw images given an address that their own vector tables contradict.
  void baseAgainstVectors() {
    for (const BaseAgainstVectors& b : outcome_.load.baseAgainstVectors) {
      add(Note()
              .text("warning: the firmware file ")
              .quoted(b.path)
              .text(" was read from --base=", hex(b.given), ", but its own vector table places it at ", hex(b.vectorBase),
                    "; the old bytes are those of the address given"));
    }
  }

  const NativeString& firmwareFile(SourceIndex source) const { return outcome_.firmwareFiles.at(source); }

  void stop() {
    const PatchStop& stop = outcome_.walk.stop;
    switch (stop.kind) {
      case PatchStop::Kind::None:
        break;
      case PatchStop::Kind::NoPatchFile:
        if (stop.cannotCreate) {
          add(Note().text("the patch file ").quoted(stop.file).text(" could not be created: ", systemReason(stop.system)));
          break;
        }
        add(Note().text("the line at ", hex(stop.address), " (", decimal(stop.count),
                        " bytes) lies in no firmware file, and no patch file is open to take it"));
        for (std::size_t source = 0; source < outcome_.held.size(); ++source) {
          const HeldRanges& held = outcome_.held[source];
          Note note;
          note.text("  ").quoted(firmwareFile(static_cast<SourceIndex>(source)));
          if (held.shown.empty()) {
            note.text(" holds no address");
          } else {
            note.text(" holds ");
            for (std::size_t i = 0; i < held.shown.size(); ++i) {
              note.text(i == 0 ? "" : ", ", hex(held.shown[i].first), "-", hex(held.shown[i].end - 1));
            }
            if (held.more != 0) note.text(" and ", decimal(held.more), " more ranges");
          }
          add(note);
        }
        add(Note().text(
            "a patch file is opened at the first byte a firmware file holds; put the lowest segment inside a firmware image"));
        break;
      case PatchStop::Kind::FirmwareUnreadable:
        add(Note().text("the firmware file ").quoted(stop.file).text(" could no longer be opened during the run"));
        break;
      case PatchStop::Kind::WouldOverwrite:
        add(Note()
                .text("the patch file name ")
                .quoted(stop.file)
                .text(" names one of the input files; --out-dir=DIR puts the patch files elsewhere"));
        break;
      case PatchStop::Kind::WriteFailed: {
        Note note;
        note.text("the patch file ").quoted(stop.file).text(" could not be written whole");
        if (!stop.system.message.empty() || stop.system.code != 0) {
          note.text(": ", systemReason(stop.system));
        } else {
          note.text(" (a full disk, a file-size limit, a pipe whose reader went away)");
        }
        note.text("; the name keeps what it held before the run");
        add(note);
        break;
      }
    }
  }

  // Why --names wrote no names.
  void names() {
    const ElfNames& names = outcome_.namesRead;
    if (names.read()) return;
    Note note;
    note.text("--names: the patch files hold no names, for ");
    switch (names.kind) {
      case ElfNames::Kind::Read:
        break;
      case ElfNames::Kind::ShortHeader:
        note.text("the ELF file is shorter than its header");
        break;
      case ElfNames::Kind::NoSectionHeaders:
        note.text("the ELF file has no section headers");
        break;
      case ElfNames::Kind::NoSymbolTable:
        note.text("the ELF file has no symbol table (it was stripped; link it without -s)");
        break;
      case ElfNames::Kind::BadEntrySize:
      case ElfNames::Kind::TableOutsideFile:
      case ElfNames::Kind::BadLink:
      case ElfNames::Kind::NameOutsideTable:
      case ElfNames::Kind::UnterminatedName:
      case ElfNames::Kind::NamesExceedFile: {
        note.text("its field ", names.field, " (section header ", decimal(names.section));
        if (names.symbol) note.text(", symbol ", decimal(*names.symbol));
        note.text(", at offset 0x", hex(names.offset), ") holds 0x", hex(names.found), ": ");
        switch (names.kind) {
          case ElfNames::Kind::BadEntrySize:
            note.text("expected 0x", hex(names.limit));
            break;
          case ElfNames::Kind::BadLink:
            note.text("it names no string table");
            break;
          case ElfNames::Kind::UnterminatedName:
            note.text("the name it starts has no end within its table of 0x", hex(names.limit), " bytes");
            break;
          case ElfNames::Kind::NamesExceedFile:
            note.text("the names together would take more than the file's 0x", hex(names.limit), " bytes");
            break;
          default:
            note.text("it reaches past 0x", hex(names.limit));
            break;
        }
        break;
      }
    }
    add(note);
  }

  void walked() {
    names();
    stop();
    if (outcome_.outcomeOverPatchFile) {
      add(Note()
              .text("--outcome= names ")
              .quoted(*outcome_.outcomeFile)
              .text(", which is the patch file ")
              .quoted(*outcome_.outcomeOverPatchFile)
              .text(" of this run: the patch files are written, the JSON form is not; give --outcome= a file of its own"));
    }
    const WalkOutcome& walk = outcome_.walk;
    for (const WrittenPatchFile& file : walk.written) {
      add(Note()
              .text("wrote ")
              .quoted(file.patchFile)
              .text(": ", decimal(file.lines), " lines, ", decimal(file.bytes), " bytes, for ")
              .quoted(firmwareFile(file.firmware)));
    }
    const std::string fill = hexBytes(&outcome_.fillByte, 1);
    auto under = outcome_.droppedUnderFill.begin();
    for (std::size_t i = 0; i < walk.record.fills.size(); ++i) {
      const FillRange& range = walk.record.fills[i];
      Note note;
      note.text("warning: ", hex(range.first), "-", hex((range.first + range.count - 1) & 0xFFFFFFFFu), " (",
                decimal(range.count), " bytes) ");
      if (range.reason == FillReason::PastFileEnd) {
        note.text("lies past the end of ").quoted(firmwareFile(range.firmware)).text(
            ", though a block of it declares those addresses: its old bytes are the fill byte ", fill);
      } else {
        note.text("lies in no firmware block: its old bytes are the fill byte ", fill);
      }
      add(note);
      for (; under != outcome_.droppedUnderFill.end() && under->fill == i; ++under) {
        const DroppedBlock& d = under->dropped;
        add(Note()
                .text("  ")
                .quoted(firmwareFile(d.block.source))
                .text(" holds them in its block at ", hex(d.block.baseAddress), ", which was dropped, since a block of ")
                .quoted(firmwareFile(d.keptBy))
                .text(", given before it, starts at the same address"));
      }
    }
    for (const SegmentOverlap& overlap : outcome_.overlaps) {
      const std::uint64_t count = overlap.end - overlap.first;
      add(Note()
              .text("warning: the segments of program header ", decimal(overlap.lowerEntry), " (at ",
                    hex(overlap.lowerAddress), ") and program header ", decimal(overlap.upperEntry), " (at ",
                    hex(overlap.upperAddress), ") both write ", hex(overlap.first), "-", hex(overlap.end - 1), " (",
                    decimal(count), " bytes), ", overlap.sameBytes ? "the same bytes" : "with different bytes",
                    ": the patch has a line for each, and the old bytes of the second are what the firmware holds "
                    "before the first is applied"));
    }
    for (const FirmwareBlock& block : outcome_.unreachable) {
      add(Note()
              .text("warning: the block at ", hex(block.baseAddress), " of ", decimal(block.size), " bytes in ")
              .quoted(firmwareFile(block.source))
              .text(" ends at or past 2^32: block ends are taken modulo 2^32, so no address finds it"));
    }
  }

  const RunOutcome& outcome_;
  std::vector<NativeString> lines_;
};

}  // namespace

std::vector<NativeString> noteLines(const RunOutcome& outcome) { return Notes(outcome).render(); }

}  // namespace brenvik
