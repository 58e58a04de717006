// Runs the built brenvik program in a directory and captures what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// The command that starts the tool: BRENVIK_TEST_COMMAND from the environment
// when set (for instance "wine /path/brenvik.exe"), else the built program.
std::string toolCommand();

// Runs the tool with `arguments` in `workingDir`. Output is captured outside
// that directory, so it holds only what the tool itself creates. `limits`,
// when given, are shell commands run just before the tool is started (for
// instance "ulimit -f 64").
ToolRun runTool(const std::filesystem::path& workingDir, const std::vector<std::string>& arguments,
                const std::string& limits = {});

// Starts the built program itself (never BRENVIK_TEST_COMMAND) with
// `arguments` in `workingDir`, its output thrown away (or sent to the
// descriptor `output` when one is given), and returns its process id
// without waiting for it.
int startTool(const std::filesystem::path& workingDir, const std::vector<std::string>& arguments,
              int output = -1);

// Waits for a process that startTool started: its exit status, or 128 + the
// signal number when a signal ended it.
int waitForTool(int processId);

// The banner line the tool prints first.
std::string bannerLine();

// The separator the tool puts between a directory and a file name: a backslash
// when the tests run the Windows build (under Wine), '/' otherwise.
char toolPathSeparator();

}  // namespace testing_support
