// Shared pieces of the fuzz targets: a private scratch directory for the
// files that the readers open by path, and a check that fails loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory of this process (under /dev/shm when there is one, else
// the temporary directory), created on first use and removed at exit.
const std::string& scratchDirectory();

// Writes `size` bytes to `name` inside the scratch directory, creating the
// directories in `name`, and returns the file's full path.
std::string writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Removes everything inside `directory`, keeping the directory itself.
void emptyDirectory(const std::string& directory);

// Ends the process with a message when `condition` is false, so that both
// libFuzzer and the corpus replay report the input as a finding.
void check(bool condition, const char* what);

}  // namespace fuzz_support

#define FUZZ_CHECK(condition) ::fuzz_support::check((condition), #condition)
