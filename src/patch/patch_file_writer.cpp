// Patch file naming and lifecycle.
#include "patch/patch_file_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/memory.h"

namespace brenvik {
namespace {

struct CxcNames {
  std::string_view fileWord;
  std::string_view phonePath;
};

CxcNames cxcNames(CxcKind kind) {
  switch (kind) {
    case CxcKind::App:
      return {"app", "/boot/phone_app.cxc"};
    case CxcKind::EmpApp:
      return {"emp_app", "/boot/phone_emp_app.cxc"};
    case CxcKind::Acc:
      return {"acc", "/boot/phone_acc.cxc"};
    case CxcKind::None:
      break;
  }
  return {"", ""};
}

}  // namespace

platform::NativeString patchFileName(CxcKind kind, std::int32_t firmwareCount,
                                     std::int32_t fileCounter) {
  if (firmwareCount == 1) return platform::fromAscii("out.vkp");
  if (kind == CxcKind::None) {
    return platform::fromAscii("out" + std::to_string(fileCounter) + ".vkp");
  }
  return platform::fromAscii("out." + std::string(cxcNames(kind).fileWord) + ".vkp");
}

PatchFileWriter::PatchFileWriter(std::int32_t firmwareCount, bool addVersionTrailer,
                                 std::vector<platform::FileIdentity> inputFiles,
                                 PatchFileOptions options)
    : firmwareCount_(firmwareCount),
      addVersionTrailer_(addVersionTrailer),
      inputFiles_(std::move(inputFiles)),
      options_(std::move(options)) {}

PatchFileWriter::~PatchFileWriter() {
  // Only reached with files open or waiting when the run was cut short
  // without finish(): their names keep what they held before the run.
  if (file_) file_->discard();
  for (auto& [name, waiting] : waiting_) waiting->discard();
}

bool PatchFileWriter::mayBeChosenAgain(CxcKind kind) const {
  return kind != CxcKind::None && firmwareCount_ != 1;
}

bool PatchFileWriter::namesInputFile(const platform::NativeString& name) const {
  const auto identity = platform::fileIdentity(name);
  return identity && std::find(inputFiles_.begin(), inputFiles_.end(), *identity) != inputFiles_.end();
}

OpenResult PatchFileWriter::openFor(const FirmwareBlock& block) {
  // A numbered name uses up its number even when the file cannot be created.
  if (block.cxcKind == CxcKind::None && firmwareCount_ != 1) ++fileCounter_;
  fileName_ = platform::joinPath(options_.outputDirectory,
                                 patchFileName(block.cxcKind, firmwareCount_, fileCounter_));
  mayBeChosenAgain_ = mayBeChosenAgain(block.cxcKind);

  if (namesInputFile(fileName_)) return {OpenResult::Kind::WouldOverwrite, fileName_, {}};

  // A name chosen again goes on in the file that holds its earlier lines,
  // which waits under its temporary name until the end of the run.
  const auto waiting = waiting_.find(fileName_);
  const bool continuing = waiting != waiting_.end();
  if (continuing) {
    file_ = std::move(waiting->second);
    waiting_.erase(waiting);
    const FileTally& before = tallies_[fileName_];
    lines_ = before.lines;
    bytes_ = before.bytes;
    firmware_ = before.firmware;
    if (!file_->reopen()) return {OpenResult::Kind::WriteFailed, fileName_, dropFile()};
  } else {
    lines_ = bytes_ = 0;
    firmware_ = block.source;
    file_ = std::make_unique<platform::OutputFile>();
    switch (file_->create(fileName_)) {
      case platform::OutputFile::Created::Yes:
        break;
      case platform::OutputFile::Created::CannotCreate: {
        OpenResult result{OpenResult::Kind::CannotCreate, fileName_, file_->createError()};
        file_.reset();
        return result;
      }
      case platform::OutputFile::Created::NoTemporary:
        return {OpenResult::Kind::WriteFailed, fileName_, dropFile()};
    }
  }
  if (!buffer_) {
    buffer_.reset(new char[kBufferSize]);  // left uninitialised: filled before it is read
    platform::prepareForWriting(buffer_.get(), kBufferSize);
  }
  buffered_ = 0;
  if (!continuing) {
    if (block.cxcKind != CxcKind::None) {
      // Goes into the empty buffer: it cannot fail.
      static_cast<void>(write(";pAtChFiLe=" + std::string(cxcNames(block.cxcKind).phonePath) + kLineEnd));
    }
    // A header longer than the buffer is written out at once, and that can
    // fail; the file then goes as any file whose write failed.
    if (!options_.header.empty() && !write(options_.header)) {
      CloseResult closed = closeFile();
      return {OpenResult::Kind::WriteFailed, std::move(closed.file), std::move(closed.reason)};
    }
  }
  return {OpenResult::Kind::Opened, fileName_, {}};
}

LinesWritten PatchFileWriter::writeNamedLines(const BytePairs& pairs) {
  std::size_t done = 0;
  while (done < pairs.count) {
    const std::size_t n = std::min(kMaxBytesPerLine, pairs.count - done);
    const auto at = pairs.address + static_cast<std::uint32_t>(done);
    comments_.clear();
    appendLineNames(options_.names, namesCursor_, at, n, comments_);
    if (!comments_.empty() && !write(comments_)) return {done, true};
    const LinesWritten line = putLines({.address = at,
                                        .oldBytes = pairs.sameOldBytes ? pairs.oldBytes : pairs.oldBytes + done,
                                        .sameOldBytes = pairs.sameOldBytes,
                                        .newBytes = pairs.newBytes + done,
                                        .count = n});
    done += line.pairs;
    if (line.failed) return {done, true};
  }
  return {done, false};
}

CloseResult PatchFileWriter::closeFile() {
  // After a failed write the file is lost whatever follows; the steps are
  // taken all the same, and the first failure's reason is the one told.
  if (addVersionTrailer_) static_cast<void>(write(std::string(kVersionTrailer) + kLineEnd));
  static_cast<void>(flushBuffer());
  if (!file_->close()) return {CloseResult::Kind::WriteFailed, fileName_, dropFile()};
  tallies_[fileName_] = {lines_, bytes_, firmware_};
  if (mayBeChosenAgain_) {
    waiting_[fileName_] = std::move(file_);
    return {CloseResult::Kind::Closed, fileName_, {}};
  }
  return commit(std::move(file_), fileName_);
}

CloseResult PatchFileWriter::finish() {
  CloseResult first;
  if (isOpen()) first = closeFile();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [name, file] : waiting) {
    CloseResult committed = commit(std::move(file), name);
    if (first.closed()) first = std::move(committed);
  }
  return first;
}

CloseResult PatchFileWriter::commit(std::unique_ptr<platform::OutputFile> file,
                                    const platform::NativeString& name) {
  // The name is looked at again just before the file takes it.
  if (namesInputFile(name)) {
    file->discard();
    return {CloseResult::Kind::WouldOverwrite, name, {}};
  }
  if (!file->commit()) {
    file->discard();
    return {CloseResult::Kind::WriteFailed, name, {}};
  }
  const FileTally& done = tallies_[name];
  written_.push_back({name, done.firmware, done.lines, done.bytes});
  return {CloseResult::Kind::Closed, name, {}};
}

platform::SystemError PatchFileWriter::dropFile() {
  platform::SystemError reason = file_->writeError();
  file_->discard();
  file_.reset();
  return reason;
}

bool PatchFileWriter::write(std::string_view text) {
  lines_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const bool flushed = kBufferSize - buffered_ >= text.size() || flushBuffer();
  if (text.size() > kBufferSize) {
    bytes_ += text.size();
    // Written even after a failed flush, which it cannot mend.
    return file_->write(text.data(), text.size()) && flushed;
  }
  std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
  buffered_ += text.size();
  return flushed;
}

bool PatchFileWriter::flushBuffer() {
  bytes_ += buffered_;
  const bool written = buffered_ == 0 || file_->write(buffer_.get(), buffered_);
  buffered_ = 0;
  return written;
}

}  // namespace brenvik
