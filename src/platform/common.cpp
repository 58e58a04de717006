// The parts of the platform layer that are the same on every OS.
#include <cstring>

#include "platform/internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>

namespace platform {

// Holds text helpers, the table of live file mappings, and the steps that build an output file
// under a temporary name and move it over its target. InputFile::map lists a mapping before
// handing it out, and MappedBytes::reset unlists it before unmapping, so a fault address can be
// traced to its file's message. OutputFile goes from create through write and close, perhaps
// reopen, to commit; until that succeeds, discard or the destructor removes the temporary file.
// Mapping switch, slots, console flag and fault hook are shared process-wide.
NativeString fromAscii(std::string_view ascii) {
  return NativeString(ascii.begin(), ascii.end());
}

NativeChar asciiUpper(NativeChar c) {
  return (c >= NativeChar('a') && c <= NativeChar('z')) ? NativeChar(c - 'a' + 'A') : c;
}

// Compares from the end of the text, folding only a to z; an empty suffix matches every text.
bool endsWithIgnoringAsciiCase(const NativeString& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::size_t start = text.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended where
    // NativeChar is wider.
    const NativeChar want = static_cast<NativeChar>(static_cast<unsigned char>(suffix[i]));
    if (asciiUpper(text[start + i]) != asciiUpper(want)) return false;
  }
  return true;
}

InputFile::~InputFile() { close(); }

// The source must give up its handle, or both destructors would close the same file.
InputFile::InputFile(InputFile&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
  other.file_ = nullptr;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = other.file_;
    path_ = std::move(other.path_);
    other.file_ = nullptr;
  }
  return *this;
}

void InputFile::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  path_.clear();
}

std::optional<std::uint64_t> InputFile::length() const {
  if (file_ == nullptr) return std::nullopt;
  return openFileLength(file_);
}

// ------------------------------------------------------------------ mapping

namespace {

bool mappingEnabled = true;

// A live mapping and the message that names its file. The message is
// written once, before the mapping is listed, and freed only after it has
// left the list.
struct MappingSlot {
  // Null marks a free slot; the other fields count only while this is set.
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  NativeChar* message = nullptr;
};

// A run maps its ELF file, one firmware window and, while a file is probed,
// one window of record heads.
constexpr std::size_t kMappingSlots = 16;
MappingSlot mappingSlots[kMappingSlots];

}  // namespace

void setMappingEnabled(bool enabled) { mappingEnabled = enabled; }

// Returns false when all slots are taken. The message is built here, terminator included, so that
// the fault handler only has to return a pointer and never allocates.
bool rememberMapping(const std::uint8_t* data, std::size_t count, const NativeString& path) {
  for (MappingSlot& slot : mappingSlots) {
    if (slot.begin != nullptr) continue;
    NativeString text = fromAscii("unable to read '");
    text.append(path).append(fromAscii("'\n"));
    auto* message = new NativeChar[text.size() + 1];
    std::copy(text.c_str(), text.c_str() + text.size() + 1, message);
    slot.message = message;
    slot.end = data + count;
    // The handler runs on this thread: the slot counts only once its begin
    // is set, after everything else in it.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.begin = data;
    return true;
  }
  return false;
}

void forgetMapping(const std::uint8_t* data) {
  for (MappingSlot& slot : mappingSlots) {
    if (slot.begin != data) continue;
    // Reverse order of rememberMapping: the slot is unlisted before its message is freed, so a
    // fault in between cannot find a dangling pointer.
    slot.begin = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete[] slot.message;
    slot = {};
    return;
  }
}

const NativeChar* mappingFaultMessage(const void* address) {
  const auto* byte = static_cast<const std::uint8_t*>(address);
  for (const MappingSlot& slot : mappingSlots) {
    // The end is exclusive. The function objects give a total order even for pointers into
    // unrelated memory, which the built-in operators do not promise.
    if (slot.begin != nullptr && std::less_equal<>()(slot.begin, byte) && std::less<>()(byte, slot.end)) {
      return slot.message;
    }
  }
  return nullptr;
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void MappedBytes::reset() {
  if (data_ == nullptr) return;
  // Must precede the unmapping: once unmapped, the addresses may be given to something else, and a
  // listed slot would claim them.
  forgetMapping(data_);
  unmapFileBytes(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// Empty bytes mean that no mapping was made, for whatever reason; the file position is not used.
// The offset must be a multiple of kMappingAlignment.
MappedBytes InputFile::map(std::uint64_t offset, std::size_t count) {
  MappedBytes bytes;
  if (file_ == nullptr || count == 0 || offset % kMappingAlignment != 0 || !mappingEnabled) return bytes;
  const std::uint8_t* data = mapFileBytes(file_, offset, count);
  if (data == nullptr) return bytes;
  // A mapping that cannot be listed is given back, since a fault in it would have no message.
  if (!rememberMapping(data, count, path_)) {
    unmapFileBytes(data, count);
    return bytes;
  }
  installMappingFaultHandler();
  bytes.data_ = data;
  bytes.size_ = count;
  return bytes;
}

std::size_t InputFile::read(void* buffer, std::size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  return std::fread(buffer, 1, count, file_);
}

bool InputFile::seekRelative(std::int64_t delta) {
  const std::int64_t here = tell();
  if (here < 0) return false;
  // Refuses a target before the start of the file: from position 10, a delta of -20 fails without
  // seeking.
  if (delta < 0 && here < -delta) return false;
  return seek(here + delta);
}

// Gives a bare name without directory: target a.vkp, process 42 and attempt 3 give
// .a.vkp.42-3.tmp.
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

SystemError systemErrorFrom(int errorNumber) {
  SystemError error{SystemError::Kind::Other, errorNumber, std::strerror(errorNumber)};
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      error.kind = SystemError::Kind::NotFound;
      break;
    case EISDIR:
      error.kind = SystemError::Kind::IsDirectory;
      break;
    case EACCES:
    case EPERM:
      error.kind = SystemError::Kind::AccessDenied;
      break;
    default:
      break;
  }
  return error;
}

namespace {
bool consoleFailed = false;
}  // namespace

void noteConsoleWriteFailure() { consoleFailed = true; }
bool consoleWriteFailed() { return consoleFailed; }

namespace {
// A function-local static is built on first use, so the hook exists even if it is set during
// static initialisation.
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
  // Cleared so that a failure forced by the hook does not pick up an old error number in
  // noteWriteFailure.
  errno = 0;
  if (count != 0 && (outputStepFails(OutputStep::Write) || std::fwrite(data, 1, count, file_) != count)) {
    noteWriteFailure();
  }
  return !failed_;
}

// Leaves the temporary file in place for reopen or commit. Buffered data may fail only here, so a
// successful write is not yet proof; calling it again returns the same result.
bool OutputFile::close() {
  if (file_ == nullptr) return !failed_;
  errno = 0;
  if (outputStepFails(OutputStep::Flush) || std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    noteWriteFailure();
  }
  // fclose stands first so that the handle is released even when the hook forces a failure.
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

// Drops any earlier uncommitted output first. A special target is opened directly and has no
// temporary name; a missing or regular one is left untouched until commit.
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
      file_ = openDirectly(path);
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
  // Lives past rememberTemporary, so that making the temporary file and listing it for cleanup
  // happen under one guard.
  TemporaryFilesGuard guard;
  NativeString temporary;
  for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
    temporary = temporaryNameFor(targetName, currentProcessId(), attempt);
    if (outputStepFails(OutputStep::Create)) break;
    bool exists = false;
    file_ = createExclusively(directory, temporary, target, exists);
    // Only a name already in use is worth another attempt; other errors would come back under the
    // next number too.
    if (file_ == nullptr && !exists) break;
  }
  if (file_ == nullptr) {
    // Read before the directory is closed, as that call could replace the system's last error.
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

// Continues a closed temporary file at its end; refused while it is open, after a failure, or
// where there is no temporary file, as with a special target.
bool OutputFile::reopen() {
  if (file_ != nullptr || temporary_.empty() || failed_) return false;
  if (outputStepFails(OutputStep::Create)) return false;
  file_ = openForAppending(directory_, temporary_);
  return file_ != nullptr;
}

bool OutputFile::commit() {
  if (file_ != nullptr) close();
  // Without a temporary file there is nothing to move, and the result is that of the writes and
  // the close.
  if (temporary_.empty()) return !failed_;
  if (failed_) return false;
  {
    TemporaryFilesGuard guard;
    if (outputStepFails(OutputStep::Rename) || !moveOver(directory_, temporary_, targetName_)) {
      // The temporary name is kept, so that discard still removes the file after a failed move.
      failed_ = true;
      return false;
    }
    forgetTemporary(directory_, temporary_);
    // An empty name tells discard that nothing is left to remove.
    temporary_.clear();
  }
  closeOutputDirectory(directory_);
  return true;
}

// Does nothing after a successful commit. For a directly opened target it only closes the handle;
// what was written stays.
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
