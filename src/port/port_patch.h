// Porting a patch file to another build of the firmware: each record's
// place in the new firmware found from its bytes and the bytes around it,
// the references in its new bytes moved with the code, and the patch's
// bodies (records over free space) placed in the new firmware's free
// space. A record is ported only where its place is certain; otherwise it
// is refused, with the reason, and the patch is not ported at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "firmware/phone_memory.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

// Why a record was not ported.
enum class PortRefusal : std::uint8_t {
  None,
  NotFound,        // no place in the new firmware holds its bytes with enough of the code around them
  Ambiguous,       // several places do, alike (`candidates`)
  OldBytesDiffer,  // the code around it was found (`candidates`), but its old bytes are not there
  Reference,       // its new bytes refer to `reference`, whose new place is not certain
  NoFreeSpace,     // a body: no free run of the new firmware takes it
  Unreadable,      // its old bytes are not all in the old firmware
};

// The most candidates a refusal lists.
inline constexpr std::size_t kMaxPortCandidates = 3;

struct PortedRecord {
  std::size_t write = 0;       // its index in VkpFile::writes
  std::uint32_t from = 0;      // its address in the old firmware
  std::optional<std::uint32_t> to;  // in the new firmware; none when refused
  bool body = false;           // its old bytes are all FF: placed in free space
  // Ported: the bytes the new firmware holds at `to` (its old bytes there)
  // and its new bytes with their references encoded for the new places.
  std::vector<std::uint8_t> oldBytes, newBytes;
  PortRefusal refusal = PortRefusal::None;
  std::uint32_t reference = 0;          // Reference: the old address referred to
  std::vector<std::uint32_t> candidates;  // Ambiguous, OldBytesDiffer: places found, at most kMaxPortCandidates
  bool ported() const { return to.has_value(); }
};

struct PortedPatch {
  std::vector<PortedRecord> records;  // one per write, in file order
  bool complete() const {
    for (const PortedRecord& record : records) {
      if (!record.ported()) return false;
    }
    return true;
  }
};

// Ports `patch` (which fits `oldMemory`: its records' old bytes are laid
// over it before anything is read, so a dump that holds the patch serves
// too) to `newMemory`. `claims` are the addresses the new firmware's
// other patches write ([first, end), sorted by first): no body is placed
// there. The new firmware is indexed once; each record then costs time in
// the size of its neighbourhood.
PortedPatch portPatch(const VkpFile& patch, PhoneMemory& oldMemory, PhoneMemory& newMemory,
                      const std::vector<AddressSpan>& claims);

}  // namespace brenvik
