// Output files, temporary files and signals on POSIX systems: temporary
// files are made, moved and removed through a descriptor of their
// directory, and signal handlers remove them when a signal ends the run.
// Under Node (the WebAssembly builds) the host watches the calls that make,
// move and remove temporary files (openat with O_CREAT | O_EXCL, renameat,
// unlinkat) and removes them itself: keep them those calls. See "The
// WebAssembly builds" in docs/ARCHITECTURE.md.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/internal.h"

namespace platform {
namespace {

// The temporary files of the process that are not yet under their names,
// each a directory descriptor (or AT_FDCWD) and a name in it, for the
// signal handlers to remove. Changed only while the signals are blocked, so
// a handler never sees a slot half written. A run holds at most one open
// patch file and three waiting ones.
struct TemporarySlot {
  int directory = AT_FDCWD;
  char* name = nullptr;
};
constexpr std::size_t kTemporarySlots = 16;
TemporarySlot temporaryFiles[kTemporarySlots] = {};

// Signals that end the run at once: the temporary files go and the status
// tells which signal it was, as the shell would show it.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Every other signal whose default action ends the process. The temporary
// files go, then the signal takes that default action (with a core dump
// where it makes one). SIGBUS has a handler of its own, since a fault on a
// mapped byte of an input file ends the run differently; SIGPIPE and
// SIGXFSZ are ignored (prepareProcess).
constexpr int kFatalSignals[] = {
    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGSYS,
    SIGTRAP,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

extern "C" void removeTemporariesAndExit(int signalNumber) {
  removeTemporaryFiles();
  ::_exit(128 + signalNumber);
}

// The default action, once the temporary files are gone. The signal is
// blocked while its handler runs, so the one raised here arrives as the
// handler returns; a fault would come again anyway as the instruction runs
// again, but a trap would not.
extern "C" void removeTemporariesAndEnd(int signalNumber) {
  removeTemporaryFiles();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

// A stack of its own for the handlers, so that a stack overflow (SIGSEGV)
// still removes the temporary files. Set only where none is set yet.
void provideSignalStack() {
#if defined(__EMSCRIPTEN__)
  // WebAssembly has no signal stacks (nor faults that signal).
#else
  static std::uint8_t stack[std::size_t{64} * 1024];
  stack_t current {};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours {};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  ::sigaltstack(&ours, nullptr);
#endif
}

// Whether the process has the signal at its default action: one that it
// was started to ignore (nohup) stays ignored, and one that a sanitizer or
// a debugger's runtime handles keeps its handler.
bool atDefaultAction(int signalNumber) {
  struct sigaction current {};
  return ::sigaction(signalNumber, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
}

// The mask in force before the guard blocked the signals; the program has
// one thread, and guards do not nest.
sigset_t maskBeforeGuard;

}  // namespace
void removeTemporaryFiles() {
  for (const TemporarySlot& slot : temporaryFiles) {
    if (slot.name != nullptr) ::unlinkat(slot.directory, slot.name, 0);
  }
}

void prepareProcess() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void installCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  provideSignalStack();
  for (const int signalNumber : kInterruptSignals) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigfillset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
  for (const int signalNumber : kFatalSignals) {
    if (!atDefaultAction(signalNumber)) continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
  installMappingFaultHandler();
}

TemporaryFilesGuard::TemporaryFilesGuard() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : kInterruptSignals) sigaddset(&signals, signalNumber);
  for (const int signalNumber : kFatalSignals) sigaddset(&signals, signalNumber);
  pthread_sigmask(SIG_BLOCK, &signals, &maskBeforeGuard);
}

TemporaryFilesGuard::~TemporaryFilesGuard() { pthread_sigmask(SIG_SETMASK, &maskBeforeGuard, nullptr); }

namespace {

// Where a file of `directory` is reached: through its descriptor, or by
// its path from the current directory when it has none.
struct Place {
  int directory;
  NativeString name;
};

Place placeOf(const OutputDirectory& directory, const NativeString& name) {
  if (directory.handle >= 0) return {static_cast<int>(directory.handle), name};
  return {AT_FDCWD, directory.path + name};
}

}  // namespace

OutputDirectory openOutputDirectory(const NativeString& path) {
  // O_PATH asks for no right on the directory itself, so one that may be
  // written but not listed opens too.
#if defined(O_PATH)
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  OutputDirectory directory{path, -1};
  directory.handle = ::open(path.empty() ? "." : path.c_str(), kFlags);
  return directory;
}

void closeOutputDirectory(OutputDirectory& directory) {
  if (directory.handle >= 0) ::close(static_cast<int>(directory.handle));
  directory = {};
}

void rememberTemporary(const OutputDirectory& directory, const NativeString& name) {
  const Place place = placeOf(directory, name);
  for (TemporarySlot& slot : temporaryFiles) {
    if (slot.name == nullptr) {
      char* const copy = ::strdup(place.name.c_str());
      if (copy == nullptr) throw std::bad_alloc();
      slot.directory = place.directory;
      slot.name = copy;
      return;
    }
  }
  std::abort();  // more temporary files at once than a run can have
}

void forgetTemporary(const OutputDirectory& directory, const NativeString& name) {
  const Place place = placeOf(directory, name);
  for (TemporarySlot& slot : temporaryFiles) {
    if (slot.name != nullptr && slot.directory == place.directory && place.name == slot.name) {
      char* const kept = slot.name;
      slot = {};
      std::free(kept);
      return;
    }
  }
}

ReplaceTarget findReplaceTarget(const NativeString& path) {
  ReplaceTarget target;
  target.path = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat status {};
    if (::lstat(target.path.c_str(), &status) != 0) {
      target.kind = errno == ENOENT ? ReplaceTarget::Kind::Missing : ReplaceTarget::Kind::Unwritable;
      target.refusal = systemErrorFrom(errno);
      return target;
    }
    if (!S_ISLNK(status.st_mode)) {
      if (S_ISDIR(status.st_mode)) {
        target.kind = ReplaceTarget::Kind::Unwritable;
        target.refusal = systemErrorFrom(EISDIR);
      } else if (!S_ISREG(status.st_mode)) {
        target.kind = ReplaceTarget::Kind::Special;
      } else {
        const bool writable = ::access(target.path.c_str(), W_OK) == 0;
        if (!writable) target.refusal = systemErrorFrom(errno);
        target.kind = writable ? ReplaceTarget::Kind::Regular : ReplaceTarget::Kind::Unwritable;
        target.mode = status.st_mode & 07777;
        target.owner = status.st_uid;
        target.group = status.st_gid;
      }
      return target;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(target.path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return target;
    link.resize(static_cast<std::size_t>(length));
    target.path = link.starts_with('/') ? link : directoryOf(target.path) + link;
  }
  return target;  // a loop of links: cannot be opened
}

std::FILE* openDirectly(const NativeString& path) { return std::fopen(path.c_str(), "wb"); }

std::uint64_t copyWithinSystem(std::FILE* to, std::FILE* from, std::uint64_t position, std::uint64_t count) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // The unbuffered stream's writes go on from the descriptor's offset,
  // where these leave it.
  const int out = ::fileno(to), in = ::fileno(from);
  std::uint64_t done = 0;
  while (done < count && position + done <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    auto at = static_cast<off_t>(position + done);
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, std::uint64_t{1} << 30));
    const ssize_t copied = ::copy_file_range(in, &at, out, nullptr, step, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;  // not between these files, or no more: the caller goes on
    done += static_cast<std::uint64_t>(copied);
  }
  return done;
#else
  static_cast<void>(to), static_cast<void>(from), static_cast<void>(position), static_cast<void>(count);
  return 0;
#endif
}

std::FILE* createExclusively(const OutputDirectory& directory, const NativeString& name,
                             const ReplaceTarget& target, bool& exists) {
  const Place place = placeOf(directory, name);
  const int descriptor =
      ::openat(place.directory, place.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  exists = descriptor < 0 && errno == EEXIST;
  if (descriptor < 0) return nullptr;
  if (target.kind == ReplaceTarget::Kind::Regular) {
    // The replacement keeps the mode of the file it replaces, and its owner
    // where the system lets us.
    ::fchmod(descriptor, static_cast<mode_t>(target.mode));
    if (target.owner != ::geteuid() || target.group != ::getegid()) {
      if (::fchown(descriptor, target.owner, target.group) != 0) {
        // Another owner cannot be kept: the file stays ours.
      }
    }
  }
  std::FILE* file = ::fdopen(descriptor, "wb");
  if (file == nullptr) {
    ::close(descriptor);
    ::unlinkat(place.directory, place.name.c_str(), 0);
  }
  return file;
}

std::FILE* openForAppending(const OutputDirectory& directory, const NativeString& name) {
  const Place place = placeOf(directory, name);
  const int descriptor = ::openat(place.directory, place.name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::fdopen(descriptor, "ab");
  if (file == nullptr) ::close(descriptor);
  return file;
}

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool moveOver(const OutputDirectory& directory, const NativeString& from, const NativeString& to) {
  const Place source = placeOf(directory, from);
  const Place target = placeOf(directory, to);
  return ::renameat(source.directory, source.name.c_str(), target.directory, target.name.c_str()) == 0;
}

void removeFile(const OutputDirectory& directory, const NativeString& name) {
  const Place place = placeOf(directory, name);
  ::unlinkat(place.directory, place.name.c_str(), 0);
}
}  // namespace platform
