// Starting the tool through the shell, with every argument quoted.
#include "support/run_tool.h"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "cli/driver.h"
#include "support/fixtures.h"

namespace testing_support {
namespace {

std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string toolCommand() {
  if (const char* command = std::getenv("BRENVIK_TEST_COMMAND"); command != nullptr && *command != '\0') {
    return command;
  }
  return shellQuote(BRENVIK_EXECUTABLE);
}

ToolRun runTool(const std::filesystem::path& workingDir, const std::vector<std::string>& arguments) {
  TempDir capture;
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  std::string command = "cd ";
  command.append(shellQuote(workingDir.string())).append(" && ").append(toolCommand());
  for (const auto& argument : arguments) command.append(" ").append(shellQuote(argument));
  command.append(" >").append(shellQuote((capture / "stdout").string()));
  command.append(" 2>").append(shellQuote((capture / "stderr").string())).append(" </dev/null");
  const int raw = std::system(command.c_str());
  if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("cannot run: " + command);
  ToolRun run;
  run.status = WEXITSTATUS(raw);
  run.output = readText(capture / "stdout");
  run.errors = readText(capture / "stderr");
  return run;
}

char toolPathSeparator() {
  // The Windows leg starts the tool through a script named for Wine.
  return toolCommand().find("wine") != std::string::npos ? '\\' : '/';
}

std::string bannerLine() { return "brenvik by orin_ta v1.03 (" + brenvik::buildDate() + ")\n"; }

}  // namespace testing_support
