// Porting a patch file: the new firmware indexed once by anchors (hashes
// of normalised windows of code), each cluster of records found by the
// anchors of its old neighbourhood, every candidate place weighed by how
// much of that neighbourhood stands around it, and only a place that
// stands out alone taken.
#include "port/port_patch.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "port/arm_refs.h"

namespace brenvik {
namespace {

using port::Branch;

// The old neighbourhood searched on each side of a cluster.
constexpr std::uint32_t kNeighbourhood = 384;
// The neighbourhood searched when the near one tells nothing certain.
constexpr std::uint32_t kWideNeighbourhood = 2048;
// An anchor: kAnchorBytes of normalised bytes at an even address, kept
// where its hash has its low kAnchorSampleBits clear (the same windows are
// kept in both builds, as their bytes alone decide).
constexpr std::size_t kAnchorBytes = 16;
constexpr unsigned kAnchorSampleBits = 2;
// An anchor found at more places than this tells nothing.
constexpr std::size_t kMaxAnchorHits = 24;
// Candidate displacements weighed, the most voted first.
constexpr std::size_t kMaxCandidates = 32;

// The displacements with the most votes (`weight` of each one's votes),
// most first and the smaller of equals first, at most kMaxCandidates:
// (votes, displacement) pairs.
template <typename Votes, typename Weight>
std::vector<std::pair<std::uint32_t, std::int64_t>> mostVoted(const Votes& votes, Weight weight) {
  std::vector<std::pair<std::uint32_t, std::int64_t>> ranked;
  for (const auto& vote : votes) ranked.push_back({weight(vote.second), vote.first});
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (ranked.size() > kMaxCandidates) ranked.resize(kMaxCandidates);
  return ranked;
}

// A place is certain when this many bytes around the cluster stand there
// as in the old firmware, at least kMinSide of them on each side, and no
// other place has half as many (and kMinRival or more).
constexpr std::uint32_t kMinSupport = 64;
constexpr std::uint32_t kMinSide = 8;
constexpr std::uint32_t kMinRival = 24;
// In the wider neighbourhood, bytes in the normal form on each side.
constexpr std::uint32_t kMinWideSide = 32;
// The longest repetition looked for in the code around a record.
constexpr std::int64_t kMaxPeriod = 128;
// Free space smaller than this is taken for padding or data, never for a body.
constexpr std::uint64_t kMinFreeRun = 256;
// Records over FF bytes this close to one another are one body.
constexpr std::uint32_t kBodyGap = 64;

std::uint32_t anchorHash(const std::uint8_t* p) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 4; ++i) {
    h ^= port::loadU32(p + 4 * i);
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return static_cast<std::uint32_t>(h >> 32);
}
bool uniform(const std::uint8_t* p) {
  const std::uint32_t w = port::loadU32(p);
  return port::loadU32(p + 4) == w && port::loadU32(p + 8) == w && port::loadU32(p + 12) == w;
}
bool sampled(std::uint32_t hash) { return (hash & ((1u << kAnchorSampleBits) - 1)) == 0; }

// Held bytes in a row, raw and normalised.
struct Region {
  std::uint32_t base = 0;
  std::vector<std::uint8_t> raw, norm;
  std::uint64_t end() const { return std::uint64_t{base} + raw.size(); }
};

// The new firmware, read and indexed once.
struct NewImage {
  std::vector<Region> regions;
  std::uint64_t rangeFirst = 0, rangeEnd = 0;
  std::vector<std::uint64_t> index;  // hash << 32 | address, sorted

  // The region that holds all of [first, first + count), if one does.
  const Region* holding(std::int64_t first, std::uint64_t count) const {
    if (first < 0) return nullptr;
    const auto after = std::upper_bound(regions.begin(), regions.end(), static_cast<std::uint64_t>(first),
                                        [](std::uint64_t a, const Region& r) { return a < r.base; });
    if (after == regions.begin()) return nullptr;
    const Region& region = *std::prev(after);
    return static_cast<std::uint64_t>(first) + count <= region.end() ? &region : nullptr;
  }
};

// Reads every held byte of `memory` into regions.
std::vector<Region> readRegions(PhoneMemory& memory) {
  std::vector<Region> regions;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::uint8_t> bytes(kChunk);
  std::vector<SourceIndex> held(kChunk);
  for (const FirmwareStretch& stretch : memory.stretches()) {
    bool open = false;
    for (std::uint64_t at = stretch.first; at < stretch.end;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, stretch.end - at));
      memory.read(static_cast<std::uint32_t>(at), count, bytes.data(), held.data());
      for (std::size_t i = 0; i < count;) {
        if (held[i] == kNoSource) {
          open = false;
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < count && held[j] != kNoSource) ++j;
        if (!open || regions.back().end() != at + i) {
          regions.push_back({static_cast<std::uint32_t>(at + i), {}, {}});
          regions.back().raw.reserve(static_cast<std::size_t>(stretch.end - (at + i)));
          open = true;
        }
        regions.back().raw.insert(regions.back().raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
      }
      at += count;
    }
  }
  return regions;
}

NewImage indexNewFirmware(PhoneMemory& memory) {
  NewImage image;
  image.regions = readRegions(memory);
  if (image.regions.empty()) return image;
  image.rangeFirst = image.regions.front().base;
  image.rangeEnd = image.regions.back().end();
  for (Region& region : image.regions) {
    region.norm = region.raw;
    port::normaliseCopy(region.raw.data(), region.raw.size(), region.base, region.norm.data(), image.rangeFirst,
                        image.rangeEnd);
    const std::size_t size = region.norm.size();
    for (std::size_t i = region.base & 1; i + kAnchorBytes <= size; i += 2) {
      const std::uint8_t* p = region.norm.data() + i;
      if (uniform(p)) {
        // A run of one word (erased flash, a table of zeros): every window
        // whose 16 bytes lie in it is uniform too.
        const std::uint32_t w = port::loadU32(p);
        std::size_t k = i + kAnchorBytes;
        while (k + 4 <= size && port::loadU32(region.norm.data() + k) == w) k += 4;
        // Windows from i up to k - kAnchorBytes lie in the run: the next
        // one looked at is the first that may not.
        i = k - kAnchorBytes;
        continue;
      }
      const std::uint32_t hash = anchorHash(p);
      if (sampled(hash)) image.index.push_back(std::uint64_t{hash} << 32 | (region.base + i));
    }
  }
  std::sort(image.index.begin(), image.index.end());
  return image;
}

// The old firmware as the patch found it: its records' known old bytes
// laid over the firmware's bytes. Read a page at a time as it is asked
// for (a record's neighbourhood, the targets of its references), each
// page once: never the whole image.
class OldView {
 public:
  // Over the blocks of `memory`, with a phone memory of its own: the
  // records' old bytes are written into it, never into the run's.
  OldView(const PhoneMemory& memory, const VkpFile& patch) : memory_(memory.blocks()) {
    // Laid in file order, a later record's over an earlier's; a placeholder
    // lays nothing, so a run of given bytes is written at a time.
    for (const VkpWrite& write : patch.writes) {
      if (write.old == VkpOld::None) continue;
      const std::span<const std::uint8_t> old = patch.oldBytes(write);
      for (std::uint32_t k = 0; k < old.size();) {
        std::uint32_t end = k;
        while (end < old.size() && (write.old == VkpOld::AssumedFf || patch.oldByteKnown(write.oldBegin + end))) ++end;
        memory_.write(write.address + k, old.subspan(k, end - k));  // wraps as addresses do
        k = end == k ? k + 1 : end;
      }
    }
    // The first and the last byte held.
    const std::vector<FirmwareStretch> stretches = memory_.stretches();
    for (const FirmwareStretch& stretch : stretches) {
      std::uint64_t a = stretch.first;
      while (a < stretch.end && !held(a)) a = pageHeldNowhere(a) ? std::min<std::uint64_t>(stretch.end, a - a % kPage + kPage) : a + 1;
      if (a < stretch.end) {
        rangeFirst_ = a;
        break;
      }
    }
    for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch) {
      std::uint64_t a = stretch->end;
      while (a > stretch->first && !held(a - 1)) {
        a = pageHeldNowhere(a - 1) ? std::max<std::uint64_t>(stretch->first, (a - 1) - (a - 1) % kPage) : a - 1;
      }
      if (a > stretch->first) {
        rangeEnd_ = a;
        break;
      }
    }
  }
  std::uint64_t rangeFirst() const { return rangeFirst_; }
  std::uint64_t rangeEnd() const { return rangeEnd_; }

  // Bytes [first, first + count) with whether each is held.
  void read(std::uint32_t first, std::size_t count, std::vector<std::uint8_t>& bytes, std::vector<bool>& held) {
    bytes.assign(count, 0);
    held.assign(count, false);
    for (std::size_t i = 0; i < count;) {
      const std::uint64_t at = std::uint64_t{first} + i;
      if (at >= (std::uint64_t{1} << 32)) break;
      const Page& page = pageOf(static_cast<std::uint32_t>(at));
      const std::size_t offset = static_cast<std::size_t>(at % kPage);
      const std::size_t n = std::min(count - i, kPage - offset);
      for (std::size_t k = 0; k < n; ++k) {
        bytes[i + k] = page.bytes[offset + k];
        held[i + k] = page.held[offset + k];
      }
      i += n;
    }
  }
  // Whether [first, end) lies in a run of held FF bytes at least
  // kMinFreeRun long.
  bool freeAround(std::uint32_t first, std::uint64_t end) {
    if (end > (std::uint64_t{1} << 32)) return false;
    const auto ff = [&](std::uint64_t a) { return held(a) && byte(a) == 0xFF; };
    for (std::uint64_t a = first; a < end; ++a) {
      if (!ff(a)) return false;
    }
    std::uint64_t lo = first, hi = end;
    while (lo > 0 && ff(lo - 1) && hi - lo < kMinFreeRun) --lo;
    while (hi < (std::uint64_t{1} << 32) && ff(hi) && hi - lo < kMinFreeRun) ++hi;
    return hi - lo >= kMinFreeRun;
  }
  // Whether the old firmware holds bytes at `address` that are not free space.
  bool holdsCode(std::uint32_t address) {
    for (std::uint64_t a = address; a < std::uint64_t{address} + 4 && a < (std::uint64_t{1} << 32) && held(a); ++a) {
      if (byte(a) != 0xFF) return true;
    }
    return false;
  }

 private:
  static constexpr std::size_t kPage = 4096;
  struct Page {
    std::vector<std::uint8_t> bytes;
    std::vector<bool> held;
  };
  const Page& pageOf(std::uint32_t address) {
    const std::uint32_t first = address & ~static_cast<std::uint32_t>(kPage - 1);
    const auto known = pages_.find(first);
    if (known != pages_.end()) return known->second;
    Page page;
    page.bytes.resize(kPage);
    std::vector<SourceIndex> sources(kPage);
    memory_.read(first, kPage, page.bytes.data(), sources.data());
    page.held.resize(kPage);
    for (std::size_t i = 0; i < kPage; ++i) page.held[i] = sources[i] != kNoSource;
    return pages_.emplace(first, std::move(page)).first->second;
  }
  bool held(std::uint64_t a) { return pageOf(static_cast<std::uint32_t>(a)).held[a % kPage]; }
  std::uint8_t byte(std::uint64_t a) { return pageOf(static_cast<std::uint32_t>(a)).bytes[a % kPage]; }
  bool pageHeldNowhere(std::uint64_t a) {
    const Page& page = pageOf(static_cast<std::uint32_t>(a));
    return std::none_of(page.held.begin(), page.held.end(), [](bool h) { return h; });
  }

  PhoneMemory memory_;
  std::unordered_map<std::uint32_t, Page> pages_;
  std::uint64_t rangeFirst_ = 0, rangeEnd_ = 0;
};

// Where a stretch of old addresses stands in the new firmware.
struct Found {
  enum class Kind : std::uint8_t { Certain, NotFound, Ambiguous, OldDiffer, Unreadable };
  Kind kind = Kind::NotFound;
  std::int64_t shift = 0;  // Certain: new address minus old
  std::vector<std::uint32_t> candidates;
};

// How far, from the stretch [first, end) on (step -1: down from first,
// +1: up from end, within [lo, hi)), units of 4 bytes stand as `same`
// says, a few that differ let through (a literal that changed): the bytes
// that stand.
template <class Same>
std::uint32_t standingRun(std::uint64_t first, std::uint64_t end, std::uint64_t lo, std::uint64_t hi, std::int64_t step,
                          const Same& same) {
  std::uint32_t matched = 0;
  std::uint32_t pendingMatched = 0;
  int recentMisses = 0;
  std::vector<bool> recent;
  for (std::uint64_t at = step < 0 ? first : end;;) {
    std::uint64_t unitFirst;
    if (step < 0) {
      if (at < lo + 4) break;
      unitFirst = at - 4;
    } else {
      if (at + 4 > hi) break;
      unitFirst = at;
    }
    const bool alike = same(unitFirst);
    recent.push_back(!alike);
    if (!alike) ++recentMisses;
    if (recent.size() > 8) {
      if (recent[recent.size() - 9]) --recentMisses;
    }
    if (recentMisses > 2) break;
    if (alike) {
      pendingMatched += 4;
      // Units past a miss count once the run goes on after it.
      if (recentMisses == 0 || pendingMatched >= 8) {
        matched += pendingMatched;
        pendingMatched = 0;
      }
    }
    at = step < 0 ? unitFirst : unitFirst + 4;
  }
  return matched;
}

class Porter {
 public:
  Porter(const VkpFile& patch, PhoneMemory& oldMemory, PhoneMemory& newMemory)
      : old_(oldMemory, patch), image_(indexNewFirmware(newMemory)) {}

  const NewImage& image() const { return image_; }
  OldView& old() { return old_; }

  // Finds where [first, first + count) of the old firmware stands in the
  // new. At depth 0 a record's old bytes may differ from the new
  // firmware's in references that move consistently (found at depth 1).
  Found locate(std::uint32_t first, std::uint32_t count, int depth) {
    Found found;
    const std::uint64_t end = std::uint64_t{first} + count;
    const std::uint64_t lo = first >= kNeighbourhood + 4 ? first - kNeighbourhood - 4 : 0;
    const std::uint64_t hi = std::min<std::uint64_t>(end + kNeighbourhood + 4, std::uint64_t{1} << 32);
    std::vector<std::uint8_t> raw;
    std::vector<bool> held;
    old_.read(static_cast<std::uint32_t>(lo), static_cast<std::size_t>(hi - lo), raw, held);
    for (std::uint64_t a = first; a < end; ++a) {
      if (!held[static_cast<std::size_t>(a - lo)]) {
        found.kind = Found::Kind::Unreadable;
        return found;
      }
    }
    // The held bytes in a row around the cluster.
    std::uint64_t wlo = first, whi = end;
    while (wlo > lo && held[static_cast<std::size_t>(wlo - 1 - lo)]) --wlo;
    while (whi < hi && held[static_cast<std::size_t>(whi - lo)]) ++whi;
    std::vector<std::uint8_t> norm(raw.size());
    port::normalise(raw.data() + (wlo - lo), static_cast<std::size_t>(whi - wlo), static_cast<std::uint32_t>(wlo), norm.data() + (wlo - lo),
                    old_.rangeFirst(), old_.rangeEnd());
    // Past the margin, which the normal form cannot see whole.
    const std::uint64_t slo = std::max<std::uint64_t>(wlo == lo ? wlo + 4 : wlo, first >= kNeighbourhood ? first - kNeighbourhood : 0);
    const std::uint64_t shi = std::min<std::uint64_t>(whi == hi ? whi - 4 : whi, end + kNeighbourhood);
    const auto o = [&](std::uint64_t a) { return norm[static_cast<std::size_t>(a - lo)]; };

    // Votes for displacements, from the anchors of the neighbourhood.
    std::unordered_map<std::int64_t, std::uint32_t> votes;
    for (std::uint64_t q = slo + (slo & 1); q + kAnchorBytes <= shi; q += 2) {
      const std::uint8_t* p = norm.data() + (q - lo);
      if (uniform(p)) continue;
      const std::uint32_t hash = anchorHash(p);
      if (!sampled(hash)) continue;
      const auto from = std::lower_bound(image_.index.begin(), image_.index.end(), std::uint64_t{hash} << 32);
      const auto to = std::upper_bound(image_.index.begin(), image_.index.end(), (std::uint64_t{hash} << 32) | 0xFFFFFFFFu);
      if (from == to || static_cast<std::size_t>(to - from) > kMaxAnchorHits) continue;
      for (auto it = from; it != to; ++it) {
        const std::int64_t shift = static_cast<std::int64_t>(*it & 0xFFFFFFFFu) - static_cast<std::int64_t>(q);
        ++votes[shift];
      }
    }
    const auto ranked = mostVoted(votes, [](std::uint32_t n) { return n; });

    struct Weighed {
      std::int64_t shift;
      std::uint32_t left, right;
      bool recordMatches;
      std::uint32_t support() const { return left + right; }
    };
    std::vector<Weighed> weighed;
    for (const auto& vote : ranked) {
      const std::int64_t shift = vote.second;  // a variable, not a binding: the lambdas below take it
      const std::int64_t place = static_cast<std::int64_t>(first) + shift;
      const Region* region = image_.holding(place, end - first);
      if (region == nullptr) continue;
      const auto n = [&](std::uint64_t oldAddress) -> int {
        const std::int64_t a = static_cast<std::int64_t>(oldAddress) + shift;
        if (a < region->base || static_cast<std::uint64_t>(a) >= region->end()) return -1;
        return region->norm[static_cast<std::size_t>(a - region->base)];
      };
      bool recordMatches = true;
      for (std::uint64_t a = first; a < end && recordMatches; ++a) recordMatches = n(a) == o(a);
      // How far the neighbourhood stands around it, unit by unit, a few
      // units that differ let through (a literal that changed).
      const auto extend = [&](std::int64_t step) {
        return standingRun(first, end, slo, shi, step, [&](std::uint64_t unitFirst) {
          bool same = true;
          for (std::uint64_t b = unitFirst; b < unitFirst + 4 && same; ++b) same = n(b) == o(b);
          return same;
        });
      };
      weighed.push_back({shift, extend(-1), extend(1), recordMatches});
    }
    const auto bySupport = [](const Weighed& a, const Weighed& b) {
      return a.support() != b.support() ? a.support() > b.support() : a.shift < b.shift;
    };
    std::sort(weighed.begin(), weighed.end(), bySupport);
    const auto placeOf = [&](const Weighed& w) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(first) + w.shift); };
    const auto strong = [](const Weighed& w) {
      return w.support() >= kMinSupport && w.left >= kMinSide && w.right >= kMinSide;
    };
    const Weighed* best = nullptr;
    for (const Weighed& w : weighed) {
      if (w.recordMatches) {
        best = &w;
        break;
      }
    }
    // The neighbourhood stands best somewhere its old bytes do not.
    if (!weighed.empty() && !weighed.front().recordMatches && strong(weighed.front()) &&
        (best == nullptr || best->support() * 2 <= weighed.front().support())) {
      found.kind = Found::Kind::OldDiffer;
      found.candidates.push_back(placeOf(weighed.front()));
      return found;
    }
    if (best == nullptr || !strong(*best)) return locateWide(first, end, depth);
    for (const Weighed& w : weighed) {
      if (&w == best || !w.recordMatches) continue;
      if (w.support() >= kMinRival && w.support() * 2 >= best->support()) {
        if (found.candidates.size() < kMaxPortCandidates) {
          if (found.candidates.empty()) found.candidates.push_back(placeOf(*best));
          found.candidates.push_back(placeOf(w));
        }
        found.kind = Found::Kind::Ambiguous;
      }
    }
    if (found.kind == Found::Kind::Ambiguous) return found;
    // Code that repeats itself (a row of small functions alike but for an
    // offset) stands as well one repetition further on: a side that stands
    // at the old code shifted by a few bytes cannot vouch for the place
    // alone, and the wider search must agree.
    const auto repeats = [&](std::uint32_t side, std::int64_t step) {
      for (std::int64_t d = -kMaxPeriod; d <= kMaxPeriod; d += 2) {
        if (d == 0) continue;
        const std::uint32_t self = standingRun(first, end, slo, shi, step, [&](std::uint64_t unitFirst) {
          const std::int64_t other = static_cast<std::int64_t>(unitFirst) + d;
          if (other < static_cast<std::int64_t>(slo) || static_cast<std::uint64_t>(other) + 4 > shi) return false;
          bool same = true;
          for (std::uint64_t b = 0; b < 4 && same; ++b) same = o(unitFirst + b) == o(static_cast<std::uint64_t>(other) + b);
          return same;
        });
        if (self >= kMinRival && self * 4 >= side * 3) return true;
      }
      return false;
    };
    if (repeats(best->left, -1) || repeats(best->right, 1)) {
      const Found wide = locateWide(first, end, depth);
      if (wide.kind == Found::Kind::Certain && wide.shift == best->shift) return wide;
      found.kind = Found::Kind::Ambiguous;
      found.candidates = {placeOf(*best)};
      if (wide.kind == Found::Kind::Certain) found.candidates.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(first) + wide.shift));
      return found;
    }
    return confirm(first, end, lo, raw, best->shift, depth);
  }
  // Where [first, end) stands when its near neighbourhood does not tell
  // (every load and store around it changed its offset, as when a
  // structure gained a field): the anchors of a wider neighbourhood vote,
  // and a displacement is taken only where anchors on both sides vote for
  // it, the code between them and the stretch stands there instruction for
  // instruction (in the looser form, offsets of loads and stores masked),
  // enough of it in the normal form on each side, and no other
  // displacement comes near. The stretch's own bytes are checked as they
  // are, as ever.
  Found locateWide(std::uint32_t first, std::uint64_t end, int depth) {
    Found found;
    const std::uint64_t lo = first >= kWideNeighbourhood + 4 ? first - kWideNeighbourhood - 4 : 0;
    const std::uint64_t hi = std::min<std::uint64_t>(end + kWideNeighbourhood + 4, std::uint64_t{1} << 32);
    std::vector<std::uint8_t> raw;
    std::vector<bool> held;
    old_.read(static_cast<std::uint32_t>(lo), static_cast<std::size_t>(hi - lo), raw, held);
    std::uint64_t wlo = first, whi = end;
    while (wlo > lo && held[static_cast<std::size_t>(wlo - 1 - lo)]) --wlo;
    while (whi < hi && held[static_cast<std::size_t>(whi - lo)]) ++whi;
    std::vector<std::uint8_t> norm(raw.size()), loose;
    port::normalise(raw.data() + (wlo - lo), static_cast<std::size_t>(whi - wlo), static_cast<std::uint32_t>(wlo),
                    norm.data() + (wlo - lo), old_.rangeFirst(), old_.rangeEnd());
    loose = norm;
    port::maskOffsets(raw.data() + (wlo - lo), static_cast<std::size_t>(whi - wlo), static_cast<std::uint32_t>(wlo),
                      loose.data() + (wlo - lo));
    const std::uint64_t slo = std::max<std::uint64_t>(wlo == lo ? wlo + 4 : wlo, first >= kWideNeighbourhood ? first - kWideNeighbourhood : 0);
    const std::uint64_t shi = std::min<std::uint64_t>(whi == hi ? whi - 4 : whi, end + kWideNeighbourhood);

    // Votes for displacements, by the side of the stretch the anchor stands on.
    std::unordered_map<std::int64_t, std::pair<std::uint32_t, std::uint32_t>> votes;
    for (std::uint64_t q = slo + (slo & 1); q + kAnchorBytes <= shi; q += 2) {
      if (q + kAnchorBytes > first && q < end) continue;
      const std::uint8_t* p = norm.data() + (q - lo);
      if (uniform(p)) continue;
      const std::uint32_t hash = anchorHash(p);
      if (!sampled(hash)) continue;
      const auto from = std::lower_bound(image_.index.begin(), image_.index.end(), std::uint64_t{hash} << 32);
      const auto to = std::upper_bound(image_.index.begin(), image_.index.end(), (std::uint64_t{hash} << 32) | 0xFFFFFFFFu);
      if (from == to || static_cast<std::size_t>(to - from) > kMaxAnchorHits) continue;
      for (auto it = from; it != to; ++it) {
        const std::int64_t shift = static_cast<std::int64_t>(*it & 0xFFFFFFFFu) - static_cast<std::int64_t>(q);
        auto& [left, right] = votes[shift];
        ++(q < first ? left : right);
      }
    }
    const auto ranked = mostVoted(votes, [](const std::pair<std::uint32_t, std::uint32_t>& n) { return n.first + n.second; });

    struct Weighed {
      std::int64_t shift;
      std::uint32_t left, right;
      bool bothSides;
      std::uint32_t support() const { return left + right; }
    };
    std::vector<Weighed> weighed;
    std::vector<std::uint8_t> newNorm, newLoose;
    for (const auto& vote : ranked) {
      const std::int64_t shift = vote.second;
      const Region* region = image_.holding(static_cast<std::int64_t>(first) + shift, end - first);
      if (region == nullptr) continue;
      // The new bytes over the same stretch, in both forms, as far as the region holds them.
      const std::int64_t nlo = std::max<std::int64_t>(static_cast<std::int64_t>(wlo) + shift, region->base);
      const std::int64_t nhi = std::min<std::int64_t>(static_cast<std::int64_t>(whi) + shift, static_cast<std::int64_t>(region->end()));
      const std::size_t offset = static_cast<std::size_t>(nlo - region->base);
      const std::size_t size = static_cast<std::size_t>(nhi - nlo);
      newNorm.assign(region->norm.begin() + static_cast<std::ptrdiff_t>(offset),
                     region->norm.begin() + static_cast<std::ptrdiff_t>(offset + size));
      newLoose = newNorm;
      port::maskOffsets(region->raw.data() + offset, size, static_cast<std::uint32_t>(nlo), newLoose.data());
      const auto newByte = [&](const std::vector<std::uint8_t>& form, std::uint64_t oldAddress) -> int {
        const std::int64_t a = static_cast<std::int64_t>(oldAddress) + shift;
        if (a < nlo + 4 || a + 4 > nhi) return -1;  // the margin, which neither form sees whole
        return form[static_cast<std::size_t>(a - nlo)];
      };
      // How many bytes stand there in the normal form, as far as the code
      // stands there instruction for instruction, a few units that differ
      // let through.
      const auto extend = [&](std::int64_t step) {
        std::uint32_t matched = 0, pendingMatched = 0, pendingAlike = 0;
        int recentMisses = 0;
        std::vector<bool> recent;
        for (std::uint64_t at = step < 0 ? first : end;;) {
          std::uint64_t unitFirst;
          if (step < 0) {
            if (at < slo + 4) break;
            unitFirst = at - 4;
          } else {
            if (at + 4 > shi) break;
            unitFirst = at;
          }
          bool alike = true, same = true;
          for (std::uint64_t b = unitFirst; b < unitFirst + 4; ++b) {
            const std::size_t k = static_cast<std::size_t>(b - lo);
            alike = alike && newByte(newLoose, b) == loose[k];
            same = same && newByte(newNorm, b) == norm[k];
          }
          recent.push_back(!alike);
          if (!alike) ++recentMisses;
          if (recent.size() > 8 && recent[recent.size() - 9]) --recentMisses;
          if (recentMisses > 2) break;
          if (!alike) pendingAlike = 0;
          if (alike) {
            pendingAlike += 4;
            pendingMatched += same ? 4 : 0;
            // Units past a miss count once the run goes on after it.
            if (recentMisses == 0 || pendingAlike >= 8) {
              matched += pendingMatched;
              pendingMatched = 0;
            }
          }
          at = step < 0 ? unitFirst : unitFirst + 4;
        }
        return matched;
      };
      const auto& [left, right] = votes[shift];
      weighed.push_back({shift, extend(-1), extend(1), left > 0 && right > 0});
    }
    if (weighed.empty()) return found;
    std::sort(weighed.begin(), weighed.end(), [](const Weighed& a, const Weighed& b) {
      return a.support() != b.support() ? a.support() > b.support() : a.shift < b.shift;
    });
    const Weighed& best = weighed.front();
    if (!best.bothSides || best.left < kMinWideSide || best.right < kMinWideSide || best.support() < kMinSupport) return found;
    const auto placeOf = [&](const Weighed& w) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(first) + w.shift); };
    // Each side on its own must stand out at the same place: a function
    // copied in next to the stretch's own (the same code but for its
    // offsets) makes one side stand at two places.
    const auto rivals = [](std::uint32_t other, std::uint32_t mine) { return other >= kMinWideSide / 2 && other * 2 >= mine; };
    for (std::size_t k = 1; k < weighed.size(); ++k) {
      const Weighed& w = weighed[k];
      if (!rivals(w.support(), best.support()) && !rivals(w.left, best.left) && !rivals(w.right, best.right)) continue;
      if (found.candidates.empty()) found.candidates.push_back(placeOf(best));
      if (found.candidates.size() < kMaxPortCandidates) found.candidates.push_back(placeOf(w));
      found.kind = Found::Kind::Ambiguous;
    }
    if (found.kind == Found::Kind::Ambiguous) return found;
    return confirm(first, end, lo, raw, best.shift, depth);
  }

  // Takes the place `shift` away when the old bytes [first, end) (`raw`
  // from `lo` on) stand there: the same, or other only in references that
  // move consistently (at depth 0).
  Found confirm(std::uint32_t first, std::uint64_t end, std::uint64_t lo, const std::vector<std::uint8_t>& raw,
                std::int64_t shift, int depth) {
    Found found;
    const Region* region = image_.holding(static_cast<std::int64_t>(first) + shift, end - first);
    const std::uint64_t newFirst = static_cast<std::uint64_t>(static_cast<std::int64_t>(first) + shift);
    const auto newRaw = [&](std::uint64_t oldAddress) {
      return region->raw[static_cast<std::size_t>(oldAddress - first + newFirst - region->base)];
    };
    for (std::uint64_t a = first; a < end; ++a) {
      if (newRaw(a) == raw[static_cast<std::size_t>(a - lo)]) continue;
      if (depth > 0 || !differsByReference(a, first, end, lo, raw, *region, newFirst)) {
        found.kind = Found::Kind::OldDiffer;
        found.candidates = {static_cast<std::uint32_t>(newFirst)};
        return found;
      }
    }
    found.kind = Found::Kind::Certain;
    found.shift = shift;
    return found;
  }

  // The new address of old address `address` (code or data the new
  // firmware holds too), when it is certain.
  std::optional<std::uint32_t> translate(std::uint32_t address) {
    const auto known = translated_.find(address);
    if (known != translated_.end()) return known->second;
    std::optional<std::uint32_t> result;
    const Found found = locate(address, 1, 1);
    if (found.kind == Found::Kind::Certain) {
      result = static_cast<std::uint32_t>(static_cast<std::int64_t>(address) + found.shift);
    }
    translated_[address] = result;
    return result;
  }

 private:
  // Whether the byte at `a`, one of the old bytes [first, end) that the
  // new firmware holds otherwise, lies in a reference that both builds
  // hold at this place and that points to the same thing in each.
  bool differsByReference(std::uint64_t a, std::uint64_t first, std::uint64_t end, std::uint64_t lo,
                          const std::vector<std::uint8_t>& raw, const Region& region, std::uint64_t newFirst) {
    const auto oldAt = [&](std::uint64_t u) { return raw.data() + (u - lo); };
    const auto newAt = [&](std::uint64_t u) {
      return region.raw.data() + static_cast<std::size_t>(u - first + newFirst - region.base);
    };
    const auto inside = [&](std::uint64_t u) {
      return u >= first && u + 4 <= end && u - first + newFirst + 4 <= region.end();
    };
    for (std::uint64_t u = (a & ~std::uint64_t{1}) >= 2 ? (a & ~std::uint64_t{1}) - 2 : 0; u <= a; u += 2) {
      if (!inside(u)) continue;
      const std::uint32_t newAddress = static_cast<std::uint32_t>(u - first + newFirst);
      if (const auto before = port::decodeThumbCall(oldAt(u), static_cast<std::uint32_t>(u))) {
        const auto after = port::decodeThumbCall(newAt(u), newAddress);
        if (after && after->kind == before->kind && translate(before->target) == after->target) return true;
      }
      if ((u & 3) != 0) continue;
      if (const auto before = port::decodeArmCall(oldAt(u), static_cast<std::uint32_t>(u))) {
        const auto after = port::decodeArmCall(newAt(u), newAddress);
        if (after && after->kind == before->kind && translate(before->target) == after->target) return true;
      }
      const std::uint32_t oldWord = port::loadU32(oldAt(u));
      const std::uint32_t newWord = port::loadU32(newAt(u));
      if (oldWord >= old_.rangeFirst() && oldWord < old_.rangeEnd() && newWord >= image_.rangeFirst &&
          newWord < image_.rangeEnd && translate(oldWord) == newWord) {
        return true;
      }
    }
    return false;
  }

  OldView old_;
  NewImage image_;
  std::map<std::uint32_t, std::optional<std::uint32_t>> translated_;
};

// Records whose old bytes touch or overlap, moved together.
struct Cluster {
  std::uint32_t first = 0;
  std::uint64_t end = 0;
  bool body = false;
  std::vector<std::size_t> writes;
  std::optional<std::uint32_t> to;
  PortRefusal refusal = PortRefusal::None;
  std::vector<std::uint32_t> candidates;
};

bool allFf(const VkpFile& patch, const VkpWrite& write) {
  if (write.old == VkpOld::AssumedFf) return true;
  if (write.old == VkpOld::None) return false;
  for (std::uint32_t i = write.oldBegin; i < write.oldEnd; ++i) {
    if (patch.bytes[i] != 0xFF || !patch.oldByteKnown(i)) return false;
  }
  return true;
}

std::uint64_t spanEnd(const VkpFile& patch, const VkpWrite& write) {
  const std::size_t length = std::max(write.newEnd - write.newBegin, write.oldEnd - write.oldBegin);
  (void)patch;
  return std::uint64_t{write.address} + length;
}

// The references in `bytes` (new bytes meant for old address `from`)
// that a port must move: each one's place in the bytes, its length (4) and
// what it is.
struct Reference {
  std::size_t at = 0;
  enum class Kind : std::uint8_t { Call, Word } kind = Kind::Call;
  Branch branch;
  std::uint32_t target = 0;
};

}  // namespace

PortedPatch portPatch(const VkpFile& patch, PhoneMemory& oldMemory, PhoneMemory& newMemory,
                      const std::vector<AddressSpan>& claims) {
  PortedPatch result;
  result.records.resize(patch.writes.size());
  if (patch.writes.empty()) return result;
  Porter porter(patch, oldMemory, newMemory);
  OldView& old = porter.old();
  for (std::size_t w = 0; w < patch.writes.size(); ++w) {
    result.records[w].write = w;
    result.records[w].from = patch.writes[w].address;
    // A body lies in free space: FF bytes that go on well past it (an FF
    // word in code or data is no free space).
    result.records[w].body =
        allFf(patch, patch.writes[w]) && old.freeAround(patch.writes[w].address, spanEnd(patch, patch.writes[w]));
  }

  // The clusters, in address order.
  std::vector<std::size_t> order(patch.writes.size());
  for (std::size_t w = 0; w < order.size(); ++w) order[w] = w;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return patch.writes[a].address != patch.writes[b].address ? patch.writes[a].address < patch.writes[b].address
                                                              : a < b;
  });
  std::vector<Cluster> clusters;
  std::vector<std::size_t> clusterOf(patch.writes.size());
  for (const std::size_t w : order) {
    const VkpWrite& write = patch.writes[w];
    const bool body = result.records[w].body;
    const std::uint64_t end = spanEnd(patch, write);
    bool joins = false;
    if (!clusters.empty()) {
      Cluster& last = clusters.back();
      joins = write.address <= last.end;
      if (!joins && body && last.body && write.address - last.end <= kBodyGap) {
        // A gap of FF bytes between two parts of one body.
        std::vector<std::uint8_t> gap;
        std::vector<bool> held;
        old.read(static_cast<std::uint32_t>(last.end), static_cast<std::size_t>(write.address - last.end), gap, held);
        joins = std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0xFF; }) &&
                std::all_of(held.begin(), held.end(), [](bool h) { return h; });
      }
    }
    if (!joins) clusters.push_back({write.address, end, body, {}, std::nullopt, PortRefusal::None, {}});
    Cluster& cluster = clusters.back();
    cluster.end = std::max(cluster.end, end);
    cluster.body = cluster.body && body;
    cluster.writes.push_back(w);
    clusterOf[w] = clusters.size() - 1;
  }

  // Code and data: found by their neighbourhood.
  std::vector<AddressSpan> taken = claims;
  for (Cluster& cluster : clusters) {
    if (cluster.body) continue;
    if (cluster.end > (std::uint64_t{1} << 32)) {
      cluster.refusal = PortRefusal::Unreadable;
      continue;
    }
    const Found found = porter.locate(cluster.first, static_cast<std::uint32_t>(cluster.end - cluster.first), 0);
    switch (found.kind) {
      case Found::Kind::Certain:
        cluster.to = static_cast<std::uint32_t>(static_cast<std::int64_t>(cluster.first) + found.shift);
        taken.push_back({*cluster.to, *cluster.to + (cluster.end - cluster.first)});
        break;
      case Found::Kind::NotFound: cluster.refusal = PortRefusal::NotFound; break;
      case Found::Kind::Ambiguous: cluster.refusal = PortRefusal::Ambiguous; break;
      case Found::Kind::OldDiffer: cluster.refusal = PortRefusal::OldBytesDiffer; break;
      case Found::Kind::Unreadable: cluster.refusal = PortRefusal::Unreadable; break;
    }
    cluster.candidates = found.candidates;
  }

  // Bodies: into free space, with the alignment they had, the lowest first.
  std::uint64_t smallest = 0;
  for (const Cluster& cluster : clusters) {
    if (cluster.body && (smallest == 0 || cluster.end - cluster.first < smallest)) smallest = cluster.end - cluster.first;
  }
  if (smallest != 0) {
    std::vector<FreeRun> runs = newMemory.freeRuns(taken, {.alignment = 1, .minimumSize = std::max(smallest, kMinFreeRun)});
    for (Cluster& cluster : clusters) {
      if (!cluster.body) continue;
      const std::uint64_t size = cluster.end - cluster.first;
      std::uint32_t alignment = 1;
      while (alignment < 16 && (cluster.first & alignment) == 0) alignment <<= 1;
      cluster.refusal = PortRefusal::NoFreeSpace;
      for (FreeRun& run : runs) {
        const std::uint64_t end = std::uint64_t{run.first} + run.size;
        const std::uint64_t start = (std::uint64_t{run.first} + alignment - 1) & ~std::uint64_t{alignment - 1};
        if (start + size > end) continue;
        cluster.to = static_cast<std::uint32_t>(start);
        cluster.refusal = PortRefusal::None;
        const std::uint64_t next = std::min<std::uint64_t>(start + size, end);
        run.first = static_cast<std::uint32_t>(next);
        run.size = end - next;
        break;
      }
    }
  }

  // Where an old address goes: into a cluster moved, or found in the new firmware.
  const auto clusterHolding = [&](std::uint32_t address) -> const Cluster* {
    for (const Cluster& cluster : clusters) {
      if (address >= cluster.first && address < cluster.end) return &cluster;
    }
    return nullptr;
  };
  const auto isReference = [&](std::uint32_t target) {
    return clusterHolding(target) != nullptr || (target >= old.rangeFirst() && target < old.rangeEnd() && old.holdsCode(target & ~1u));
  };
  const auto newPlace = [&](std::uint32_t target) -> std::optional<std::uint32_t> {
    if (const Cluster* cluster = clusterHolding(target)) {
      if (!cluster->to) return std::nullopt;
      return *cluster->to + (target - cluster->first);
    }
    return porter.translate(target);
  };

  for (const Cluster& cluster : clusters) {
    // Which kind of code stands around it, by the calls there: a word that
    // is a call only in the other kind is no call.
    bool thumbCode = true, armCode = true;
    if (!cluster.body) {
      std::vector<std::uint8_t> around;
      std::vector<bool> held;
      const std::uint32_t lo = cluster.first >= 256 ? cluster.first - 256 : 0;
      old.read(lo, static_cast<std::size_t>(cluster.end - lo + 256), around, held);
      std::size_t thumbCalls = 0, armCalls = 0;
      for (std::size_t i = (lo & 1); i + 4 <= around.size(); i += 2) {
        const std::uint32_t at = lo + static_cast<std::uint32_t>(i);
        if (const auto call = port::decodeThumbCall(&around[i], at); call && isReference(call->target)) ++thumbCalls;
        if ((at & 3) == 0) {
          if (const auto call = port::decodeArmCall(&around[i], at); call && isReference(call->target)) ++armCalls;
        }
      }
      if (thumbCalls >= 2 && thumbCalls >= 2 * armCalls) armCode = false;
      if (armCalls >= 2 && armCalls >= 2 * thumbCalls) thumbCode = false;
    }
    for (const std::size_t w : cluster.writes) {
      PortedRecord& record = result.records[w];
      const VkpWrite& write = patch.writes[w];
      if (!cluster.to) {
        record.refusal = cluster.refusal;
        record.candidates = cluster.candidates;
        continue;
      }
      const std::uint32_t to = *cluster.to + (write.address - cluster.first);
      const auto fresh = patch.newBytes(write);
      std::vector<std::uint8_t> oldHere;  // what the record found in the old firmware
      std::vector<bool> held;
      old.read(write.address, fresh.size(), oldHere, held);
      std::vector<std::uint8_t> there(fresh.size());  // what the new firmware holds at `to`
      std::vector<SourceIndex> thereHeld(fresh.size());
      newMemory.read(to, fresh.size(), there.data(), thereHeld.data());
      // The references among the bytes the record changes.
      std::vector<Reference> references;
      const auto changes = [&](std::size_t i) {
        for (std::size_t k = i; k < i + 4; ++k) {
          if (fresh[k] != oldHere[k]) return true;
        }
        return false;
      };
      for (std::size_t i = (write.address & 1); i + 4 <= fresh.size(); i += 2) {
        if (!changes(i)) continue;
        const std::uint32_t at = write.address + static_cast<std::uint32_t>(i);
        if (thumbCode) {
          if (const auto call = port::decodeThumbCall(&fresh[i], at); call && isReference(call->target)) {
            references.push_back({i, Reference::Kind::Call, *call, call->target});
          }
        }
        if ((at & 3) != 0) continue;
        if (armCode) {
          if (const auto call = port::decodeArmCall(&fresh[i], at); call && isReference(call->target)) {
            references.push_back({i, Reference::Kind::Call, *call, call->target});
          }
        }
        const std::uint32_t word = port::loadU32(&fresh[i]);
        if (word >= old.rangeFirst() && word < old.rangeEnd() && isReference(word)) {
          references.push_back({i, Reference::Kind::Word, {}, word});
        }
      }
      std::sort(references.begin(), references.end(), [](const Reference& a, const Reference& b) { return a.at < b.at; });
      std::vector<std::uint8_t> bytes(fresh.begin(), fresh.end());
      std::vector<bool> encoded(bytes.size(), false);
      for (std::size_t r = 0; r < references.size() && record.refusal == PortRefusal::None; ++r) {
        const Reference& reference = references[r];
        // Two readings of the same bytes: which one is meant is not certain.
        const bool overlaps = r + 1 < references.size() && references[r + 1].at < reference.at + 4;
        const auto target = overlaps ? std::nullopt : newPlace(reference.target);
        std::optional<std::uint32_t> value;
        if (target && reference.kind == Reference::Kind::Word) value = *target;
        if (target && reference.kind == Reference::Kind::Call) {
          Branch moved = reference.branch;
          moved.target = *target;
          value = port::encodeCall(moved, to + static_cast<std::uint32_t>(reference.at), port::loadU32(&fresh[reference.at]));
        }
        if (!value) {
          record.refusal = PortRefusal::Reference;
          record.reference = reference.target;
          break;
        }
        port::storeU32(&bytes[reference.at], *value);
        for (std::size_t k = reference.at; k < reference.at + 4; ++k) encoded[k] = true;
      }
      if (record.refusal != PortRefusal::None) continue;
      // Bytes the record leaves as they were keep what the new firmware holds there.
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!encoded[i] && fresh[i] == oldHere[i]) bytes[i] = there[i];
      }
      record.to = to;
      record.newBytes = std::move(bytes);
      record.oldBytes = std::move(there);
    }
  }
  return result;
}

}  // namespace brenvik
