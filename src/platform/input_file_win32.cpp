// Input files and mapping faults on Windows: files are opened by wide path
// with 64-bit positions, mapped as views of a section, and an in-page error
// on a mapped byte ends the run with a message.
#include "platform/system_win32.h"
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/internal.h"

namespace platform {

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

std::size_t InputFile::readAt(std::uint64_t position, void* buffer, std::size_t count) {
  if (file_ == nullptr || count == 0 || position > static_cast<std::uint64_t>(INT64_MAX) ||
      _fseeki64(file_, static_cast<std::int64_t>(position), SEEK_SET) != 0) {
    return 0;
  }
  return std::fread(buffer, 1, count, file_);
}

namespace {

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
  removeTemporaryFiles();
  writeConsole(message);
  ExitProcess(1);
}
}  // namespace

void installMappingFaultHandler() {
  static void* const installed = AddVectoredExceptionHandler(1, stopOnMappingFault);
  (void)installed;
}
}  // namespace platform
