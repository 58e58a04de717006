// Which firmware block claims a phone address.
#pragma once

#include <cstdint>

#include "firmware/firmware_block.h"

namespace brenvik {

// The rule, scanning the table in ascending baseAddress order (all sums wrap
// modulo 2^32, all comparisons unsigned):
//   1. the first block whose end (baseAddress + size) is above A is the
//      candidate;
//   2. only when there is none, the last block with baseAddress <= A and
//      A < baseAddress + size + kRoutingMargin is the candidate;
//   3. the candidate claims A when its baseAddress is at or below A.
// Returns the claiming block, or nullptr when no block claims A.
inline constexpr std::uint32_t kRoutingMargin = 0x2000000;

// The rule as written: two linear scans per address.
const FirmwareBlock* resolveAddressLinear(const FirmwareBlockTable& table, std::uint32_t address);

// Resolves addresses for one walk over an unchanging table.
class AddressResolver {
 public:
  explicit AddressResolver(const FirmwareBlockTable& table) : table_(table) {}
  const FirmwareBlock* resolve(std::uint32_t address) const {
    return resolveAddressLinear(table_, address);
  }

 private:
  const FirmwareBlockTable& table_;
};

}  // namespace brenvik
