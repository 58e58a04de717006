// Output files that replace their names whole or not at all: what is the
// same on every system. The system's halves make, move and remove the
// temporary files and remove them when the run is interrupted.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/internal.h"

namespace platform {

// The process id comes from the host's process under Node as well
// (npm/native/process_id.cpp; docs/ARCHITECTURE.md).
NativeString temporaryNameFor(const NativeString& targetName, unsigned long processId,
                              unsigned attempt) {
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  NativeString name = fromAscii(".");
  name.append(targetName);
  std::string unique = ".";
  unique.append(std::to_string(processId)).append("-").append(std::to_string(attempt)).append(".tmp");
  name.append(fromAscii(unique));
  return name;
}

namespace {

// Every caller gathers its bytes in a buffer of its own and writes them in
// large pieces: the stream keeps none, so that they go to the system as
// they are, without a copy through the stream's buffer.
std::FILE* unbuffered(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::write(const void* data, std::size_t count) {
  if (file_ == nullptr) return false;
  errno = 0;
  if (count != 0 && (outputStepFails(OutputStep::Write) || std::fwrite(data, 1, count, file_) != count)) {
    noteWriteFailure();
  }
  return !failed_;
}

bool OutputFile::copyFrom(InputFile& source, std::uint64_t position, std::uint64_t count) {
  if (file_ == nullptr || source.file_ == nullptr) return false;
  if (failed_) return false;
  if (!outputStepFails(OutputStep::Write)) {
    const std::uint64_t copied = copyWithinSystem(file_, source.file_, position, count);
    position += copied;
    count -= copied;
  }
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::unique_ptr<std::uint8_t[]> buffer;
  while (count != 0 && !failed_) {
    if (!buffer) buffer.reset(new std::uint8_t[kPiece]);  // left uninitialised: read into
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPiece));
    const std::size_t got = source.readAt(position, buffer.get(), want);
    if (got != want) {
      errno = 0;  // the source holds fewer: no reason of the system's
      noteWriteFailure();
      break;
    }
    write(buffer.get(), got);
    position += got;
    count -= got;
  }
  return !failed_;
}

bool OutputFile::close() {
  if (file_ == nullptr) return !failed_;
  errno = 0;
  if (outputStepFails(OutputStep::Flush) || std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    noteWriteFailure();
  }
  if (std::fclose(file_) != 0 || outputStepFails(OutputStep::Close)) noteWriteFailure();
  file_ = nullptr;
  return !failed_;
}

void OutputFile::noteWriteFailure() {
  // The first failure's reason is the one told; a failure the system did
  // not report (a test's) has none.
  if (!failed_ && errno != 0) writeError_ = systemErrorFrom(errno);
  failed_ = true;
}

OutputFile::Created OutputFile::create(const NativeString& path) {
  discard();
  failed_ = false;
  createError_ = {};
  writeError_ = {};
  const ReplaceTarget target = findReplaceTarget(path);
  switch (target.kind) {
    case ReplaceTarget::Kind::Unwritable:
      createError_ = target.refusal;
      return Created::CannotCreate;
    case ReplaceTarget::Kind::Special:
      if (outputStepFails(OutputStep::Create)) return Created::CannotCreate;
      file_ = unbuffered(openDirectly(path));
      if (file_ == nullptr) createError_ = lastSystemError();
      return file_ != nullptr ? Created::Yes : Created::CannotCreate;
    case ReplaceTarget::Kind::Missing:
    case ReplaceTarget::Kind::Regular:
      break;
  }

  installCleanupHandlers();
  const NativeString directoryPath = directoryOf(target.path);
  OutputDirectory directory = openOutputDirectory(directoryPath);
  const NativeString targetName = target.path.substr(directoryPath.size());
  TemporaryFilesGuard guard;
  NativeString temporary;
  for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
    temporary = temporaryNameFor(targetName, currentProcessId(), attempt);
    if (outputStepFails(OutputStep::Create)) break;
    bool exists = false;
    file_ = unbuffered(createExclusively(directory, temporary, target, exists));
    if (file_ == nullptr && !exists) break;
  }
  if (file_ == nullptr) {
    createError_ = lastSystemError();
    closeOutputDirectory(directory);
    // Where no file can be made, the name could not have been created either.
    return target.kind == ReplaceTarget::Kind::Missing ? Created::CannotCreate : Created::NoTemporary;
  }
  rememberTemporary(directory, temporary);
  directory_ = std::move(directory);
  targetName_ = targetName;
  temporary_ = temporary;
  return Created::Yes;
}

bool OutputFile::reopen() {
  if (file_ != nullptr || temporary_.empty() || failed_) return false;
  if (outputStepFails(OutputStep::Create)) return false;
  file_ = unbuffered(openForAppending(directory_, temporary_));
  return file_ != nullptr;
}

bool OutputFile::commit() {
  if (file_ != nullptr) close();
  if (temporary_.empty()) return !failed_;
  if (failed_) return false;
  {
    TemporaryFilesGuard guard;
    if (outputStepFails(OutputStep::Rename) || !moveOver(directory_, temporary_, targetName_)) {
      failed_ = true;
      return false;
    }
    forgetTemporary(directory_, temporary_);
    temporary_.clear();
  }
  closeOutputDirectory(directory_);
  return true;
}

void OutputFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (temporary_.empty()) return;
  {
    TemporaryFilesGuard guard;
    removeFile(directory_, temporary_);
    forgetTemporary(directory_, temporary_);
    temporary_.clear();
  }
  closeOutputDirectory(directory_);
}

}  // namespace platform
