// Patch file naming, lifecycle and line text.
#include "patch/patch_file_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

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
  // Only reached with a file open when the walk was cut short: the file is
  // closed without the version trailer, so it does not look complete.
  if (isOpen()) file_.close();
}

void PatchFileWriter::openFor(const FirmwareBlock& block) {
  // A numbered name uses up its number even when the file cannot be created.
  if (block.cxcKind == CxcKind::None && firmwareCount_ != 1) ++fileCounter_;
  fileName_ = platform::joinPath(options_.outputDirectory,
                                 patchFileName(block.cxcKind, firmwareCount_, fileCounter_));

  if (const auto identity = platform::fileIdentity(fileName_)) {
    if (std::find(inputFiles_.begin(), inputFiles_.end(), *identity) != inputFiles_.end()) {
      fail(Error::WouldOverwrite);
      return;
    }
  }

  const bool continuing = namesWritten_.count(fileName_) != 0;
  const auto mode = continuing ? platform::OutputFile::Mode::Append
                               : platform::OutputFile::Mode::Replace;
  if (!file_.open(fileName_, mode)) return;
  namesWritten_.insert(fileName_);
  static_assert(kLongestLine == 10 + 32 + 1 + 32 + 2);
  if (!buffer_) {
    buffer_.reset(new char[kBufferSize]);  // left uninitialised: filled before it is read
    platform::prepareForFill(buffer_.get(), kBufferSize);
  }
  buffered_ = 0;
  if (!continuing) {
    if (block.cxcKind != CxcKind::None) {
      write(";pAtChFiLe=" + std::string(cxcNames(block.cxcKind).phonePath) + kLineEnd);
    }
    if (!options_.header.empty()) write(options_.header);
  }
}

void PatchFileWriter::closeFile() {
  if (addVersionTrailer_) write(std::string(kVersionTrailer) + kLineEnd);
  flushBuffer();
  if (!file_.close()) fail(Error::WriteFailed);
}

void PatchFileWriter::write(std::string_view text) {
  if (kBufferSize - buffered_ < text.size()) flushBuffer();
  if (text.size() > kBufferSize) {
    if (!file_.write(text.data(), text.size())) fail(Error::WriteFailed);
    return;
  }
  std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
  buffered_ += text.size();
}

void PatchFileWriter::flushBuffer() {
  if (buffered_ != 0 && !file_.write(buffer_.get(), buffered_)) fail(Error::WriteFailed);
  buffered_ = 0;
}

void PatchFileWriter::fail(Error error) {
  if (error_ != Error::None) return;
  error_ = error;
  errorFileName_ = fileName_;
}

}  // namespace brenvik
