// The command-line driver: banner, the run carried out, its outcome shown.
#include "cli/driver.h"

#include <optional>
#include <string>

#include "brenvik_version.h"
#include "cli/command_line.h"
#include "cli/console_text.h"
#include "cli/explain.h"
#include "cli/outcome_json.h"
#include "cli/run_message.h"
#include "cli/run_notes.h"
#include "cli/run.h"
#include "platform/console.h"
#include "platform/output_file.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

void say(const NativeString& text) {
  if (!text.empty()) platform::writeConsole(text);
}

// Writes `json` to `path`, whole or not at all; the system's reason when
// it could not.
std::optional<platform::SystemError> writeOutcomeFile(const NativeString& path, const std::string& json) {
  platform::OutputFile file;
  if (file.create(path) != platform::OutputFile::Created::Yes) return file.createError();
  if (!file.write(json.data(), json.size()) || !file.close() || !file.commit()) {
    platform::SystemError reason = file.writeError();
    file.discard();
    return reason;
  }
  return std::nullopt;
}

}  // namespace

int runBrenvik(const std::vector<NativeString>& arguments) {
  say(fromAscii("brenvik by orin_ta v" BRENVIK_VERSION " (" + buildDate() + ")\n"));

  const CommandLine commandLine = parseCommandLine(arguments);
  const bool record = commandLine.printMap || commandLine.explain || commandLine.outcomeFile.has_value();
  const RunOutcome outcome = carryOutRun(commandLine, arguments, record);

  const bool toTerminal = platform::consoleIsTerminal();
  say(runMessage(outcome, toTerminal));
  // A check's lines can be many: made one at a time, said in batches.
  NativeString lines;
  const auto sayLine = [&lines](const Note& line) {
    lines += noteLineText(line);
    lines += platform::NativeChar('\n');
    if (lines.size() >= (std::size_t{64} << 10)) {
      say(lines);
      lines.clear();
    }
  };
  checkLines(outcome, sayLine);
  applyLines(outcome, sayLine);
  if (!lines.empty()) say(lines);
  if (commandLine.printMap && outcome.end == RunEnd::Walked) say(mapText(outcome));
  // With --explain, the reasons follow the text the run prints anyway.
  if (commandLine.explain) {
    for (const NativeString& line : noteLines(outcome.notes)) say(line);
  }
  const bool outcomeRefused = outcome.end == RunEnd::OutcomeOverInput || outcome.outcomeOverPatchFile;
  if (commandLine.outcomeFile && !outcomeRefused) {
    if (const auto failed = writeOutcomeFile(*commandLine.outcomeFile, outcomeJson(outcome))) {
      say(unableToWrite(*commandLine.outcomeFile, toTerminal));
      if (commandLine.explain) say(noteLine(outcomeUnwritableNote(*commandLine.outcomeFile, *failed)));
      return 1;
    }
  }
  return outcome.status;
}

}  // namespace brenvik
