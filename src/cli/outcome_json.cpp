// Writing the outcome as JSON.
#include "cli/outcome_json.h"

#include <cstdio>
#include <string_view>

#include "cli/console_text.h"
#include "cli/display.h"
#include "cli/explain.h"
#include "platform/console.h"

namespace brenvik {
namespace {

using platform::NativeString;

class Json {
 public:
  // A JSON string of UTF-8 text.
  Json& string(std::string_view text) {
    out_.push_back('"');
    for (const char c : text) {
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
  // Escaped text holds no lone surrogate: it converts whole.
  Json& name(const NativeString& text) { return string(platform::toUtf8(escapeControls(text))); }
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
  Json& address(std::uint64_t value) {
    comma();
    return string(hex(value));
  }
  Json& text(std::string_view value) {
    comma();
    return string(value);
  }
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
  Json& open(char bracket) {
    comma();
    out_.push_back(bracket);
    fresh_ = true;
    return *this;
  }
  Json& close(char bracket) {
    out_.push_back(bracket);
    fresh_ = false;
    return *this;
  }
  std::string done() { return std::move(out_) + "\n"; }

 private:
  void comma() {
    if (!fresh_ && !out_.empty()) out_.push_back(',');
    fresh_ = false;
  }
  std::string out_;
  bool fresh_ = true;
};

const char* endName(RunOutcome::End end) {
  switch (end) {
    case RunOutcome::End::Help: return "help";
    case RunOutcome::End::Version: return "version";
    case RunOutcome::End::BadArgument: return "bad-argument";
    case RunOutcome::End::Unreadable: return "unreadable";
    case RunOutcome::End::NoSuchDirectory: return "no-such-directory";
    case RunOutcome::End::NothingToPatch: return "nothing-to-patch";
    case RunOutcome::End::Walked: return "walked";
    case RunOutcome::End::OutcomeOverInput: return "outcome-over-input";
  }
  return "";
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
    case CommandStep::Kind::Help: return "help";
    case CommandStep::Kind::Version: return "version";
    case CommandStep::Kind::BadArgument: return "bad-argument";
  }
  return "";
}

}  // namespace

std::string outcomeJson(const RunOutcome& outcome) {
  Json json;
  const auto firmware = [&outcome](SourceIndex source) -> const NativeString& { return outcome.firmwareFiles.at(source); };
  json.open('{');
  json.key("status").number(static_cast<std::uint64_t>(outcome.status));
  json.key("end").text(endName(outcome.end));
  json.key("message").text(platform::toUtf8(consoleText(outcome, true)));
  json.key("refused");
  if (outcome.load.step && outcome.end != RunOutcome::End::Help && outcome.end != RunOutcome::End::Version) {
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
    json.open('{').key("kind").text(stopName(stop.kind)).key("file").path(stop.file);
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
    if (i < outcome.spanNames.size()) json.key("name").path(platform::oemToWide(outcome.spanNames[i]));
    json.close('}');
  }
  json.close(']');
  json.key("fills").open('[');
  for (const FillRange& fill : walk.record.fills) {
    json.open('{')
        .key("first").address(fill.first)
        .key("count").number(fill.count)
        .key("reason").text(fill.reason == FillReason::NoBlock ? "no-block" : "past-file-end");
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
  for (const NativeString& line : noteLines(outcome)) {
    // Without "note: " and the line end; the line is escaped already.
    const std::string text = platform::toUtf8(line);
    json.text(std::string_view(text).substr(6, text.size() - 7));
  }
  json.close(']');
  json.close('}');
  return json.done();
}

}  // namespace brenvik
