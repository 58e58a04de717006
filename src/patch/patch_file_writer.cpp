// Patch file naming, lifecycle and line text.
#include "patch/patch_file_writer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace brenvik {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kFlushThreshold = 1 << 20;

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

void startPatchLine(PatchLine& line, std::uint32_t address) {
  std::array<char, 8> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = kHexDigits[address & 0xF];
    address >>= 4;
  } while (address != 0);
  line.prefix.clear();
  while (count > 0) line.prefix.push_back(digits[--count]);
  line.prefix += ": ";
  line.oldHex.clear();
  line.newHex.clear();
}

void appendBytePair(PatchLine& line, std::uint8_t oldByte, std::uint8_t newByte) {
  line.oldHex.push_back(kHexDigits[oldByte >> 4]);
  line.oldHex.push_back(kHexDigits[oldByte & 0xF]);
  line.newHex.push_back(kHexDigits[newByte >> 4]);
  line.newHex.push_back(kHexDigits[newByte & 0xF]);
}

std::string formatPatchLine(const PatchLine& line) {
  std::string text;
  text.reserve(line.prefix.size() + line.oldHex.size() + 1 + line.newHex.size());
  text += line.prefix;
  text += line.oldHex;
  text += ' ';
  text += line.newHex;
  return text;
}

platform::NativeString patchFileName(CxcKind kind, std::int32_t firmwareCount,
                                     std::int32_t fileCounter) {
  if (firmwareCount == 1) return platform::fromAscii("out.vkp");
  if (kind == CxcKind::None) {
    return platform::fromAscii("out" + std::to_string(fileCounter) + ".vkp");
  }
  return platform::fromAscii("out." + std::string(cxcNames(kind).fileWord) + ".vkp");
}

PatchFileWriter::PatchFileWriter(std::int32_t firmwareCount, bool addVersionTrailer,
                                 std::vector<platform::FileIdentity> inputFiles)
    : firmwareCount_(firmwareCount),
      addVersionTrailer_(addVersionTrailer),
      inputFiles_(std::move(inputFiles)) {}

PatchFileWriter::~PatchFileWriter() {
  if (isOpen()) closeFile();
}

void PatchFileWriter::openFor(const FirmwareBlock& block) {
  // A numbered name uses up its number even when the file cannot be created.
  if (block.cxcKind == CxcKind::None && firmwareCount_ != 1) ++fileCounter_;
  fileName_ = patchFileName(block.cxcKind, firmwareCount_, fileCounter_);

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
  buffer_.clear();
  if (!continuing && block.cxcKind != CxcKind::None) {
    write(";pAtChFiLe=" + std::string(cxcNames(block.cxcKind).phonePath) + kLineEnd);
  }
}

void PatchFileWriter::writeLine(const PatchLine& line) {
  buffer_ += line.prefix;
  buffer_ += line.oldHex;
  buffer_ += ' ';
  buffer_ += line.newHex;
  buffer_ += kLineEnd;
  if (buffer_.size() >= kFlushThreshold) flushBuffer();
}

void PatchFileWriter::closeFile() {
  if (addVersionTrailer_) write(std::string(kVersionTrailer) + kLineEnd);
  flushBuffer();
  if (!file_.close()) fail(Error::WriteFailed);
}

void PatchFileWriter::write(const std::string& text) {
  buffer_ += text;
  if (buffer_.size() >= kFlushThreshold) flushBuffer();
}

void PatchFileWriter::flushBuffer() {
  if (!buffer_.empty() && !file_.write(buffer_.data(), buffer_.size())) fail(Error::WriteFailed);
  buffer_.clear();
}

void PatchFileWriter::fail(Error error) {
  if (error_ != Error::None) return;
  error_ = error;
  errorFileName_ = fileName_;
}

}  // namespace brenvik
