// Input files and mapping faults on POSIX systems: files are read with
// pread, mapped with mmap, and a fault on a mapped byte (SIGBUS) ends the
// run with a message. The WebAssembly builds compile this half too, with
// mmap refused and pread taking whole 64-bit positions: see "The
// WebAssembly builds" in docs/ARCHITECTURE.md.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/internal.h"

namespace platform {

bool InputFile::open(const NativeString& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    openError_ = systemErrorFrom(errno);
    return false;
  }
  path_ = path;
  return true;
}

bool isStreamMode(unsigned long mode) { return !S_ISREG(mode) && !S_ISBLK(mode); }

bool InputFile::isStream() const {
  struct stat status {};
  return file_ != nullptr && ::fstat(::fileno(file_), &status) == 0 && isStreamMode(status.st_mode);
}

std::size_t InputFile::readOn(void* buffer, std::size_t count, std::optional<SystemError>& error) {
  error.reset();
  if (file_ == nullptr) return 0;
  const int descriptor = ::fileno(file_);
  auto* to = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor, to + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = systemErrorFrom(errno);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t InputFile::readAt(std::uint64_t position, void* buffer, std::size_t count) {
  if (file_ == nullptr || position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  // pread leaves the descriptor's offset, and so the stream, as it was.
  const int descriptor = ::fileno(file_);
  auto* to = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(descriptor, to + done, count - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

struct sigaction busActionBefore {};

// SIGBUS on reading a mapped byte: the file was cut short under the run (or
// cannot be read). The run ends as a failed read of that file would, except
// that no patch file is completed any more: the temporary files go, every
// name keeps what it held. A SIGBUS of any other origin removes them too and
// then gets the handling that was in place before: it is restored, and a
// fault comes again as the instruction runs again; a signal sent is sent
// again.
extern "C" void onBusError(int signalNumber, siginfo_t* info, void*) {
  // Only a fault of the system's (si_code above 0) has an address.
  const bool fault = info != nullptr && info->si_code > 0;
  const NativeChar* message = fault ? mappingFaultMessage(info->si_addr) : nullptr;
  removeTemporaryFiles();
  if (message == nullptr) {
    ::sigaction(signalNumber, &busActionBefore, nullptr);
    if (!fault) ::raise(signalNumber);
    return;
  }
  for (std::size_t left = std::strlen(message); left > 0;) {
    const ssize_t written = ::write(STDOUT_FILENO, message, left);
    if (written <= 0) break;
    message += written;
    left -= static_cast<std::size_t>(written);
  }
  ::_exit(1);
}

void installBusErrorHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &busActionBefore);
}
}  // namespace

void installMappingFaultHandler() { installBusErrorHandler(); }

const std::uint8_t* mapFileBytes(std::FILE* file, std::uint64_t offset, std::size_t count) {
  const int descriptor = ::fileno(file);
  struct stat status {};
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const auto length = static_cast<std::uint64_t>(status.st_size);
  if (offset > length || length - offset < count ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return nullptr;
  }
  void* data = ::mmap(nullptr, count, PROT_READ, MAP_PRIVATE, descriptor, static_cast<off_t>(offset));
  return data == MAP_FAILED ? nullptr : static_cast<const std::uint8_t*>(data);
}

void unmapFileBytes(const std::uint8_t* data, std::size_t count) {
  ::munmap(const_cast<std::uint8_t*>(data), count);
}

std::optional<std::uint64_t> openFileLength(std::FILE* file) {
  struct stat status {};
  const int descriptor = ::fileno(file);
  if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || status.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}
}  // namespace platform
