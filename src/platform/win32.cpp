// The platform layer on Windows: arguments and paths are UTF-16 strings that
// reach the OS unchanged, files are opened by wide path with 64-bit
// positions, and console text is written as wide text to a console or as
// UTF-8 bytes when standard output is redirected.
#ifndef _CRT_SECURE_NO_WARNINGS
#define _CRT_SECURE_NO_WARNINGS  // _wfopen and friends are used as the C library has them
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/internal.h"

namespace platform {
namespace {

// Console text is written in pieces of at most this many UTF-16 units, so
// that no single WriteConsoleW or WriteFile call gets an unusually large
// buffer and every length fits the API's int and DWORD parameters.
constexpr std::size_t kConsoleChunk = 4096;

// Widens 8-bit text through the given code page; used only when the wide
// command line cannot be had.
NativeString widen(const char* text, UINT codePage) {
  if (text == nullptr || *text == '\0') return {};
  const int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(codePage, 0, text, -1, wide.data(), length) != length) return {};
  wide.resize(static_cast<std::size_t>(length) - 1);  // drop the terminator
  return wide;
}

// The end of the next piece of `text` from `start`, never splitting a
// surrogate pair.
std::size_t chunkEnd(const NativeString& text, std::size_t start) {
  std::size_t end = start + kConsoleChunk;
  if (end >= text.size()) return text.size();
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // high surrogate: keep its pair
  return end;
}

bool writeAll(HANDLE handle, const char* data, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    count -= written;
  }
  return true;
}

// Opens `path` only to ask about it: no read or write access, every kind of
// sharing, so that a file another program holds open can still be queried.
// FILE_FLAG_BACKUP_SEMANTICS lets directories open as well.
std::optional<BY_HANDLE_FILE_INFORMATION> queryFile(const NativeString& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL known = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return information;
}

}  // namespace

NativeString oemToWide(std::string_view text) {
  // Byte by byte, so that a lead byte of a double-byte OEM code page cannot
  // swallow the byte after it: the result always has the input's length.
  NativeString wide;
  wide.reserve(text.size());
  for (const char byte : text) {
    wchar_t converted = L'?';
    if (MultiByteToWideChar(CP_OEMCP, 0, &byte, 1, &converted, 1) != 1) converted = L'?';
    wide.push_back(converted);
  }
  return wide;
}

std::vector<NativeString> programArguments(int argc, char** argv) {
  // The narrow argv has already been squeezed through the ANSI code page,
  // which loses every character it cannot hold; the wide command line has not.
  std::vector<NativeString> arguments;
  int count = 0;
  if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count); list != nullptr) {
    for (int i = 0; i < count; ++i) arguments.emplace_back(list[i]);
    LocalFree(list);
    return arguments;
  }
  for (int i = 0; i < argc; ++i) arguments.push_back(widen(argv[i], CP_ACP));
  return arguments;
}

void writeConsole(const NativeString& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;  // no standard output at all

  DWORD mode = 0;
  const bool console = GetConsoleMode(out, &mode) != 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = chunkEnd(text, start);
    const wchar_t* piece = text.data() + start;
    const int length = static_cast<int>(end - start);
    start = end;
    if (console) {
      // A console shows wide text as it is, whatever its code page.
      DWORD written = 0;
      if (!WriteConsoleW(out, piece, static_cast<DWORD>(length), &written, nullptr)) {
        noteConsoleWriteFailure();
        return;
      }
      continue;
    }
    // Redirected to a file or pipe: UTF-8 bytes, line feeds left alone, the
    // same bytes as on POSIX systems.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, piece, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, piece, length, utf8.data(), bytes, nullptr, nullptr) != bytes) return;
    if (!writeAll(out, utf8.data(), utf8.size())) {
      noteConsoleWriteFailure();
      return;
    }
  }
}

bool consoleIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool InputFile::open(const NativeString& path) {
  close();
  file_ = _wfopen(path.c_str(), L"rb");
  if (file_ == nullptr) {
    openError_ = systemErrorFrom(errno);
    return false;
  }
  path_ = path;
  return true;
}

namespace {

HANDLE handleOf(std::FILE* file) {
  const int descriptor = _fileno(file);
  if (descriptor < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

}  // namespace

const std::uint8_t* mapFileBytes(std::FILE* file, std::uint64_t offset, std::size_t count) {
  const HANDLE handle = handleOf(file);
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
      size.QuadPart < 0) {
    return nullptr;
  }
  const auto length = static_cast<std::uint64_t>(size.QuadPart);
  if (offset > length || length - offset < count) return nullptr;
  // The view keeps the section alive once it is mapped: its handle can go.
  const HANDLE section = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) return nullptr;
  void* data = MapViewOfFile(section, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                             static_cast<DWORD>(offset & 0xFFFFFFFFu), count);
  CloseHandle(section);
  return static_cast<const std::uint8_t*>(data);
}

void unmapFileBytes(const std::uint8_t* data, std::size_t) { UnmapViewOfFile(data); }

bool InputFile::isStream() const {
  return file_ != nullptr && GetFileType(handleOf(file_)) != FILE_TYPE_DISK;
}

std::size_t InputFile::readOn(void* buffer, std::size_t count, std::optional<SystemError>& error) {
  error.reset();
  if (file_ == nullptr) return 0;
  const HANDLE handle = handleOf(file_);
  auto* to = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, DWORD{1} << 30));
    DWORD got = 0;
    if (!ReadFile(handle, to + done, ask, &got, nullptr)) {
      // The writer of a pipe closing it is the pipe's end, not an error.
      if (GetLastError() != ERROR_BROKEN_PIPE) error = lastSystemError();
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::optional<std::uint64_t> openFileLength(std::FILE* file) {
  const HANDLE handle = handleOf(file);
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool InputFile::seek(std::int64_t position) {
  if (file_ == nullptr || position < 0) return false;
  return _fseeki64(file_, position, SEEK_SET) == 0;
}

std::size_t InputFile::readAt(std::uint64_t position, void* buffer, std::size_t count) {
  if (position > static_cast<std::uint64_t>(INT64_MAX) || !seek(static_cast<std::int64_t>(position))) return 0;
  return read(buffer, count);
}

bool InputFile::seekToEnd() { return file_ != nullptr && _fseeki64(file_, 0, SEEK_END) == 0; }

std::int64_t InputFile::tell() {
  if (file_ == nullptr) return -1;
  return _ftelli64(file_);
}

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

// Takes the lock for good and removes the temporary files; the caller ends
// the process. The files are open with delete sharing: an open one goes
// when the process ends.
void removeTemporaries() {
  EnterCriticalSection(&temporaryFilesLock());
  for (const NativeString& name : temporaryFiles()) DeleteFileW(name.c_str());
}

BOOL WINAPI removeTemporariesAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  removeTemporaries();
  ExitProcess(kControlCExit);
}

// An in-page error on reading a mapped byte: the file cannot be read there
// (a network file gone, a device error). The run ends as a failed read of
// that file would, except that no patch file is completed any more: the
// temporary files go, every name keeps what it held. (A file that is mapped
// cannot be cut short on Windows.)
LONG CALLBACK stopOnMappingFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const NativeChar* message = mappingFaultMessage(reinterpret_cast<const void*>(record->ExceptionInformation[1]));
  if (message == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  removeTemporaries();
  writeConsole(message);
  ExitProcess(1);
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

void installCleanupHandlers() {
  static const bool installed = SetConsoleCtrlHandler(removeTemporariesAndExit, TRUE) != 0;
  (void)installed;
}

void installMappingFaultHandler() {
  static void* const installed = AddVectoredExceptionHandler(1, stopOnMappingFault);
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

std::optional<FileIdentity> fileIdentity(const NativeString& path) {
  const auto information = queryFile(path);
  if (!information) return std::nullopt;
  return FileIdentity{information->dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information->nFileIndexHigh) << 32) | information->nFileIndexLow};
}

// Telling a pipe's identity would mean opening it, which takes one of its
// instances: none is told.
std::optional<FileIdentity> streamIdentity(const NativeString&) { return std::nullopt; }

bool isDirectory(const NativeString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

SystemError lastSystemError() {
  const DWORD error = GetLastError();
  SystemError found{SystemError::Kind::Other, static_cast<int>(error), {}};
  // The system's own words, without the line end and full stop it adds.
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' ||
                        text[length - 1] == ' ')) {
    --length;
  }
  found.message.assign(text, length);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      found.kind = SystemError::Kind::NotFound;
      break;
    case ERROR_ACCESS_DENIED:
      found.kind = SystemError::Kind::AccessDenied;
      break;
    default:
      break;
  }
  return found;
}

NativeString directoryOf(const NativeString& path) {
  const auto separator = path.find_last_of(L"\\/:");
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

// The system brings pages in as they are first touched; no hint is given.
void prepareForFill(void*, std::size_t) {}
void prepareForRead(const void*, std::size_t) {}

NativeString joinPath(const NativeString& directory, const NativeString& name) {
  if (directory.empty()) return name;
  // "D:" names the current directory of drive D, so no separator follows it.
  const wchar_t last = directory.back();
  if (last == L'\\' || last == L'/' || last == L':') return directory + name;
  return directory + L'\\' + name;
}

}  // namespace platform
