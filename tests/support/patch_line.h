// A patch line assembled one byte pair at a time, as a walk taken literally
// builds it.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// 1 to 16 byte pairs at consecutive addresses (wrapping past 0xFFFFFFFF).
struct PatchLine {
  std::uint32_t address = 0;  // of the first byte
  std::vector<std::uint8_t> oldBytes;
  std::vector<std::uint8_t> newBytes;
  bool empty() const { return oldBytes.empty(); }
  std::size_t size() const { return oldBytes.size(); }
};

// Starts a line at `address`, without byte pairs.
inline void startPatchLine(PatchLine& line, std::uint32_t address) {
  line.address = address;
  line.oldBytes.clear();
  line.newBytes.clear();
}

inline void appendBytePair(PatchLine& line, std::uint8_t oldByte, std::uint8_t newByte) {
  line.oldBytes.push_back(oldByte);
  line.newBytes.push_back(newByte);
}

}  // namespace testing_support
