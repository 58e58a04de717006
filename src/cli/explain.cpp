// The note lines of --explain.
#include "cli/explain.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "patch/address_resolver.h"
#include "patch/vkp_line.h"
#include "platform/file_bytes.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// One note line, put together from ASCII text and native strings (paths).
class Note {
 public:
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  template <typename... Pieces>
  Note& text(const Pieces&... pieces) {
    (line_.append(fromAscii(std::string_view(pieces))), ...);
    return *this;
  }
  Note& path(const NativeString& path) {
    line_ += path;
    return *this;
  }
  Note& quoted(const NativeString& path) { return text("'").path(path).text("'"); }
  NativeString done() const { return fromAscii("note: ") + line_ + fromAscii("\n"); }

 private:
  NativeString line_;
};

std::string systemReason(const platform::SystemError& error) {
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
    case platform::SystemError::Kind::Other:
      break;
  }
  return "the system refused it (error " + decimal(static_cast<std::uint64_t>(error.code)) + ")";
}

// The last part of a path.
NativeString baseName(const NativeString& path) {
  const auto separator = path.find_last_of(fromAscii("/\\:"));
  return separator == NativeString::npos ? path : path.substr(separator + 1);
}

// Remedies for a path that was not where the user meant it to be: the
// switch's path empty, or glued to the switch with what a shell would have
// expanded had it stood alone.
void explainPathForm(NativeString& notes, const CommandStep& step, const std::vector<NativeString>& arguments,
                     char letter) {
  const std::string sw = std::string("-") + letter;
  if (step.value.empty()) {
    Note note;
    note.text(sw, " takes its path in the same argument, with nothing between: ", sw, "patch.elf");
    if (step.argument + 1 < arguments.size()) {
      note.text("; the next argument, ").quoted(arguments[step.argument + 1]).text(", is not taken as its path");
    }
    notes += note.done();
    return;
  }
  if (step.value.front() == '=') {
    notes += Note()
                 .text("the path is ")
                 .quoted(step.value)
                 .text(": ", sw, " takes its path right after the letter, with no '=': ", sw)
                 .path(step.value.substr(1))
                 .done();
  } else if (step.value.front() == '~') {
    notes += Note()
                 .text("no shell expands '~' glued to a switch: write the path out, ", sw, "$HOME")
                 .path(step.value.substr(1))
                 .done();
  }
}

std::string found(const FormatMismatch& m) {
  if (m.fileEndsBefore) return "the file ends before it (" + decimal(m.found) + " bytes)";
  return "it holds 0x" + hex(m.found);
}

void explainElf(NativeString& notes, const CommandStep& step, const ElfLoad& elf,
                const std::vector<NativeString>& arguments) {
  const NativeString& path = step.value;
  switch (elf.kind) {
    case kElfLoaded:
      return;
    case kElfCannotOpen:
      notes += Note().text("the ELF file ").quoted(path).text(" cannot be opened: ", systemReason(elf.system)).done();
      explainPathForm(notes, step, arguments, 'e');
      return;
    case kElfShortHeader:
      if (elf.fileLength == 0) {
        notes += Note().text("the ELF file ").quoted(path).text(" is empty").done();
      } else {
        notes += Note()
                     .text("the ELF file ")
                     .quoted(path)
                     .text(" holds ", decimal(elf.fileLength), " bytes, fewer than the 52 of an ELF header")
                     .done();
      }
      return;
    case kElfBadMagic: {
      const auto& m = elf.magic;
      std::string first;
      for (const std::uint8_t byte : m) {
        if (!first.empty()) first.push_back(' ');
        first.append(kHexPairs.data() + 2 * byte, 2);
      }
      Note note;
      note.text("the file ").quoted(path).text(" given with -e is no ELF file: it starts with ", first,
                                              ", where an ELF file starts with 7F 45 4C 46");
      notes += note.done();
      if (m[0] == 0xBA && m[1] == 0xBE) {
        notes += Note().text("it starts as a BABE firmware image does: give firmware files with -f").done();
      } else if (std::all_of(m.begin(), m.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; })) {
        notes += Note().text("it starts with text: -e takes the linked patch (an ELF32 file)").done();
      } else if (m[3] == 0xE5 && m[2] == 0x9F && (m[1] & 0xF0) == 0xF0) {
        notes += Note().text("it starts with an ARM vector, as a raw flash dump does: give firmware files with -f").done();
      }
      return;
    }
    case kElfBadProgramHeader:
      notes += Note()
                   .text("the ELF file ")
                   .quoted(path)
                   .text(": program header ", decimal(elf.entry), " (e_phoff 0x", hex(elf.e_phoff), ", e_phentsize ",
                         decimal(elf.e_phentsize), ", e_phnum ", decimal(elf.e_phnum), ") is not all in the file of ",
                         decimal(elf.fileLength), " bytes")
                   .done();
      break;
    case kElfBadSegment:
      notes += Note()
                   .text("the ELF file ")
                   .quoted(path)
                   .text(": program header ", decimal(elf.entry), " names the file bytes from p_offset 0x",
                         hex(elf.p_offset), ", p_filesz 0x", hex(elf.p_filesz), ", past the end of the file of ",
                         decimal(elf.fileLength), " bytes")
                   .done();
      break;
  }
  // What the header says, for a file that is no ELF32 file for this tool.
  if (elf.ei_class == 2) notes += Note().text("it is an ELF64 file; brenvik reads ELF32 files (32-bit ARM)").done();
  if (elf.ei_data == 2) notes += Note().text("it is big-endian; brenvik reads little-endian ELF32 files").done();
}

void explainFirmware(NativeString& notes, const CommandStep& step, const FirmwareLoad& firmware,
                     const std::vector<NativeString>& arguments) {
  const NativeString& path = step.value;
  if (firmware.kind == kFirmwareCannotOpen) {
    notes +=
        Note().text("the firmware file ").quoted(path).text(" cannot be opened: ", systemReason(firmware.system)).done();
    explainPathForm(notes, step, arguments, 'f');
    return;
  }
  if (step.base) {
    notes += Note()
                 .text("the firmware file ")
                 .quoted(path)
                 .text(" given after --base= is ", found(firmware.raw), " bytes long: a raw image must be below 4 GiB")
                 .done();
    return;
  }
  notes += Note().text("the firmware file ").quoted(path).text(" is none of the formats brenvik reads:").done();
  const auto reader = [&notes](const char* format, const FormatMismatch& m) {
    notes += Note()
                 .text(std::string("  "), format, ": ", m.field, " at offset 0x", hex(m.offset), ": ", found(m),
                       "; expected ", m.expected)
                 .done();
  };
  reader("BABE image", firmware.babe);
  if (std::string_view(firmware.cxc.field) == "name") {
    notes += Note()
                 .text("  CXC container: a container is recognised by its name, phone_app.cxc, phone_emp_app.cxc or "
                       "phone_acc.cxc, and this one is named ")
                 .quoted(baseName(path))
                 .done();
  } else {
    reader("CXC container", firmware.cxc);
  }
  reader("raw flash dump", firmware.raw);
  if (std::string_view(firmware.raw.field) == "word at 0" && firmware.raw.found == 0x464C457F) {
    notes += Note().text("it starts as an ELF file does: give the linked patch with -e").done();
  }
  if (!firmware.raw.fileEndsBefore && std::string_view(firmware.raw.field).starts_with("word at")) {
    notes += Note()
                 .text("a dump that does not start with an ARM vector table needs the address of its first byte: "
                       "--base=ADDR before its -f, such as --base=0xA0000000 -f")
                 .path(path)
                 .done();
  }
}

void explainBadArgument(NativeString& notes, const CommandStep& step) {
  using Rule = CommandStep::Rule;
  switch (step.rule) {
    case Rule::BadAddress:
      notes += Note().text("--base= takes 1 to 8 hexadecimal digits, with or without 0x: --base=0xA0000000").done();
      return;
    case Rule::BaseTwice:
      notes += Note()
                   .text("a --base= applies to the next -f, and this one was followed by another --base= before any -f")
                   .done();
      return;
    case Rule::BaseWithoutFile:
      notes += Note().text("a --base= applies to the next -f, and no -f follows this one").done();
      return;
    case Rule::NotASwitch:
    case Rule::None:
      break;
  }
  for (const char* option : {"--header", "--out-dir", "--base"}) {
    if (step.value == fromAscii(option)) {
      const std::string value = std::string_view(option) == "--out-dir" ? "DIR" : std::string_view(option) == "--base" ? "ADDR" : "FILE";
      notes += Note()
                   .text(std::string(option), " takes its value after '=' in the same argument: ", option, "=", value)
                   .done();
      return;
    }
  }
  notes += Note()
               .text("arguments are the switches -eFILE, -fFILE and -v (the path right after the letter) and the "
                     "options -h, --help, --version, --map, --explain, --header=FILE, --out-dir=DIR and --base=ADDR")
               .done();
}

}  // namespace

NativeString explainLoadEnd(const InputsLoad& load, const std::vector<NativeString>& arguments) {
  NativeString notes;
  if (load.step == nullptr) return notes;
  const CommandStep& step = *load.step;
  switch (load.end) {
    case InputsLoad::End::Loaded:
    case InputsLoad::End::Help:
    case InputsLoad::End::Version:
      break;
    case InputsLoad::End::BadArgument:
      explainBadArgument(notes, step);
      break;
    case InputsLoad::End::NoSuchDirectory:
      if (platform::fileIdentity(step.value)) {
        notes += Note().text("--out-dir= names ").quoted(step.value).text(", which is a file, not a directory").done();
      } else {
        notes += Note().text("there is no directory ").quoted(step.value).text("; --out-dir= does not make one").done();
      }
      break;
    case InputsLoad::End::Unreadable:
      switch (step.kind) {
        case CommandStep::Kind::Elf:
          explainElf(notes, step, load.elf, arguments);
          break;
        case CommandStep::Kind::Firmware:
          explainFirmware(notes, step, load.firmware, arguments);
          break;
        case CommandStep::Kind::Header:
          switch (load.header.kind) {
            case HeaderRead::Kind::Read:
              break;
            case HeaderRead::Kind::CannotOpen:
              notes += Note()
                           .text("the header file ")
                           .quoted(step.value)
                           .text(" cannot be opened: ", systemReason(load.header.system))
                           .done();
              break;
            case HeaderRead::Kind::TooLarge:
              notes += Note()
                           .text("the header file ")
                           .quoted(step.value)
                           .text(" is larger than ", decimal(kMaxHeaderBytes), " bytes")
                           .done();
              break;
            case HeaderRead::Kind::NulByte:
              notes += Note()
                           .text("the header file ")
                           .quoted(step.value)
                           .text(" holds a NUL byte at offset ", decimal(load.header.offset), ": a header file is text")
                           .done();
              break;
          }
          break;
        default:
          break;
      }
      break;
  }
  return notes;
}

NativeString explainNothingToPatch(const CommandLine& line, const InputsLoad& load, const RunInputs& inputs) {
  NativeString notes;
  const bool elfGiven = std::any_of(line.steps.begin(), line.steps.end(),
                                    [](const CommandStep& s) { return s.kind == CommandStep::Kind::Elf; });
  if (!elfGiven) {
    notes += Note().text("no ELF file was given: -eFILE names the linked patch").done();
  } else if (inputs.segments.empty()) {
    const ElfLoad& elf = load.elf;
    Note note;
    note.text("the ELF file has no loadable segment with file bytes (a PT_LOAD program header with p_filesz above 0)");
    if (elf.ei_class == 2) note.text("; it is an ELF64 file, and brenvik reads ELF32 files (32-bit ARM)");
    if (elf.ei_data == 2) note.text("; it is big-endian, and brenvik reads little-endian files");
    if (elf.e_type == 1) note.text("; it is an object file (e_type ET_REL), not linked: link it so that its segments sit at phone addresses");
    notes += note.done();
  }
  if (inputs.firmwareCount == 0) {
    notes += Note().text("no firmware file was given: -fFILE names one").done();
  } else if (inputs.blocks.empty()) {
    notes += Note().text("the firmware files given hold no block (a BABE image with no records, say)").done();
  }
  return notes;
}

NativeString explainStop(const PatchStop& stop, const FirmwareBlockTable& blocks) {
  NativeString notes;
  switch (stop.kind) {
    case PatchStop::Kind::None:
      break;
    case PatchStop::Kind::NoPatchFile:
      if (stop.cannotCreate) {
        notes += Note()
                     .text("the patch file ")
                     .quoted(stop.patchFile)
                     .text(" could not be created: ", systemReason(stop.system))
                     .done();
        break;
      }
      notes += Note()
                   .text("the line at ", hex(stop.address), " (", decimal(stop.count),
                         " bytes) lies in no firmware file, and no patch file is open to take it")
                   .done();
      {
        // The address ranges of each firmware file, adjacent blocks joined.
        std::vector<std::string> ranges;
        for (std::size_t source = 0;; ++source) {
          std::vector<std::pair<std::uint64_t, std::uint64_t>> held;
          bool any = false;
          for (const FirmwareBlock& block : blocks) {
            if (block.source != source) continue;
            any = true;
            const std::uint64_t first = block.baseAddress;
            const std::uint64_t end = first + block.size;
            if (!held.empty() && first <= held.back().second) {
              held.back().second = std::max(held.back().second, end);
            } else {
              held.emplace_back(first, end);
            }
          }
          if (!any) break;
          Note note;
          note.text("  ").quoted(blocks.sourcePath(static_cast<SourceIndex>(source))).text(" holds ");
          const std::size_t shown = std::min<std::size_t>(held.size(), 8);
          for (std::size_t i = 0; i < shown; ++i) {
            if (held[i].second == held[i].first) continue;
            note.text((i == 0 ? "" : ", "), hex(held[i].first), "-", hex(held[i].second - 1));
          }
          if (held.size() > shown) note.text(" and ", decimal(held.size() - shown), " more ranges");
          notes += note.done();
        }
      }
      notes += Note()
                   .text("a patch file is opened at the first byte a firmware file holds; put the lowest segment inside "
                         "a firmware image")
                   .done();
      break;
    case PatchStop::Kind::FirmwareUnreadable:
      notes += Note().text("the firmware file ").quoted(stop.patchFile).text(" could no longer be opened during the run").done();
      break;
    case PatchStop::Kind::WouldOverwrite:
      notes += Note()
                   .text("the patch file name ")
                   .quoted(stop.patchFile)
                   .text(" names one of the input files; --out-dir=DIR puts the patch files elsewhere")
                   .done();
      break;
    case PatchStop::Kind::WriteFailed:
      notes += Note()
                   .text("the patch file ")
                   .quoted(stop.patchFile)
                   .text(" could not be written whole (a full disk, a file-size limit, a pipe whose reader went away); "
                         "the name keeps what it held before the run")
                   .done();
      break;
  }
  return notes;
}

NativeString explainPatchFiles(const PatchMap& map) {
  NativeString notes;
  std::vector<NativeString> seen;
  for (const PatchMap::File& file : map.files) {
    if (std::find(seen.begin(), seen.end(), file.patchFile) != seen.end()) continue;
    seen.push_back(file.patchFile);
    std::uint64_t bytes = 0, lines = 0;
    platform::FileBytes written;
    if (!written.openWhole(file.patchFile)) {
      for (std::uint64_t at = 0;;) {
        const auto part = written.from(at);
        if (part.empty()) break;
        lines += static_cast<std::uint64_t>(std::count(part.begin(), part.end(), std::uint8_t{'\n'}));
        at += part.size();
      }
      bytes = written.length().value_or(0);
    }
    notes += Note()
                 .text("wrote ")
                 .quoted(file.patchFile)
                 .text(": ", decimal(lines), " lines, ", decimal(bytes), " bytes, for ")
                 .quoted(file.firmwareFile)
                 .done();
  }
  return notes;
}

NativeString explainFill(const SegmentMap& segments, const FirmwareBlockTable& blocks, std::uint8_t fillByte) {
  // Address by address as the walk takes them: the old byte is the fill
  // byte where no block claims the address, or the block that claims it
  // ends below it. Adjacent such addresses form one warning.
  NativeString notes;
  AddressResolver resolver(blocks);
  std::uint64_t rangeFirst = 0, rangeCount = 0;
  const auto flush = [&] {
    if (rangeCount == 0) return;
    notes += Note()
                 .text("warning: ", hex(rangeFirst), "-", hex((rangeFirst + rangeCount - 1) & 0xFFFFFFFFu), " (",
                       decimal(rangeCount), " bytes) lies in no firmware block: its old bytes are the fill byte ",
                       std::string(kHexPairs.data() + 2 * fillByte, 2))
                 .done();
    rangeCount = 0;
  };
  for (const Segment& segment : segments) {
    const std::uint64_t size = segment.bytes.size();
    for (std::uint64_t offset = 0; offset < size;) {
      const auto address = static_cast<std::uint32_t>(segment.loadAddress + offset);
      const AddressRun run = resolver.runAt(address);
      std::uint64_t count = std::min<std::uint64_t>(size - offset, std::uint64_t{run.last} - address + 1);
      bool fill = run.block == nullptr;
      if (!fill) {
        const std::uint32_t end = run.block->baseAddress + run.block->size;
        if (address >= end) {
          fill = true;
        } else {
          count = std::min<std::uint64_t>(count, end - address);
        }
      }
      if (fill) {
        if (rangeCount != 0 && ((rangeFirst + rangeCount) & 0xFFFFFFFFu) != address) flush();
        if (rangeCount == 0) rangeFirst = address;
        rangeCount += count;
      } else {
        flush();
      }
      offset += count;
    }
  }
  flush();
  return notes;
}

NativeString explainUnreachableBlocks(const FirmwareBlockTable& blocks) {
  NativeString notes;
  for (const FirmwareBlock& block : blocks) {
    if (block.size == 0 || std::uint64_t{block.baseAddress} + block.size < std::uint64_t{1} << 32) continue;
    notes += Note()
                 .text("warning: the block at ", hex(block.baseAddress), " of ", decimal(block.size), " bytes in ")
                 .quoted(blocks.sourcePath(block))
                 .text(" ends at or past 2^32: block ends are taken modulo 2^32, so no address finds it")
                 .done();
  }
  return notes;
}

}  // namespace brenvik
