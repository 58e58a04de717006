// Patch files against the firmware and against each other. Each file's
// records are taken in clusters (records whose bytes overlap or touch none
// outside the cluster), applied in file order over the firmware's bytes;
// what each file leaves is then swept in address order against what the
// others leave.
#include "check/patch_check.h"

#include <algorithm>
#include <array>
#include <deque>
#include <tuple>
#include <unordered_map>

#include "firmware/phone_memory.h"

namespace brenvik {
namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::int32_t kFirmwareOwned = -1;  // no record of the file has written the byte

// One record as the cluster pass sees it: a patch file's write, or a
// segment of the patch being made (no old bytes).
struct Record {
  std::uint32_t address = 0;
  std::span<const std::uint8_t> old;    // empty when unknown
  std::span<const std::uint8_t> bytes;  // new
  const VkpFile* file = nullptr;        // for the old bytes given as placeholders
  std::uint32_t oldIndex = 0;           // of old[0] in file->bytes
  std::uint32_t directive = 0;          // 0: none; else 1 + index
};

// The part of a record's reach (its old or new bytes, the longer) over
// addresses [first, end) that do not wrap: a record that runs past
// 0xFFFFFFFF has two.
struct Reach {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint32_t record = 0;
  std::uint32_t offset = 0;  // of `first` in the record
};

void addReaches(std::vector<Reach>& out, std::uint32_t address, std::uint64_t count, std::uint32_t record) {
  if (count == 0) return;
  const std::uint64_t upTo = std::min<std::uint64_t>(count, kAddressSpace - address);
  out.push_back({address, address + upTo, record, 0});
  if (upTo < count) out.push_back({0, count - upTo, record, static_cast<std::uint32_t>(upTo)});
}

// Bytes one file leaves at [first, end), all of one record's.
struct Piece {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  const std::uint8_t* bytes = nullptr;
  ConflictSide side;
};

// What the cluster pass finds of one record.
struct Findings {
  std::uint32_t outside = kNone;        // offset of the first byte no firmware file (of its directive) holds
  std::uint32_t differs = kNone;        // of the first old byte that differs from the firmware's
  std::uint32_t contradicts = kNone;    // of the first old byte that differs from an earlier record's
  std::uint32_t contradicted = 0;       // that record
  bool survives = false;                // some byte of it is what the file leaves
  bool survivorsDiffer = false;         // the firmware differs from it where it survives
  bool ownDiffer = false;               // the firmware differs from some of its new bytes
};

// Whether the firmware file of `source` is one a record may be checked
// against: any, or those its directive names.
struct Routing {
  std::vector<std::vector<bool>> byDirective;  // [directive - 1][source]
  bool allows(std::uint32_t directive, SourceIndex source) const {
    if (source == kNoSource) return false;
    if (directive == 0 || directive > byDirective.size()) return true;
    const auto& sources = byDirective[directive - 1];
    return source < sources.size() && sources[source];
  }
  bool namesNone(std::uint32_t directive) const {
    if (directive == 0 || directive > byDirective.size()) return false;
    const auto& sources = byDirective[directive - 1];
    return std::none_of(sources.begin(), sources.end(), [](bool b) { return b; });
  }
};

// The last part of a path, after its last '/' or '\'.
std::string_view lastPart(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Which firmware files each directive of `file` names: those whose name
// (the last part of their path) is the last part of the directive's, in
// any case, as the patch files written for a CXC container name it.
Routing routingOf(const VkpFile& file, const FirmwareBlockTable& blocks) {
  Routing routing;
  for (const VkpDirective& directive : file.directives) {
    const std::string_view name = lastPart(directive.name);
    std::vector<bool> sources(blocks.sourceCount(), false);
    for (std::size_t s = 0; s < sources.size(); ++s) {
      const platform::NativeString& path = blocks.sourcePath(static_cast<SourceIndex>(s));
      if (name.empty() || !platform::endsWithIgnoringAsciiCase(path, name)) continue;
      const std::size_t before = path.size() - name.size();
      sources[s] = before == 0 || path[before - 1] == platform::NativeChar('/') ||
                   path[before - 1] == platform::NativeChar('\\');
    }
    routing.byDirective.push_back(std::move(sources));
  }
  return routing;
}

// Applies the records of one file, cluster by cluster, over the firmware
// (when given): finds each record's findings, and the pieces the file
// leaves (when asked: they matter only against other files). Buffers are kept from one cluster to the next.
class ClusterPass {
 public:
  ClusterPass(PhoneMemory* firmware, std::deque<std::vector<std::uint8_t>>& arena)
      : firmware_(firmware), arena_(arena) {}

  void run(std::span<const Record> records, const Routing* routing, std::uint32_t patch,
           std::vector<Findings>& findings, std::vector<Piece>* pieces) {
    findings.assign(records.size(), {});
    std::vector<Reach> reaches;
    reaches.reserve(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
      addReaches(reaches, records[r].address, std::max(records[r].old.size(), records[r].bytes.size()),
                 static_cast<std::uint32_t>(r));
    }
    std::sort(reaches.begin(), reaches.end(), [](const Reach& a, const Reach& b) {
      return std::tie(a.first, a.record) < std::tie(b.first, b.record);
    });
    for (std::size_t begin = 0; begin < reaches.size();) {
      std::uint64_t end = reaches[begin].end;
      std::size_t next = begin + 1;
      while (next < reaches.size() && reaches[next].first < end) end = std::max(end, reaches[next++].end);
      cluster(records, std::span<Reach>(reaches).subspan(begin, next - begin), reaches[begin].first, end, routing,
              patch, findings, pieces);
      begin = next;
    }
  }

 private:
  void cluster(std::span<const Record> records, std::span<Reach> reaches, std::uint64_t first, std::uint64_t end,
               const Routing* routing, std::uint32_t patch, std::vector<Findings>& findings,
               std::vector<Piece>* pieces) {
    const auto count = static_cast<std::size_t>(end - first);
    state_.resize(count);
    owner_.assign(count, kFirmwareOwned);
    if (firmware_ != nullptr) {
      firmwareBytes_.resize(count);
      held_.resize(count);
      firmware_->read(static_cast<std::uint32_t>(first), count, firmwareBytes_.data(), held_.data());
      std::copy(firmwareBytes_.begin(), firmwareBytes_.end(), state_.begin());
    }
    // Records apply in file order.
    std::sort(reaches.begin(), reaches.end(),
              [](const Reach& a, const Reach& b) { return std::tie(a.record, a.offset) < std::tie(b.record, b.offset); });
    for (const Reach& reach : reaches) {
      const Record& record = records[reach.record];
      Findings& found = findings[reach.record];
      const bool routed = routing == nullptr || !routing->namesNone(record.directive);
      for (std::uint64_t at = reach.first; at < reach.end; ++at) {
        const auto k = static_cast<std::size_t>(at - first);
        const auto offset = static_cast<std::uint32_t>(reach.offset + (at - reach.first));
        const bool isHeld = firmware_ != nullptr && routed &&
                            (routing == nullptr || routing->allows(record.directive, held_[k]));
        if (firmware_ != nullptr && routed && !isHeld) found.outside = std::min(found.outside, offset);
        const bool oldKnown = offset < record.old.size() &&
                              (record.file == nullptr || record.file->oldByteKnown(record.oldIndex + offset));
        if (oldKnown && record.old[offset] != state_[k]) {
          if (owner_[k] != kFirmwareOwned) {
            if (offset < found.contradicts) {
              found.contradicts = offset;
              found.contradicted = static_cast<std::uint32_t>(owner_[k]);
            }
          } else if (isHeld) {
            found.differs = std::min(found.differs, offset);
          }
        }
        if (offset < record.bytes.size()) {
          if (isHeld && record.bytes[offset] != firmwareBytes_[k]) found.ownDiffer = true;
          state_[k] = record.bytes[offset];
          owner_[k] = static_cast<std::int32_t>(reach.record);
        }
      }
    }
    // What the file leaves: runs of one record's bytes.
    const bool single = reaches.size() == 1;
    for (std::size_t k = 0; k < count;) {
      const std::int32_t owner = owner_[k];
      std::size_t stop = k + 1;
      while (stop < count && owner_[stop] == owner) ++stop;
      if (owner != kFirmwareOwned) {
        Findings& found = findings[static_cast<std::size_t>(owner)];
        found.survives = true;
        if (firmware_ != nullptr) {
          for (std::size_t i = k; i < stop; ++i) {
            if (held_[i] != kNoSource && state_[i] != firmwareBytes_[i]) found.survivorsDiffer = true;
          }
        }
        if (pieces == nullptr) {
          k = stop;
          continue;
        }
        const std::uint8_t* bytes = nullptr;
        if (single) {
          bytes = records[static_cast<std::size_t>(owner)].bytes.data() + reaches[0].offset + k;
        } else {
          arena_.emplace_back(state_.begin() + static_cast<std::ptrdiff_t>(k),
                              state_.begin() + static_cast<std::ptrdiff_t>(stop));
          bytes = arena_.back().data();
        }
        pieces->push_back({first + k, first + stop, bytes, {patch, static_cast<std::uint32_t>(owner)}});
      }
      k = stop;
    }
  }

  PhoneMemory* firmware_;
  std::deque<std::vector<std::uint8_t>>& arena_;
  std::vector<std::uint8_t> state_, firmwareBytes_;
  std::vector<std::int32_t> owner_;
  std::vector<SourceIndex> held_;
};

std::vector<Record> recordsOf(const VkpFile& file) {
  std::vector<Record> records;
  records.reserve(file.writes.size());
  for (const VkpWrite& write : file.writes) {
    Record record{write.address, {}, file.newBytes(write), &file, write.oldBegin, write.directive};
    if (write.old != VkpOld::None) record.old = file.oldBytes(write);
    records.push_back(record);
  }
  return records;
}

// The sweep over the pieces every file leaves, in address order: where
// they differ, as stretches and as pairs of files.
class ConflictSweep {
 public:
  // Only pairs with the patch being made, when `newPatchOnly`.
  explicit ConflictSweep(bool newPatchOnly) : newPatchOnly_(newPatchOnly) {}

  FileConflicts sweep(std::vector<Piece> pieces) {
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
      return std::tie(a.first, a.side.patch) < std::tie(b.first, b.side.patch);
    });
    std::vector<const Piece*> active;
    std::size_t next = 0;
    std::uint64_t at = 0;
    while (next < pieces.size() || !active.empty()) {
      if (active.empty()) at = pieces[next].first;
      while (next < pieces.size() && pieces[next].first == at) active.push_back(&pieces[next++]);
      std::uint64_t stop = next < pieces.size() ? pieces[next].first : kAddressSpace;
      for (const Piece* piece : active) stop = std::min(stop, piece->end);
      if (active.size() >= 2) segment(active, at, stop);
      at = stop;
      std::erase_if(active, [at](const Piece* piece) { return piece->end <= at; });
    }
    std::sort(out_.pairs.begin(), out_.pairs.end(), [](const ConflictPair& a, const ConflictPair& b) {
      return std::tie(a.a.patch, a.b.patch) < std::tie(b.a.patch, b.b.patch);
    });
    return std::move(out_);
  }

 private:
  // Compares every two files at [first, end), where `active` all write.
  void segment(std::vector<const Piece*>& active, std::uint64_t first, std::uint64_t end) {
    std::sort(active.begin(), active.end(), [](const Piece* a, const Piece* b) { return a->side.patch < b->side.patch; });
    const auto count = static_cast<std::size_t>(end - first);
    std::uint64_t low = end, high = first;
    for (std::size_t i = 0; i < active.size(); ++i) {
      const std::uint8_t* a = active[i]->bytes + (first - active[i]->first);
      for (std::size_t j = i + 1; j < active.size(); ++j) {
        if (newPatchOnly_ && !active[i]->side.isNewPatch() && !active[j]->side.isNewPatch()) continue;
        const std::uint8_t* b = active[j]->bytes + (first - active[j]->first);
        const auto differs = std::mismatch(a, a + count, b);
        if (differs.first == a + count) continue;
        const auto from = static_cast<std::size_t>(differs.first - a);
        std::size_t last = count - 1;
        while (a[last] == b[last]) --last;
        std::uint64_t places = 0;
        for (std::size_t k = from; k <= last; ++k) places += a[k] != b[k] ? 1 : 0;
        low = std::min<std::uint64_t>(low, first + from);
        high = std::max<std::uint64_t>(high, first + last);
        addPair(active[i]->side, active[j]->side, places, static_cast<std::uint32_t>(first + from));
      }
    }
    if (low == end) return;
    CheckConflict conflict{static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high),
                           static_cast<std::uint32_t>(out_.sides.size()), static_cast<std::uint32_t>(active.size())};
    for (const Piece* piece : active) out_.sides.push_back(piece->side);
    out_.stretches.push_back(conflict);
  }

  void addPair(ConflictSide a, ConflictSide b, std::uint64_t places, std::uint32_t first) {
    const std::uint64_t key = (std::uint64_t{a.patch} << 32) | b.patch;
    const auto [it, added] = pairIndex_.try_emplace(key, out_.pairs.size());
    if (added) {
      out_.pairs.push_back({a, b, places, first});
    } else {
      out_.pairs[it->second].places += places;
    }
  }

  bool newPatchOnly_;
  FileConflicts out_;
  std::unordered_map<std::uint64_t, std::size_t> pairIndex_;
};

// What the file leaves at `count` (at most kShownCheckBytes) addresses
// from `address` before its record `write` applies: the firmware's bytes
// with its earlier records over them, into `out`. Returns how many of them,
// from the first on, an earlier record writes. O(records before it).
std::size_t stateBefore(const VkpFile& file, std::size_t write, std::uint32_t address, std::size_t count,
                        PhoneMemory* firmware, std::uint8_t* out) {
  std::array<SourceIndex, kShownCheckBytes> held{};
  std::array<bool, kShownCheckBytes> written{};
  std::fill_n(out, count, std::uint8_t{0});
  if (firmware != nullptr) firmware->read(address, count, out, held.data());
  for (std::size_t w = 0; w < write; ++w) {
    const VkpWrite& earlier = file.writes[w];
    const auto bytes = file.newBytes(earlier);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t offset = address + static_cast<std::uint32_t>(i) - earlier.address;  // wraps
      if (offset < bytes.size()) {
        out[i] = bytes[offset];
        written[i] = true;
      }
    }
  }
  std::size_t prefix = 0;
  while (prefix < count && written[prefix]) ++prefix;
  return prefix;
}

// The verdict and the problems of a file read without error.
void judge(const VkpFile& file, const std::vector<Findings>& findings, const Routing* routing, PhoneMemory* firmware,
           CheckedPatch& patch) {
  using Kind = CheckProblem::Kind;
  const bool against = firmware != nullptr;
  std::optional<std::size_t> otherFirmware, outside, contradiction, neither, unknown;
  bool allOld = true, allFresh = true;
  for (std::size_t w = 0; w < file.writes.size(); ++w) {
    const Findings& found = findings[w];
    const VkpWrite& write = file.writes[w];
    if (found.contradicts != kNone && !contradiction) contradiction = w;
    if (!against) continue;
    WriteInFirmware& in = patch.writes[w];
    if (routing != nullptr && routing->namesNone(write.directive)) {
      if (!otherFirmware) otherFirmware = w;
      in.outside = true;
      in.at = write.address;
      continue;
    }
    if (found.outside != kNone) {
      in.outside = true;
      in.at = write.address + found.outside;
      if (!outside) outside = w;
      allOld = allFresh = false;
      continue;
    }
    const bool oldKnown = write.old != VkpOld::None;
    in.old = oldKnown && found.differs == kNone && found.contradicts == kNone;
    in.fresh = found.survives ? !found.survivorsDiffer : !found.ownDiffer;
    in.other = oldKnown && !in.old && !in.fresh;
    if (in.other) in.at = write.address + std::min(found.differs, found.contradicts);
    allOld = allOld && in.old;
    if (found.survives) allFresh = allFresh && !found.survivorsDiffer;
    if (in.other && found.differs != kNone && !neither) neither = w;
    if (!oldKnown && !in.fresh && !unknown) unknown = w;
    if (in.old && !in.fresh && !patch.firstOld) patch.firstOld = w;
    if (in.fresh && !in.old && !patch.firstNew) patch.firstNew = w;
  }
  const auto shown = [&](Kind kind, std::size_t w, std::uint32_t offset) {
    const VkpWrite& write = file.writes[w];
    CheckProblem problem{kind, w, write.address + offset, 0, write.directive, {}, {}};
    const auto old = file.oldBytes(write);
    std::size_t count = std::min<std::size_t>(kShownCheckBytes, old.size() - offset);
    problem.found.resize(count);
    const bool contradicts = kind == Kind::Contradiction;
    const std::size_t written =
        stateBefore(file, w, problem.at, count, contradicts ? nullptr : firmware, problem.found.data());
    if (contradicts) {
      // What the earlier records leave, as far as they reach; the one that
      // left the first byte the cluster pass found.
      count = written;
      problem.found.resize(count);
      problem.earlier = findings[w].contradicted;
    }
    problem.expected.assign(old.begin() + offset, old.begin() + static_cast<std::ptrdiff_t>(offset + count));
    // Old bytes given as placeholders fit anything: shown as what is there.
    for (std::size_t i = 0; i < count; ++i) {
      if (!file.oldByteKnown(write.oldBegin + offset + static_cast<std::uint32_t>(i))) {
        problem.expected[i] = problem.found[i];
      }
    }
    return problem;
  };
  if (otherFirmware) {
    patch.problems.push_back({Kind::OtherFirmware, *otherFirmware, file.writes[*otherFirmware].address, 0,
                              file.writes[*otherFirmware].directive, {}, {}});
  }
  if (outside) patch.problems.push_back({Kind::Outside, *outside, patch.writes[*outside].at, 0, 0, {}, {}});
  if (contradiction) patch.problems.push_back(shown(Kind::Contradiction, *contradiction, findings[*contradiction].contradicts));
  const bool decided = allOld || allFresh;
  if (against && !decided && neither) patch.problems.push_back(shown(Kind::DoesNotFit, *neither, findings[*neither].differs));
  if (against && !decided && unknown) {
    patch.problems.push_back({Kind::OldUnknown, *unknown, file.writes[*unknown].address, 0, 0, {}, {}});
  }
  if (file.writes.empty()) {
    patch.verdict = CheckVerdict::Valid;
  } else if (!patch.problems.empty()) {
    switch (patch.problems.front().kind) {
      case Kind::OtherFirmware: patch.verdict = CheckVerdict::OtherFirmware; break;
      case Kind::Outside: patch.verdict = CheckVerdict::OutsideFirmware; break;
      case Kind::Contradiction:
      case Kind::DoesNotFit: patch.verdict = CheckVerdict::DoesNotFit; break;
      case Kind::OldUnknown: patch.verdict = CheckVerdict::OldBytesUnknown; break;
    }
  } else if (!against) {
    patch.verdict = CheckVerdict::Valid;
  } else if (allOld) {
    patch.verdict = CheckVerdict::Applies;
  } else if (allFresh) {
    patch.verdict = CheckVerdict::Applied;
  } else {
    patch.verdict = CheckVerdict::PartlyApplied;
  }
  if (patch.verdict != CheckVerdict::PartlyApplied) {
    patch.firstOld.reset();
    patch.firstNew.reset();
  }
}

}  // namespace

std::string_view checkVerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::Valid: return "valid";
    case CheckVerdict::Invalid: return "invalid";
    case CheckVerdict::Applies: return "applies";
    case CheckVerdict::Applied: return "applied";
    case CheckVerdict::PartlyApplied: return "partly applied";
    case CheckVerdict::DoesNotFit: return "does not fit";
    case CheckVerdict::OutsideFirmware: return "outside the firmware";
    case CheckVerdict::OldBytesUnknown: return "old bytes unknown";
    case CheckVerdict::OtherFirmware: return "for another firmware file";
  }
  return "";
}

PatchCheck checkPatches(std::span<const VkpFile* const> files, PhoneMemory* firmware) {
  PatchCheck check;
  PhoneMemory* reader = firmware;
  std::deque<std::vector<std::uint8_t>> arena;
  ClusterPass pass(reader, arena);
  std::vector<Piece> pieces;
  std::vector<Findings> findings;
  check.patches.resize(files.size());
  for (std::size_t p = 0; p < files.size(); ++p) {
    const VkpFile& file = *files[p];
    CheckedPatch& patch = check.patches[p];
    for (const VkpWrite& write : file.writes) patch.newBytes += write.newEnd - write.newBegin;
    const std::optional<Routing> routing = firmware ? std::optional<Routing>(routingOf(file, firmware->blocks())) : std::nullopt;
    const std::vector<Record> records = recordsOf(file);
    // One file alone meets no other: what it leaves is not kept.
    pass.run(records, routing ? &*routing : nullptr, static_cast<std::uint32_t>(p), findings,
             files.size() > 1 ? &pieces : nullptr);
    if (firmware != nullptr) patch.writes.resize(file.writes.size());
    judge(file, findings, routing ? &*routing : nullptr, reader, patch);
    if (file.hasError()) {
      // What the firmware holds at its writes is still told; the verdict
      // is the error's.
      patch.verdict = CheckVerdict::Invalid;
      patch.problems.clear();
      patch.firstOld.reset();
      patch.firstNew.reset();
    }
  }
  check.conflicts = ConflictSweep(false).sweep(std::move(pieces));
  return check;
}

FileConflicts conflictsWithSegments(const SegmentMap& segments, std::span<const VkpFile* const> files) {
  std::deque<std::vector<std::uint8_t>> arena;
  ClusterPass pass(nullptr, arena);
  std::vector<Piece> pieces;
  std::vector<Findings> findings;
  for (std::size_t p = 0; p < files.size(); ++p) {
    const std::vector<Record> records = recordsOf(*files[p]);
    pass.run(records, nullptr, static_cast<std::uint32_t>(p), findings, &pieces);
  }
  // The segments apply in program header order, as their lines do.
  std::vector<const Segment*> ordered;
  for (const Segment& segment : segments) ordered.push_back(&segment);
  std::sort(ordered.begin(), ordered.end(), [](const Segment* a, const Segment* b) { return a->entry < b->entry; });
  std::vector<Record> records;
  for (const Segment* segment : ordered) records.push_back({segment->loadAddress, {}, segment->bytes, nullptr, 0, 0});
  std::vector<Piece> own;
  pass.run(records, nullptr, ConflictSide::kNewPatch, findings, &own);
  for (Piece& piece : own) {
    piece.side.write = ordered[piece.side.write]->entry;
    pieces.push_back(piece);
  }
  return ConflictSweep(true).sweep(std::move(pieces));
}

}  // namespace brenvik
