// The platform layer on POSIX systems: paths and arguments are the bytes the
// user typed, console text is written as it is (UTF-8 on any modern system).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/internal.h"

namespace platform {

NativeString oemToWide(std::string_view text) { return NativeString(text); }

std::vector<NativeString> programArguments(int argc, char** argv) {
  std::vector<NativeString> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

void writeConsole(const NativeString& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    noteConsoleWriteFailure();
    std::clearerr(stdout);
  }
}

#if defined(__EMSCRIPTEN__)
// emscripten's own standard output always says it is a terminal; the
// WebAssembly builds ask the system they run on (npm/native/node_system.js).
extern "C" int brenvik_console_is_terminal();
bool consoleIsTerminal() { return brenvik_console_is_terminal() != 0; }
#else
bool consoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
#endif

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

namespace {

bool isStreamMode(mode_t mode) { return !S_ISREG(mode) && !S_ISBLK(mode); }

}  // namespace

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

bool InputFile::seek(std::int64_t position) {
  if (file_ == nullptr || position < 0) return false;
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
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

bool InputFile::seekToEnd() {
  return file_ != nullptr && fseeko(file_, 0, SEEK_END) == 0;
}

std::int64_t InputFile::tell() {
  if (file_ == nullptr) return -1;
  return static_cast<std::int64_t>(ftello(file_));
}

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

void removeTemporaries() {
  for (const TemporarySlot& slot : temporaryFiles) {
    if (slot.name != nullptr) ::unlinkat(slot.directory, slot.name, 0);
  }
}

extern "C" void removeTemporariesAndExit(int signalNumber) {
  removeTemporaries();
  ::_exit(128 + signalNumber);
}

// The default action, once the temporary files are gone. The signal is
// blocked while its handler runs, so the one raised here arrives as the
// handler returns; a fault would come again anyway as the instruction runs
// again, but a trap would not.
extern "C" void removeTemporariesAndEnd(int signalNumber) {
  removeTemporaries();
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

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
  removeTemporaries();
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
  installBusErrorHandler();
}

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

std::optional<FileIdentity> fileIdentity(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> streamIdentity(const NativeString& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !isStreamMode(status.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

bool isDirectory(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

SystemError lastSystemError() { return systemErrorFrom(errno); }

NativeString directoryOf(const NativeString& path) {
  const auto separator = path.find_last_of('/');
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

// Hints to the system about memory the program is about to fill or read.
// Linux backs whole pages in one call and takes huge pages where they fit;
// elsewhere the bytes come in fault by fault as ever.
void prepareForFill(void* data, std::size_t size) {
#if defined(__linux__)
  // Only whole pages inside the buffer are touched by the advice. Buffers
  // of 2 MiB or more are backed by huge pages where the system allows it
  // (smaller ones are left alone: advising part of the heap would split it
  // into many mappings).
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t last = (start + size) / pageSize * pageSize;
  if (last <= first) return;
  void* pages = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  if (length >= (std::size_t{2} << 20)) madvise(pages, length, MADV_HUGEPAGE);
  madvise(pages, length, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void prepareForRead(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
  // From the start of the page that holds the first byte: still inside the
  // mapping, which starts on a page. A system without the advice refuses
  // it.
  if (size == 0) return;
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start / pageSize * pageSize;
  madvise(reinterpret_cast<void*>(first), size + (start - first), MADV_POPULATE_READ);
#else
  (void)data;
  (void)size;
#endif
}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}

}  // namespace platform
