// Writing the outcome as JSON.
#include "cli/outcome_json.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <type_traits>
#include <string_view>

#include "cli/display.h"
#include "cli/note.h"
#include "cli/run_message.h"
#include "cli/run_notes.h"
#include "platform/console.h"
#include "text/hex.h"
#include "vkp/vkp_text.h"

namespace brenvik {
namespace {

using platform::NativeString;

// Builds the JSON report of a run as one string in memory. outcomeJson() walks the RunOutcome in a
// fixed key order and passes notes, the check and the port to the put functions, which append to
// the same Json object; the name functions turn enum values into the words written. Json places
// the commas but does not track nesting, so callers must pair the brackets, put key() before each
// value in an object, and call done() last. Lists that belong together are joined by index, mostly
// through at(), so a mismatch throws std::out_of_range instead of pairing the wrong entries.
class Json {
 public:
  // A JSON string of UTF-8 text.
  Json& string(std::string_view text) {
    out_.push_back('"');
    for (const char c : text) {
      // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test below
      // 0x20. As unsigned they fall through to the last branch and are copied unchanged, so
      // multi-byte characters stay whole.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_.push_back('\\');
        out_.push_back(c);
      } else if (byte < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04X", byte);
        out_ += escape;
      } else {
        out_.push_back(c);
      }
    }
    out_.push_back('"');
    return *this;
  }
  // A name (a path, a word) as it is: a JSON string when it is well-formed
  // text; otherwise {"text": the name with what is malformed escaped (as
  // the notes show it), "bytes": its bytes in base64} (on Windows the
  // bytes of its UTF-16LE code units), so that nothing of it is lost.
  Json& name(const NativeString& text) {
    if (isWellFormed(text)) return string(platform::toUtf8(text));
    // This small object is appended by hand, not with open() and key(), so fresh_ stays false as
    // comma() left it and the next sibling still gets its comma. The base64 digits contain nothing
    // that JSON must escape, so plain quotes around them are enough.
    out_ += "{\"text\":";
    string(platform::toUtf8(escapeControls(text)));
    out_ += ",\"bytes\":\"";
    base64(text);
    out_ += "\"}";
    return *this;
  }
  // Writes its own comma, then sets fresh_ again so that the value after the colon gets none.
  // Exactly one value has to follow: a second key() straight after the first would run on as
  // "a":"b": with no comma between them.
  Json& key(std::string_view key) {
    comma();
    string(key);
    out_.push_back(':');
    fresh_ = true;
    return *this;
  }
  Json& number(std::uint64_t value) {
    comma();
    out_ += std::to_string(value);
    return *this;
  }
  // A phone address: eight digits.
  Json& address(std::uint64_t value) {
    comma();
    // A string rather than a number, because JSON numbers cannot keep leading zeros. The cast
    // drops everything above 32 bits, so a caller holding a wider value must clamp it first, as
    // putCheck() does for the end of a firmware stretch.
    return string(address8(static_cast<std::uint32_t>(value)));
  }
  Json& text(std::string_view value) {
    comma();
    return string(value);
  }
  // Also used for words and names that are not paths, because name() keeps malformed text
  // recoverable. A reader of the JSON must therefore accept either a string or an object wherever
  // this is called.
  Json& path(const NativeString& value) {
    comma();
    return name(value);
  }
  Json& boolean(bool value) {
    comma();
    out_ += value ? "true" : "false";
    return *this;
  }
  Json& null() {
    comma();
    out_ += "null";
    return *this;
  }
  // The bracket counts as a value itself, so it takes a comma when it follows a sibling; what
  // comes first inside it takes none.
  Json& open(char bracket) {
    comma();
    out_.push_back(bracket);
    fresh_ = true;
    return *this;
  }
  // Clearing fresh_ matters for empty lists: after [] the next sibling needs a comma although
  // nothing was written between the brackets.
  Json& close(char bracket) {
    out_.push_back(bracket);
    fresh_ = false;
    return *this;
  }
  // Moves the text out, so the object must not be written to afterwards.
  std::string done() { return std::move(out_) + "\n"; }

 private:
  void base64(const NativeString& text) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (const platform::NativeChar c : text) {
      // Going through the unsigned type of the same width prevents sign extension of a negative
      // character. The loop below then emits the low byte first, whatever the machine's byte
      // order: a two-byte unit 0x0416 gives 16 04.
      const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<platform::NativeChar>>(c));
      for (std::size_t k = 0; k < sizeof(platform::NativeChar); ++k) bytes.push_back(static_cast<char>(unit >> (8 * k)));
    }
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      std::uint32_t group = 0;
      // n is 3 except in the last group, where it may be 1 or 2; the missing bytes count as zero
      // in the 24-bit group.
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      for (std::size_t k = 0; k < 3; ++k) {
        group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
      }
      // n bytes fill n + 1 digits and the rest are padding. The single byte 0x61 makes the group
      // 0x610000, whose first two six-bit parts are 24 and 16, giving YQ==.
      for (std::size_t k = 0; k < 4; ++k) out_.push_back(k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
  }

  // Called before every item, never after one, so no trailing comma can appear. For {"a":1,"b":2}:
  // open() sets fresh_, key a writes no comma and sets it again, number 1 clears it, and key b
  // then finds it clear and writes the comma.
  void comma() {
    if (!fresh_ && !out_.empty()) out_.push_back(',');
    fresh_ = false;
  }
  std::string out_;
  // True at the start, after an opening bracket and after a key's colon: the places where the next
  // item takes no comma.
  bool fresh_ = true;
};

// These words are part of the output, so changing one changes what readers of the JSON have to
// match. The switch has no default, which lets a compiler with switch warnings on point out an
// enumerator without a word; a value outside the enum gives an empty string.
const char* endName(RunEnd end) {
  switch (end) {
    case RunEnd::Help: return "help";
    case RunEnd::Version: return "version";
    case RunEnd::BadArgument: return "bad-argument";
    case RunEnd::Unreadable: return "unreadable";
    case RunEnd::NoSuchDirectory: return "no-such-directory";
    case RunEnd::NothingToPatch: return "nothing-to-patch";
    case RunEnd::Walked: return "walked";
    case RunEnd::OutcomeOverInput: return "outcome-over-input";
    case RunEnd::Checked: return "checked";
    case RunEnd::Conflict: return "conflict";
    case RunEnd::CheckedUnreadable: return "checked-unreadable";
    case RunEnd::Applied: return "applied";
    case RunEnd::FreeListed: return "free-listed";
    case RunEnd::PortIncomplete: return "port-incomplete";
    case RunEnd::PortWithElf: return "port-with-elf";
    case RunEnd::PortDoesNotFit: return "port-does-not-fit";
    case RunEnd::PortRefused: return "port-refused";
    case RunEnd::Ported: return "ported";
  }
  return "";
}

// One note: its kind, its fields by name, and how it reads.
void putNote(Json& json, const Note& note) {
  json.open('{').key("kind").text(noteKindName(note.kind));
  for (const NoteField& field : note.fields) {
    json.key(field.key);
    using V = NoteValue;
    // One overload for each kind of value a field can hold; std::visit picks it at compile time,
    // so a new alternative that none of them accepts stops the build. Hex and Decimal come out
    // alike as plain JSON numbers, 0x1F as 31, whereas Address becomes a string.
    struct Put {
      Json& json;
      void operator()(const V::Path& v) const { json.path(v.path); }
      void operator()(const V::Word& v) const { json.path(v.word); }
      void operator()(const V::Name& v) const { json.path(v.name); }
      void operator()(const V::Hex& v) const { json.number(v.value); }
      void operator()(const V::Decimal& v) const { json.number(v.value); }
      void operator()(const V::Address& v) const { json.address(v.value); }
      void operator()(const V::Bytes& v) const { json.text(hexBytes(v.bytes)); }
      void operator()(const V::Ranges& v) const {
        json.open('[');
        for (const V::Range& range : v.ranges) {
          // The stored end is exclusive and the written last is inclusive: first 0x100 with end
          // 0x110 gives a last of 0x10F.
          json.open('{').key("first").address(range.first).key("last").address(range.end - 1).close('}');
        }
        json.close(']');
      }
      void operator()(const V::Text& v) const { json.text(v.text); }
      void operator()(const V::Choice& v) const { json.text(v.name); }
    };
    std::visit(Put{json}, field.value.value);
  }
  // The fixed keys share one object with the note's own fields, so a field keyed kind, severity,
  // attached or text would appear twice.
  json.key("severity").text(noteIsWarning(note.kind) ? "warning" : "note");
  json.key("attached").boolean(noteIsAttached(note.kind));
  json.key("text").text(platform::toUtf8(noteLineText(note)));
  json.close('}');
}

const char* stopName(PatchStop::Kind kind) {
  switch (kind) {
    case PatchStop::Kind::None: return "none";
    case PatchStop::Kind::NoPatchFile: return "no-patch-file";
    case PatchStop::Kind::FirmwareUnreadable: return "firmware-unreadable";
    case PatchStop::Kind::WouldOverwrite: return "would-overwrite";
    case PatchStop::Kind::WriteFailed: return "write-failed";
  }
  return "";
}

const char* stepName(CommandStep::Kind kind) {
  switch (kind) {
    case CommandStep::Kind::Elf: return "elf";
    case CommandStep::Kind::Firmware: return "firmware";
    case CommandStep::Kind::Header: return "header";
    case CommandStep::Kind::OutDir: return "out-dir";
    case CommandStep::Kind::Check: return "check";
    case CommandStep::Kind::Apply: return "apply";
    case CommandStep::Kind::Undo: return "undo";
    case CommandStep::Kind::Help: return "help";
    case CommandStep::Kind::Version: return "version";
    case CommandStep::Kind::BadArgument: return "bad-argument";
    case CommandStep::Kind::Port: return "port";
    case CommandStep::Kind::Onto: return "onto";
  }
  return "";
}


// Writes one half of the diagnostics, warnings or errors, in their stored order. putCheck() calls
// it once for each half, right after the matching key, and a file with none of that half gives an
// empty array.
void putDiagnostics(Json& json, const VkpFile& file, bool warnings) {
  json.open('[');
  for (const VkpDiagnostic& d : file.diagnostics) {
    if (isVkpWarning(d.kind) != warnings) continue;
    json.open('{').key("kind").text(vkpKindName(d.kind)).key("line").number(d.line).key("column").number(d.column);
    json.key("message").text(vkpReason(d)).close('}');
  }
  json.close(']');
}

const char* problemName(CheckProblem::Kind kind) {
  switch (kind) {
    case CheckProblem::Kind::OtherFirmware: return "other-firmware";
    case CheckProblem::Kind::Outside: return "outside";
    case CheckProblem::Kind::Contradiction: return "contradiction";
    case CheckProblem::Kind::DoesNotFit: return "does-not-fit";
    case CheckProblem::Kind::OldUnknown: return "old-unknown";
  }
  return "";
}

// --check: each patch file with its verdict, problems and writes; the
// conflicts (stretches, with every write there) and the pairs of files
// that conflict; where the firmware files give bytes.
void putCheck(Json& json, const CheckOutcome& outcome, const std::vector<NativeString>& firmwareFiles) {
  const PatchCheck& check = outcome.check;
  json.open('{').key("patches").open('[');
  for (std::size_t p = 0; p < outcome.files.size(); ++p) {
    const VkpFile& file = outcome.files[p].file;
    // outcome.files and check.patches run in parallel: entry p of both is the same patch file.
    const CheckedPatch& checked = check.patches.at(p);
    json.open('{').key("file").path(outcome.files[p].path);
    json.key("valid").boolean(!file.hasError());
    json.key("verdict").text(checkVerdictName(checked.verdict));
    json.key("errors");
    putDiagnostics(json, file, false);
    json.key("warnings");
    putDiagnostics(json, file, true);
    json.key("problems").open('[');
    for (const CheckProblem& problem : checked.problems) {
      json.open('{').key("kind").text(problemName(problem.kind));
      // A problem carries only the index of its write; the line number comes from that write in
      // the patch file.
      json.key("line").number(file.writes.at(problem.write).line).key("address").address(problem.at);
      if (problem.kind == CheckProblem::Kind::OtherFirmware) {
        // directive counts from 1, so 1 means directives[0]. A zero here would become a huge index
        // and make at() throw.
        json.key("directive").path(platform::oemToWide(file.directives.at(problem.directive - 1).name));
      }
      if (problem.kind == CheckProblem::Kind::Contradiction) {
        json.key("earlierLine").number(file.writes.at(problem.earlier).line);
      }
      // Both byte strings depend on expected alone: when it is empty, found is left out as well.
      if (!problem.expected.empty()) {
        json.key("expected").text(hexBytes(problem.expected)).key("found").text(hexBytes(problem.found));
      }
      json.close('}');
    }
    json.close(']');
    json.key("writes").open('[');
    for (std::size_t w = 0; w < file.writes.size(); ++w) {
      const VkpWrite& write = file.writes[w];
      json.open('{').key("line").number(write.line).key("address").address(write.address);
      json.key("old");
      // null says that the write has no old bytes at all, which keeps it apart from a write whose
      // old bytes are given as text.
      if (write.old == VkpOld::None) {
        json.null();
      } else {
        json.text(hexBytes(file.oldBytes(write)));
      }
      json.key("new").text(hexBytes(file.newBytes(write)));
      // checked.writes is read only for a check made against firmware, and must then have one
      // entry per write of the file, in the same order. Otherwise the key is absent, not null.
      if (outcome.againstFirmware) {
        const WriteInFirmware& in = checked.writes.at(w);
        json.key("firmware").open('{');
        json.key("old").boolean(in.old).key("new").boolean(in.fresh);
        json.key("other").boolean(in.other).key("outside").boolean(in.outside).close('}');
      }
      json.close('}');
    }
    json.close(']').close('}');
  }
  json.close(']');
  // A side in the new patch is identified by its segment alone, and its number is held in the same
  // write member that other sides use for the write's index. The key tells a reader which of the
  // two it is.
  const auto side = [&json](const ConflictSide& s) {
    json.open('{');
    if (s.isNewPatch()) {
      json.key("segment").number(s.write);
    } else {
      json.key("patch").number(s.patch).key("write").number(s.write);
    }
    json.close('}');
  };
  json.key("conflicts").open('[');
  // Two sources go into one array, the conflicts among the checked files first and then those with
  // the new patch. Each stretch looks up its sides in the FileConflicts it came from, so the two
  // must not be mixed.
  for (const FileConflicts* found : {&check.conflicts, &outcome.withPatch}) {
    for (const CheckConflict& c : found->stretches) {
      json.open('{').key("first").address(c.firstAddress).key("last").address(c.lastAddress);
      json.key("writes").open('[');
      for (const ConflictSide& s : found->sidesOf(c)) side(s);
      json.close(']').close('}');
    }
  }
  json.close(']');
  json.key("pairs").open('[');
  for (const FileConflicts* found : {&check.conflicts, &outcome.withPatch}) {
    for (std::size_t i = 0; i < found->pairs.size(); ++i) {
      const ConflictPair& pair = found->pairs[i];
      json.open('{').key("writes").open('[');
      side(pair.a);
      side(pair.b);
      json.close(']').key("places").number(pair.places).key("first").address(pair.first);
      // pairNames belongs to the pairs of withPatch only, and i restarts at 0 for each source, so
      // the pointer comparison keeps names off the pairs of the first source. The list may be
      // shorter than the pairs, and an empty name is left out.
      if (found == &outcome.withPatch && i < outcome.pairNames.size() && !outcome.pairNames[i].empty()) {
        json.key("name").path(platform::oemToWide(outcome.pairNames[i]));
      }
      json.close('}');
    }
  }
  json.close(']');
  json.key("firmware").open('[');
  for (const FirmwareStretch& held : outcome.firmware) {
    // Clamped because address() keeps only 32 bits: an end of 0x100000010 would otherwise be
    // written as a last address of 0x0000000F, below the stretch's start, instead of 0xFFFFFFFF.
    const std::uint64_t last = std::min<std::uint64_t>(held.end - 1, 0xFFFFFFFFu);
    json.open('{').key("file").path(firmwareFiles.at(held.source));
    json.key("first").address(held.first);
    json.key("last").address(last).close('}');
  }
  json.close(']').close('}');
}

// Unlike the other name functions, this one has an empty word for a real enumerator, None;
// putPort() writes null for a ported record and does not ask for it.
const char* refusalName(PortRefusal refusal) {
  switch (refusal) {
    case PortRefusal::None: return "";
    case PortRefusal::NotFound: return "not-found";
    case PortRefusal::Ambiguous: return "candidates";
    case PortRefusal::OldBytesDiffer: return "old-bytes-differ";
    case PortRefusal::Reference: return "reference";
    case PortRefusal::NoFreeSpace: return "no-free-space";
    case PortRefusal::Unreadable: return "unreadable";
  }
  return "";
}

// "port": each record ported or refused, in the patch file's order.
void putPort(Json& json, const PortOutcome& port) {
  // Writes its own key, unlike putCheck(), whose caller writes it, so it must be called directly
  // inside an open object.
  json.key("port").open('{').key("file").path(port.patchPath);
  json.key("verdict").text(checkVerdictName(port.verdict));
  json.key("written");
  // The output path is reported only if the file was really written; any other result gives null.
  if (port.write == PortOutcome::Write::Written) {
    json.path(port.outFile);
  } else {
    json.null();
  }
  json.key("records").open('[');
  for (const PortedRecord& record : port.ported.records) {
    json.open('{').key("file").path(port.patchPath);
    // record.write is an index into port.lines, which maps each record back to its line in the
    // patch file.
    json.key("line").number(port.lines.at(record.write));
    json.key("from").address(record.from);
    json.key("to");
    if (record.to) {
      json.address(*record.to);
    } else {
      json.null();
    }
    json.key("old").text(hexBytes(record.oldBytes)).key("new").text(hexBytes(record.newBytes));
    json.key("status").text(record.ported() ? "ported" : "refused");
    json.key("reason");
    if (record.ported()) {
      json.null();
    } else {
      json.text(refusalName(record.refusal));
    }
    // The reference address is present only for this refusal, whereas candidates is always an
    // array, empty if there are none.
    if (record.refusal == PortRefusal::Reference) json.key("reference").address(record.reference);
    json.key("candidates").open('[');
    for (const std::uint32_t candidate : record.candidates) json.address(candidate);
    json.close(']').close('}');
  }
  json.close(']').close('}');
}

}  // namespace

// Keys up to notes are always present, with null or an empty array where there is nothing to tell.
// check, apply, free and port appear only if the run has that part, so a reader must test for the
// key itself.
std::string outcomeJson(const RunOutcome& outcome) {
  Json json;
  // Resolves the firmware indexes held throughout the outcome to paths. The return type is spelled
  // out because a lambda would otherwise deduce a plain NativeString and copy the path on each
  // call.
  const auto firmware = [&outcome](SourceIndex source) -> const NativeString& { return outcome.firmwareFiles.at(source); };
  json.open('{');
  json.key("status").number(static_cast<std::uint64_t>(outcome.status));
  json.key("end").text(endName(outcome.end));
  json.key("message").text(platform::toUtf8(runMessage(outcome, true)));
  json.key("refused");
  // A step can also be recorded for help and version, but there it was not refused, so those two
  // ends give null.
  if (outcome.load.step && outcome.end != RunEnd::Help && outcome.end != RunEnd::Version) {
    const CommandStep& step = *outcome.load.step;
    json.open('{').key("argument").number(step.argument).key("kind").text(stepName(step.kind));
    json.key("value").path(step.value).close('}');
  } else {
    json.null();
  }
  json.key("firmwareFiles").open('[');
  for (const NativeString& path : outcome.firmwareFiles) json.path(path);
  json.close(']');

  const WalkOutcome& walk = outcome.walk;
  json.key("stop");
  if (walk.stopped()) {
    const PatchStop& stop = walk.stop;
    json.open('{').key("kind").text(stopName(stop.kind));
    // Only one of the two paths applies: the firmware file if that could not be read, the patch
    // file for every other kind of stop.
    json.key("file").path(stop.kind == PatchStop::Kind::FirmwareUnreadable ? stop.firmwareFile : stop.patchFile);
    if (stop.kind == PatchStop::Kind::NoPatchFile) {
      json.key("line").text(stop.line).key("address").address(stop.address).key("count").number(stop.count);
    }
    json.close('}');
  } else {
    json.null();
  }
  json.key("spans").open('[');
  for (std::size_t i = 0; i < walk.record.spans.size(); ++i) {
    const PatchSpan& span = walk.record.spans[i];
    // A span refers to its opening by index, and the opening holds the patch file and the firmware
    // index. The index is written too, so that spans of the same opening can be grouped.
    const PatchOpening& opening = walk.record.openings.at(span.opening);
    json.open('{')
        .key("patchFile").path(opening.patchFile)
        .key("opening").number(span.opening)
        .key("segment").number(span.segment)
        .key("first").address(span.first)
        .key("last").address(span.last)
        .key("read").number(span.read)
        .key("fill").number(span.fill)
        .key("firmwareFile").path(firmware(opening.firmware));
    if (!span.name.empty()) json.key("name").path(platform::oemToWide(span.name));
    json.close('}');
  }
  json.close(']');
  json.key("fills").open('[');
  for (const FillRange& fill : walk.record.fills) {
    json.open('{')
        .key("first").address(fill.first)
        .key("count").number(fill.count)
        .key("reason").text(fill.reason == FillReason::NoBlock ? "no-block" : "past-file-end");
    // Only a fill past the end of a file has a firmware file to name; a fill with no block belongs
    // to none.
    if (fill.reason == FillReason::PastFileEnd) json.key("firmwareFile").path(firmware(fill.firmware));
    json.close('}');
  }
  json.close(']');
  json.key("written").open('[');
  for (const WrittenPatchFile& file : walk.written) {
    json.open('{')
        .key("patchFile").path(file.patchFile)
        .key("firmwareFile").path(firmware(file.firmware))
        .key("lines").number(file.lines)
        .key("bytes").number(file.bytes)
        .close('}');
  }
  json.close(']');
  json.key("dropped").open('[');
  // Each entry names two files: the one the dropped block came from and the one whose data was
  // kept instead.
  for (const DroppedBlock& dropped : outcome.dropped) {
    json.open('{')
        .key("address").address(dropped.block.baseAddress)
        .key("size").number(dropped.block.size)
        .key("firmwareFile").path(firmware(dropped.block.source))
        .key("keptBy").path(firmware(dropped.keptBy))
        .close('}');
  }
  json.close(']');
  json.key("notes").open('[');
  for (const Note& note : outcome.notes) putNote(json, note);
  json.close(']');
  if (outcome.check) {
    json.key("check");
    putCheck(json, *outcome.check, outcome.firmwareFiles);
  }
  if (outcome.apply) {
    // Each patch file as it stood before and after, then each copy written.
    const ApplyRun& run = *outcome.apply;
    json.key("apply").open('{').key("files").open('[');
    for (std::size_t i = 0; i < run.outcome.files.size(); ++i) {
      const AppliedFile& file = run.outcome.files[i];
      // Whatever is neither written nor already done is reported as refused, so a new Action would
      // need its own case here.
      const char* action = file.action == AppliedFile::Action::Written       ? "written"
                           : file.action == AppliedFile::Action::AlreadyDone ? "already-done"
                                                                             : "refused";
      json.open('{')
          .key("file").path(run.files.at(i).path)
          .key("direction").text(file.direction == ApplyDirection::Undo ? "undo" : "apply")
          .key("before").text(checkVerdictName(file.before.verdict))
          .key("after").text(checkVerdictName(file.after))
          .key("action").text(action)
          .close('}');
    }
    json.close(']').key("written").open('[');
    for (const ApplyRun::Written& written : run.written) {
      json.open('{')
          .key("file").path(written.path)
          .key("firmwareFile").path(firmware(written.firmware))
          .key("changed").number(written.changed)
          .close('}');
    }
    // The console's lines of it, as notes: a refused file in the check's words.
    json.close(']').key("lines").open('[');
    // The callback appends each line straight into the open array in the shape of the entries
    // under notes. json is captured by reference, so commas carry on correctly from one call to
    // the next.
    applyRunLines(outcome, [&json](const Note& line) { putNote(json, line); });
    json.close(']').close('}');
  }
  if (outcome.free) {
    json.key("free").open('[');
    // Runs are stored as a start and a size, and last is inclusive: first 0x1000 with size 0x100
    // ends at 0x10FF.
    for (const FreeRun& run : outcome.free->runs) {
      json.open('{')
          .key("file").path(firmware(run.source))
          .key("first").address(run.first)
          .key("last").address(run.first + run.size - 1)
          .key("size").number(run.size)
          .close('}');
    }
    json.close(']');
  }
  if (outcome.port) putPort(json, *outcome.port);
  json.close('}');
  return json.done();
}

}  // namespace brenvik
