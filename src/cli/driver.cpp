// The command-line driver: banner, the run carried out, its outcome shown.
#include "cli/driver.h"

#include <string>

#include "brenvik_version.h"
#include "cli/command_line.h"
#include "cli/console_text.h"
#include "cli/explain.h"
#include "cli/outcome_json.h"
#include "cli/run_outcome.h"
#include "platform/console.h"

namespace brenvik {
namespace {

using platform::fromAscii;
using platform::NativeString;

void say(const NativeString& text) {
  if (!text.empty()) platform::writeConsole(text);
}

// Writes `json` to `path`, whole or not at all.
bool writeOutcomeFile(const NativeString& path, const std::string& json) {
  platform::OutputFile file;
  if (file.create(path) != platform::OutputFile::Created::Yes) return false;
  if (!file.write(json.data(), json.size()) || !file.close() || !file.commit()) {
    file.discard();
    return false;
  }
  return true;
}

}  // namespace

int runBrenvik(const std::vector<NativeString>& arguments) {
  say(fromAscii("brenvik by orin_ta v" BRENVIK_VERSION " (" + buildDate() + ")\n"));

  const CommandLine commandLine = parseCommandLine(arguments);
  const bool record = commandLine.printMap || commandLine.explain || commandLine.outcomeFile.has_value();
  const RunOutcome outcome = carryOutRun(commandLine, arguments, record);

  const bool toTerminal = platform::consoleIsTerminal();
  say(consoleText(outcome, toTerminal));
  if (commandLine.printMap && outcome.end == RunOutcome::End::Walked) say(mapText(outcome));
  // With --explain, the reasons follow the text the run prints anyway.
  if (commandLine.explain) {
    for (const NativeString& line : noteLines(outcome)) say(line);
  }
  const bool outcomeRefused = outcome.end == RunOutcome::End::OutcomeOverInput || outcome.outcomeOverPatchFile;
  if (commandLine.outcomeFile && !outcomeRefused && !writeOutcomeFile(*commandLine.outcomeFile, outcomeJson(outcome))) {
    say(unableToWrite(*commandLine.outcomeFile, toTerminal));
    return 1;
  }
  return outcome.status;
}

}  // namespace brenvik
