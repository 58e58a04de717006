// Starting the tool through the shell, with every argument quoted.
#include "support/run_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <stdexcept>

#include "brenvik_version.h"
#include "cli/driver.h"
#include "support/fixtures.h"

namespace testing_support {
namespace {

// Runs the tool in two ways. One builds a single shell command that changes directory, applies any
// limits and sends output to files, then reads those files back once the shell ends; the other
// forks and executes the program directly, leaving the wait to a separate call. Text put in the
// shell command goes through single quotes, where an inner quote closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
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
    // Returned unquoted, so that the shell splits it into a program and its arguments.
    return command;
  }
  return shellQuote(BRENVIK_EXECUTABLE);
}

ToolRun runTool(const std::filesystem::path& workingDir, const std::vector<std::string>& arguments,
                const std::string& limits) {
  TempDir capture;
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  std::string command = "cd ";
  command.append(shellQuote(workingDir.string())).append(" && ");
  if (!limits.empty()) command.append(limits).append(" && ");
  command.append(toolCommand());
  for (const auto& argument : arguments) command.append(" ").append(shellQuote(argument));
  command.append(" >").append(shellQuote((capture / "stdout").string()));
  command.append(" 2>").append(shellQuote((capture / "stderr").string())).append(" </dev/null");
  const int raw = std::system(command.c_str());
  // A shell ended by a signal has no exit status to read, so that case throws too.
  if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("cannot run: " + command);
  ToolRun run;
  run.status = WEXITSTATUS(raw);
  run.output = readText(capture / "stdout");
  run.errors = readText(capture / "stderr");
  return run;
}

int startTool(const std::filesystem::path& workingDir, const std::vector<std::string>& arguments,
              int output) {
  std::vector<std::string> argv{BRENVIK_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // These point into the strings of argv, so they are taken after its last insertion: a later
  // reallocation would leave them dangling.
  std::vector<char*> pointers;
  for (auto& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    // _exit keeps the forked copy from running the parent's exit handlers or flushing its buffered
    // streams a second time.
    if (null < 0 || chdir(workingDir.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(output >= 0 ? output : null, 1);
    dup2(null, 2);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return child;
}

int waitForTool(int processId) {
  int status = 0;
  while (waitpid(processId, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the tool");
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

char toolPathSeparator() {
  // The Windows leg starts the tool through a script named for Wine.
  return toolCommand().find("wine") != std::string::npos ? '\\' : '/';
}

std::string bannerLine() { return "brenvik by orin_ta v" BRENVIK_VERSION " (" + brenvik::buildDate() + ")\n"; }

}  // namespace testing_support
