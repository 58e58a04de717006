// The parts of the platform layer that are the same on every OS.
#include "platform/internal.h"

#include <string>

namespace platform {

NativeString fromAscii(std::string_view ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

NativeChar asciiUpper(NativeChar c) {
  return (c >= NativeChar('a') && c <= NativeChar('z')) ? NativeChar(c - 'a' + 'A') : c;
}

bool endsWithIgnoringAsciiCase(const NativeString& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::size_t start = text.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const NativeChar want = static_cast<NativeChar>(static_cast<unsigned char>(suffix[i]));
    if (asciiUpper(text[start + i]) != asciiUpper(want)) return false;
  }
  return true;
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

void InputFile::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

std::size_t InputFile::read(void* buffer, std::size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  return std::fread(buffer, 1, count, file_);
}

bool InputFile::seekRelative(std::int64_t delta) {
  const std::int64_t here = tell();
  if (here < 0) return false;
  if (delta < 0 && here < -delta) return false;
  return seek(here + delta);
}

NativeString directoryOf(const NativeString& path) {
#if defined(_WIN32)
  const auto separator = path.find_last_of(L"\\/:");
#else
  const auto separator = path.find_last_of('/');
#endif
  return separator == NativeString::npos ? NativeString() : path.substr(0, separator + 1);
}

NativeString temporaryNameFor(const NativeString& target, unsigned long processId,
                              unsigned attempt) {
  // Appended piece by piece: GCC 12 warns falsely on long operator+ chains.
  NativeString name = directoryOf(target);
  const std::size_t baseStart = name.size();
  name.append(fromAscii(".")).append(target, baseStart, NativeString::npos);
  std::string unique = ".";
  unique.append(std::to_string(processId)).append("-").append(std::to_string(attempt)).append(".tmp");
  name.append(fromAscii(unique));
  return name;
}

namespace {
OutputFaultHook& outputFaultHook() {
  static OutputFaultHook hook;
  return hook;
}
}  // namespace

void setOutputFaultHook(OutputFaultHook hook) { outputFaultHook() = std::move(hook); }

bool outputStepFails(OutputStep step) {
  const OutputFaultHook& hook = outputFaultHook();
  return hook && hook(step);
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::write(const void* data, std::size_t count) {
  if (file_ == nullptr) return false;
  if (count != 0 && (outputStepFails(OutputStep::Write) || std::fwrite(data, 1, count, file_) != count)) {
    failed_ = true;
  }
  return !failed_;
}

bool OutputFile::close() {
  if (file_ == nullptr) return !failed_;
  if (outputStepFails(OutputStep::Flush) || std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    failed_ = true;
  }
  if (std::fclose(file_) != 0 || outputStepFails(OutputStep::Close)) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

OutputFile::Created OutputFile::create(const NativeString& path) {
  discard();
  failed_ = false;
  const ReplaceTarget target = findReplaceTarget(path);
  switch (target.kind) {
    case ReplaceTarget::Kind::Unwritable:
      return Created::CannotCreate;
    case ReplaceTarget::Kind::Special:
      if (outputStepFails(OutputStep::Create)) return Created::CannotCreate;
      file_ = openDirectly(path);
      return file_ != nullptr ? Created::Yes : Created::CannotCreate;
    case ReplaceTarget::Kind::Missing:
    case ReplaceTarget::Kind::Regular:
      break;
  }

  installCleanupHandlers();
  TemporaryFilesGuard guard;
  NativeString temporary;
  for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
    temporary = temporaryNameFor(target.path, currentProcessId(), attempt);
    if (outputStepFails(OutputStep::Create)) break;
    bool exists = false;
    file_ = createExclusively(temporary, target, exists);
    if (file_ == nullptr && !exists) break;
  }
  if (file_ == nullptr) {
    // Where no file can be made, the name could not have been created either.
    return target.kind == ReplaceTarget::Kind::Missing ? Created::CannotCreate : Created::NoTemporary;
  }
  rememberTemporary(temporary);
  temporary_ = temporary;
  target_ = target.path;
  return Created::Yes;
}

bool OutputFile::reopen() {
  if (file_ != nullptr || temporary_.empty() || failed_) return false;
  if (outputStepFails(OutputStep::Create)) return false;
  file_ = openForAppending(temporary_);
  return file_ != nullptr;
}

bool OutputFile::commit() {
  if (file_ != nullptr) close();
  if (temporary_.empty()) return !failed_;
  if (failed_) return false;
  TemporaryFilesGuard guard;
  if (outputStepFails(OutputStep::Rename) || !moveOver(temporary_, target_)) {
    failed_ = true;
    return false;
  }
  forgetTemporary(temporary_);
  temporary_.clear();
  return true;
}

void OutputFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (temporary_.empty()) return;
  TemporaryFilesGuard guard;
  removeFile(temporary_);
  forgetTemporary(temporary_);
  temporary_.clear();
}

}  // namespace platform
