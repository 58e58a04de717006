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

void PatchFileWriter::openFor(const FirmwareBlock& block) {
  createFailed_ = false;
  createError_ = {};
  // A numbered name uses up its number even when the file cannot be created.
  if (block.cxcKind == CxcKind::None && firmwareCount_ != 1) ++fileCounter_;
  fileName_ = platform::joinPath(options_.outputDirectory,
                                 patchFileName(block.cxcKind, firmwareCount_, fileCounter_));
  mayBeChosenAgain_ = mayBeChosenAgain(block.cxcKind);

  if (namesInputFile(fileName_)) {
    fail(Error::WouldOverwrite, fileName_);
    return;
  }

  // A name chosen again goes on in the file that holds its earlier lines,
  // which waits under its temporary name until the end of the run.
  const auto waiting = waiting_.find(fileName_);
  const bool continuing = waiting != waiting_.end();
  if (continuing) {
    file_ = std::move(waiting->second);
    waiting_.erase(waiting);
    const Held& before = held_[fileName_];
    lines_ = before.lines;
    bytes_ = before.bytes;
    firmware_ = before.firmware;
    if (!file_->reopen()) {
      dropFile(Error::WriteFailed);
      return;
    }
  } else {
    lines_ = bytes_ = 0;
    firmware_ = block.source;
    file_ = std::make_unique<platform::OutputFile>();
    switch (file_->create(fileName_)) {
      case platform::OutputFile::Created::Yes:
        break;
      case platform::OutputFile::Created::CannotCreate:
        createFailed_ = true;
        createError_ = file_->createError();
        file_.reset();  // the generator takes its stop path
        return;
      case platform::OutputFile::Created::NoTemporary:
        dropFile(Error::WriteFailed);
        return;
    }
  }
  if (!buffer_) {
    buffer_.reset(new char[kBufferSize]);  // left uninitialised: filled before it is read
    platform::prepareForWriting(buffer_.get(), kBufferSize);
  }
  buffered_ = 0;
  if (!continuing) {
    if (block.cxcKind != CxcKind::None) {
      write(";pAtChFiLe=" + std::string(cxcNames(block.cxcKind).phonePath) + kLineEnd);
    }
    if (!options_.header.empty()) write(options_.header);
  }
}

std::size_t PatchFileWriter::writeNamedLines(std::uint32_t address, const std::uint8_t* oldBytes, bool sameOldBytes,
                                             const std::uint8_t* newBytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count && error_ == Error::None) {
    const std::size_t n = std::min(kMaxBytesPerLine, count - done);
    const auto at = address + static_cast<std::uint32_t>(done);
    comments_.clear();
    appendLineNames(options_.names, namesCursor_, at, n, comments_);
    if (!comments_.empty()) {
      write(comments_);
      if (error_ != Error::None) break;
    }
    const std::size_t written = putLines(at, sameOldBytes ? oldBytes : oldBytes + done, sameOldBytes, newBytes + done, n);
    done += written;
    if (written != n) break;
  }
  return done;
}

void PatchFileWriter::closeFile() {
  if (addVersionTrailer_) write(std::string(kVersionTrailer) + kLineEnd);
  flushBuffer();
  if (!file_->close()) {
    dropFile(Error::WriteFailed);
    return;
  }
  held_[fileName_] = {lines_, bytes_, firmware_};
  if (mayBeChosenAgain_) {
    waiting_[fileName_] = std::move(file_);
    return;
  }
  commit(std::move(file_), fileName_);
}

void PatchFileWriter::finish() {
  if (isOpen()) closeFile();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [name, file] : waiting) commit(std::move(file), name);
}

void PatchFileWriter::commit(std::unique_ptr<platform::OutputFile> file,
                             const platform::NativeString& name) {
  // The name is looked at again just before the file takes it.
  if (namesInputFile(name)) {
    file->discard();
    fail(Error::WouldOverwrite, name);
  } else if (!file->commit()) {
    file->discard();
    fail(Error::WriteFailed, name);
  } else {
    const Held& done = held_[name];
    written_.push_back({name, done.firmware, done.lines, done.bytes});
  }
}

void PatchFileWriter::dropFile(Error error) {
  const platform::SystemError reason = file_->writeError();
  file_->discard();
  file_.reset();
  fail(error, fileName_, reason);
}

void PatchFileWriter::write(std::string_view text) {
  lines_ += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (kBufferSize - buffered_ < text.size()) flushBuffer();
  if (text.size() > kBufferSize) {
    bytes_ += text.size();
    if (!file_->write(text.data(), text.size())) fail(Error::WriteFailed, fileName_, file_->writeError());
    return;
  }
  std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
  buffered_ += text.size();
}

void PatchFileWriter::flushBuffer() {
  bytes_ += buffered_;
  if (buffered_ != 0 && !file_->write(buffer_.get(), buffered_)) fail(Error::WriteFailed, fileName_, file_->writeError());
  buffered_ = 0;
}

void PatchFileWriter::fail(Error error, const platform::NativeString& name, const platform::SystemError& reason) {
  if (error_ != Error::None) return;
  error_ = error;
  errorFileName_ = name;
  errorReason_ = reason;
}

}  // namespace brenvik
