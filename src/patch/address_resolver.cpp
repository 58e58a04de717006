// Address resolution over the firmware block table.
#include "patch/address_resolver.h"

namespace brenvik {

// Takes the first block that ends above the address or, failing that, the last one whose margin
// still reaches it.
const FirmwareBlock* resolveAddressLinear(const FirmwareBlockTable& table, std::uint32_t address) {
  const FirmwareBlock* candidate = nullptr;
  for (const auto& [base, block] : table.blocks) {
    const std::uint32_t end = base + block.size;
    if (end > address) {
      candidate = &block;
      break;
    }
  }
  if (candidate == nullptr) {
    for (const auto& [base, block] : table.blocks) {
      const std::uint32_t routingEnd = base + block.size + kRoutingMargin;
      if (base <= address && address < routingEnd) candidate = &block;
    }
  }
  // A first-pass candidate that starts above the address gives nullptr without a try at the
  // margin, so the gap before a later block stays unclaimed.
  if (candidate != nullptr && candidate->baseAddress <= address) return candidate;
  return nullptr;
}

}  // namespace brenvik
