/*
 * Runs a function in a forked child whose address space is capped a given amount above current
 * use, and returns how the child ended. Memory exhaustion thus stays out of the test process, but
 * so does any state the body changes.
 */
#include "support/memory_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

// The address space the process maps now, from /proc/self/statm (Linux).
std::size_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return std::size_t{1} << 30;  // unknown: assume 1 GiB
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

int runWithAddressSpaceLimit(std::size_t extraBytes, const std::function<int()>& body) {
  // Output still buffered at the fork would be written by both processes.
  std::fflush(nullptr);
  const std::size_t limit = addressSpaceInUse() + extraBytes;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    const rlimit cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(254);
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result < 0 || result > 255 ? 255 : result);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) throw std::runtime_error("cannot wait for the child");
  // Death by signal is reported as 128 plus its number, so SIGABRT (6) gives 134.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace testing_support
