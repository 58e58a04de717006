// Output files, temporary files and the console's interruptions on
// Windows: files are made, moved and removed by path, and the console's
// control handler removes the temporary files when it ends the run.
#include "platform/system_win32.h"
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "platform/internal.h"

namespace platform {
namespace {

// The temporary files of the process that are not yet under their names.
// The console's control handler runs on a thread of its own: it takes the
// lock, removes them and ends the process while holding it, so no file is
// moved to its name after the handler has begun.
CRITICAL_SECTION& temporaryFilesLock() {
  static CRITICAL_SECTION lock = [] {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return section;
  }();
  return lock;
}

std::vector<NativeString>& temporaryFiles() {
  static std::vector<NativeString> files;
  return files;
}

constexpr UINT kControlCExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT
BOOL WINAPI removeTemporariesAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  removeTemporaryFiles();
  ExitProcess(kControlCExit);
}

// Opens `path` as a C stream for writing through a handle that lets the
// file be deleted while open.
std::FILE* openShared(const NativeString& path, DWORD disposition, bool append) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (append) {
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(handle, end, nullptr, FILE_END)) {
      CloseHandle(handle);
      return nullptr;
    }
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

}  // namespace

// Takes the lock for good and removes the temporary files; the caller ends
// the process. The files are open with delete sharing: an open one goes
// when the process ends.
void removeTemporaryFiles() {
  EnterCriticalSection(&temporaryFilesLock());
  for (const NativeString& name : temporaryFiles()) DeleteFileW(name.c_str());
}

void installCleanupHandlers() {
  static const bool installed = SetConsoleCtrlHandler(removeTemporariesAndExit, TRUE) != 0;
  (void)installed;
}

TemporaryFilesGuard::TemporaryFilesGuard() { EnterCriticalSection(&temporaryFilesLock()); }
TemporaryFilesGuard::~TemporaryFilesGuard() { LeaveCriticalSection(&temporaryFilesLock()); }

// Files are made, moved and removed by path: a directory cannot be renamed
// while a file in it is open.
OutputDirectory openOutputDirectory(const NativeString& path) { return {path, -1}; }
void closeOutputDirectory(OutputDirectory& directory) { directory = {}; }

void rememberTemporary(const OutputDirectory& directory, const NativeString& name) {
  temporaryFiles().push_back(directory.path + name);
}

void forgetTemporary(const OutputDirectory& directory, const NativeString& name) {
  const NativeString path = directory.path + name;
  auto& files = temporaryFiles();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (*it == path) {
      files.erase(it);
      return;
    }
  }
}

ReplaceTarget findReplaceTarget(const NativeString& path) {
  ReplaceTarget target;
  target.path = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    target.kind = (error == ERROR_FILE_NOT_FOUND) ? ReplaceTarget::Kind::Missing : ReplaceTarget::Kind::Unwritable;
    SetLastError(error);
    target.refusal = lastSystemError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_ACCESS_DENIED &&
        error != ERROR_INVALID_NAME) {
      target.kind = ReplaceTarget::Kind::Special;  // a device name such as NUL answers oddly: open it as today
    }
    return target;
  }
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return target;
  const DWORD type = GetFileType(handle);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.kind = ReplaceTarget::Kind::Unwritable;
    target.refusal = {SystemError::Kind::IsDirectory, 0, {}};
  } else if (type != FILE_TYPE_DISK) {
    target.kind = ReplaceTarget::Kind::Special;
  } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    target.kind = ReplaceTarget::Kind::Unwritable;
    target.refusal = {SystemError::Kind::AccessDenied, 0, {}};
  } else {
    target.kind = ReplaceTarget::Kind::Regular;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A symbolic link: the file it leads to is replaced, the link stays.
      const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
      NativeString finalPath(length, L'\0');
      const DWORD written =
          length == 0 ? 0 : GetFinalPathNameByHandleW(handle, finalPath.data(), length, FILE_NAME_NORMALIZED);
      if (written == 0 || written >= length) {
        target.kind = ReplaceTarget::Kind::Unwritable;
      } else {
        finalPath.resize(written);
        target.path = finalPath;
      }
    }
  }
  CloseHandle(handle);
  return target;
}

std::FILE* openDirectly(const NativeString& path) { return _wfopen(path.c_str(), L"wb"); }

// Windows copies whole files within itself, not ranges onto an open one:
// OutputFile::copyFrom reads and writes them.
std::uint64_t copyWithinSystem(std::FILE*, std::FILE*, std::uint64_t, std::uint64_t) { return 0; }

std::FILE* createExclusively(const OutputDirectory& directory, const NativeString& name, const ReplaceTarget&,
                             bool& exists) {
  std::FILE* file = openShared(directory.path + name, CREATE_NEW, false);
  exists = file == nullptr && GetLastError() == ERROR_FILE_EXISTS;
  return file;
}

std::FILE* openForAppending(const OutputDirectory& directory, const NativeString& name) {
  return openShared(directory.path + name, OPEN_EXISTING, true);
}

unsigned long currentProcessId() { return GetCurrentProcessId(); }

bool moveOver(const OutputDirectory& directory, const NativeString& from, const NativeString& to) {
  return MoveFileExW((directory.path + from).c_str(), (directory.path + to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeFile(const OutputDirectory& directory, const NativeString& name) {
  DeleteFileW((directory.path + name).c_str());
}

// Windows has no SIGPIPE or SIGXFSZ: such writes fail as they are.
void prepareProcess() {}
}  // namespace platform
