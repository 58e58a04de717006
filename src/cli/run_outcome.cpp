// Carrying out a run, and gathering its facts once.
#include "cli/run_outcome.h"

#include <algorithm>
#include <iterator>

namespace brenvik {
namespace {

// What each firmware file's blocks cover: the table's blocks and those it
// dropped, both ascending, taken together in one pass.
std::vector<HeldRanges> heldRanges(const FirmwareBlockTable& blocks) {
  // One entry for each firmware file, indexed by the block's source. last holds the range still
  // growing for that file, and started tells whether there is one yet.
  std::vector<HeldRanges> held(blocks.sourceCount());
  std::vector<HeldRanges::Range> last(blocks.sourceCount());
  std::vector<bool> started(blocks.sourceCount(), false);
  const auto add = [&](const FirmwareBlock& block) {
    // An empty block covers no address and must not open a range.
    if (block.size == 0) return;
    const std::uint64_t first = block.baseAddress;
    // Computed in 64 bits, since a block may end at the very top of the address space: 0xFFFF0000
    // + 0x10000 is 0x100000000, which would wrap to 0 in 32 bits.
    const std::uint64_t end = first + block.size;
    HeldRanges::Range& open = last[block.source];
    // Joins blocks that overlap or just touch: with 0x1000 to 0x2000 open, a block of 0x800 bytes
    // at 0x2000 extends it to 0x2800. This works only because blocks arrive in ascending order.
    // The maximum matters for a block that lies wholly inside the open range and must not shorten
    // it.
    if (started[block.source] && first <= open.end) {
      open.end = std::max(open.end, end);
      return;
    }
    if (started[block.source]) {
      HeldRanges& file = held[block.source];
      // A gap closes the open range. Only the first kShown ranges of a file are kept; later ones
      // are just counted in more.
      if (file.shown.size() < HeldRanges::kShown) file.shown.push_back(open); else ++file.more;
    }
    open = {first, end};
    started[block.source] = true;
  };
  const auto& dropped = blocks.dropped();
  auto drop = dropped.begin();
  for (const FirmwareBlock& block : blocks) {
    // Merges the two sorted lists: dropped blocks that start at or below the next kept block go
    // first, so add() sees ascending addresses throughout.
    for (; drop != dropped.end() && drop->block.baseAddress <= block.baseAddress; ++drop) add(drop->block);
    add(block);
  }
  for (; drop != dropped.end(); ++drop) add(drop->block);
  // The last range of each file is still open when the blocks run out and would be lost without
  // this step. A file with no bytes in any block keeps an empty entry.
  for (std::size_t source = 0; source < held.size(); ++source) {
    if (!started[source]) continue;
    if (held[source].shown.size() < HeldRanges::kShown) held[source].shown.push_back(last[source]); else ++held[source].more;
  }
  return held;
}

// For each stretch of addresses whose old bytes are the fill byte for want
// of a block, a dropped block that would hold some of them: the lowest that
// starts inside it, else the one from below that reaches furthest into it.
std::vector<DroppedUnderFill> droppedUnderFill(const std::vector<FillRange>& fills,
                                               const std::vector<DroppedBlock>& dropped) {
  std::vector<DroppedUnderFill> found;
  if (dropped.empty()) return found;
  // furthest[i]: the index, among the first i + 1, of the block that ends highest.
  std::vector<std::size_t> furthest(dropped.size());
  const auto endOf = [&dropped](std::size_t i) { return std::uint64_t{dropped[i].block.baseAddress} + dropped[i].block.size; };
  for (std::size_t i = 0; i < dropped.size(); ++i) {
    // Ends need not ascend with the base addresses, so the furthest one so far is carried along.
    // For ends 0x3000, 0x1800 and 0x4000 the indexes are 0, 0 and 2; on a tie the earlier block
    // stays.
    furthest[i] = (i == 0 || endOf(i) > endOf(furthest[i - 1])) ? i : furthest[i - 1];
  }
  const auto baseBelow = [](const DroppedBlock& d, std::uint64_t address) { return d.block.baseAddress < address; };
  for (std::size_t i = 0; i < fills.size(); ++i) {
    const FillRange& fill = fills[i];
    // Bytes filled for another reason are not missing because of a dropped block.
    if (fill.reason != FillReason::NoBlock) continue;
    const std::uint64_t first = fill.first;
    const std::uint64_t end = first + fill.count;
    // Finds the first dropped block that starts at or after the stretch, which requires the
    // dropped blocks to be sorted by base address.
    const auto inside = std::lower_bound(dropped.begin(), dropped.end(), first, baseBelow);
    if (inside != dropped.end() && inside->block.baseAddress < end && inside->block.size != 0) {
      found.push_back({i, *inside});
    } else if (inside != dropped.begin()) {
      // The blocks before inside all start below the stretch. The nearest of them may be short
      // while an earlier one reaches in: for a stretch at 0x5000, a block from 0x4000 to 0x4800
      // misses it but one from 0x1000 to 0x6000 does not.
      const std::size_t below = furthest[static_cast<std::size_t>(inside - dropped.begin()) - 1];
      // A block that ends at or before the start of the stretch holds none of its bytes. The index
      // i ties the result to its entry in fills.
      if (endOf(below) > first) found.push_back({i, dropped[below]});
    }
  }
  return found;
}

// The name each span lies in.
std::vector<std::string> spanNames(const std::vector<PatchSpan>& spans, const std::vector<NamedAddress>& names) {
  // The result is either empty, when there are no names at all, or has one entry for each span in
  // the same order.
  std::vector<std::string> found;
  if (names.empty()) return found;
  found.reserve(spans.size());
  const auto addressAbove = [](std::uint32_t address, const NamedAddress& name) { return address < name.address; };
  for (const PatchSpan& span : spans) {
    // The first name above the start of the span, so the one before it is the last at or below it.
    // With names at 0x100 and 0x200, a span starting at 0x1FF gets the first and one at 0x200 the
    // second. The names must be sorted by address.
    const auto above = std::upper_bound(names.begin(), names.end(), span.first, addressAbove);
    if (above != names.begin()) {
      found.push_back(std::prev(above)->name);
    } else if (above != names.end() && above->address <= span.last) {
      // The span starts below the lowest name but runs into it, so it takes that name.
      found.push_back(above->name);
    } else {
      // An empty name keeps the entries in step with the spans.
      found.emplace_back();
    }
  }
  return found;
}

}  // namespace

// Goes from the clash check through loading to the walk and returns at the first stage that ends
// the run, with the facts known by then already stored. With record false, the details gathered
// after the walk are left out.
RunOutcome carryOutRun(const CommandLine& commandLine, const std::vector<platform::NativeString>& arguments,
                       bool record) {
  RunOutcome outcome;
  outcome.arguments = arguments;
  outcome.outcomeFile = commandLine.outcomeFile;
  // The JSON form never takes the place of an input, however it is named
  // (links and, on Windows, every spelling lead to the same identity);
  // nothing is loaded or written then.
  const auto outcomeIdentity = commandLine.outcomeFile ? platform::fileIdentity(*commandLine.outcomeFile) : std::nullopt;
  // Without an identity for the outcome file there is nothing to compare. The test also matters
  // for the comparison below, where two empty identities would count as equal.
  if (outcomeIdentity) {
    for (const CommandStep& step : commandLine.steps) {
      const bool input = step.kind == CommandStep::Kind::Elf || step.kind == CommandStep::Kind::Firmware ||
                         step.kind == CommandStep::Kind::Header;
      if (input && platform::fileIdentity(step.value) == outcomeIdentity) {
        outcome.end = RunOutcome::End::OutcomeOverInput;
        outcome.outcomeOverArgument = step.argument;
        return outcome;
      }
    }
  }
  RunInputs inputs;
  outcome.load = loadInputs(commandLine, inputs);
  if (outcome.load.elf.kind == ElfLoadResult::BadMagic) outcome.elfStart = fileStartOf(outcome.load.elf.magic);
  outcome.firmwareCount = inputs.firmwareCount;
  outcome.segmentsEmpty = inputs.segments.empty();
  outcome.blocksEmpty = inputs.blocks.empty();
  outcome.fillByte = inputs.fillByte;
  // Pushed in order of source index, so that a block's source can be used to look up its path
  // here.
  for (std::size_t source = 0; source < inputs.blocks.sourceCount(); ++source) {
    outcome.firmwareFiles.push_back(inputs.blocks.sourcePath(static_cast<SourceIndex>(source)));
  }
  using End = RunOutcome::End;
  // The facts of loading were copied above, so a run that ends here still reports them. Help and
  // Version set the status to 0; the other early ends keep the 1 it starts with.
  switch (outcome.load.end) {
    case InputsLoad::End::Help:
      outcome.end = End::Help;
      outcome.status = 0;
      return outcome;
    case InputsLoad::End::Version:
      outcome.end = End::Version;
      outcome.status = 0;
      return outcome;
    case InputsLoad::End::BadArgument:
      outcome.end = End::BadArgument;
      return outcome;
    case InputsLoad::End::Unreadable:
      outcome.end = End::Unreadable;
      return outcome;
    case InputsLoad::End::NoSuchDirectory:
      outcome.end = End::NoSuchDirectory;
      return outcome;
    case InputsLoad::End::Loaded:
      break;
  }
  if (inputs.segments.empty() || inputs.blocks.empty()) {
    outcome.end = End::NothingToPatch;
    return outcome;
  }
  outcome.end = End::Walked;
  if (commandLine.names) {
    outcome.namesRead = inputs.names;
    // Keeps what was found about reading the names but not the list itself; the walk and spanNames
    // take the list from inputs.
    outcome.namesRead.names.clear();
  }
  WalkOptions options;
  options.addVersionTrailer = commandLine.addVersionTrailer;
  options.files = inputs.fileOptions;
  if (commandLine.names && inputs.names.read()) options.files.names = inputs.names.names;
  options.record = record;
  outcome.walk = generatePatches(
      {inputs.segments, inputs.blocks, inputs.fillByte, inputs.firmwareCount, inputs.inputFiles}, options);
  outcome.status = outcome.walk.status();
  // Nor the place of a patch file just written.
  if (commandLine.outcomeFile) {
    // The identity is looked up afresh, since the outcome file may not have existed before the
    // walk and may be one the walk has just created.
    if (const auto identity = platform::fileIdentity(*commandLine.outcomeFile)) {
      for (const WrittenPatchFile& file : outcome.walk.written) {
        if (platform::fileIdentity(file.patchFile) == identity) {
          outcome.outcomeOverPatchFile = file.patchFile;
          // Replaces the walk's own status, so the run counts as failed even if all its patch
          // files were written.
          outcome.status = 1;
          break;
        }
      }
    }
  }
  if (!record) return outcome;

  if (commandLine.names) outcome.spanNames = spanNames(outcome.walk.record.spans, inputs.names.names);
  outcome.overlaps = segmentOverlaps(inputs.segments);
  outcome.dropped = inputs.blocks.dropped();
  // Reads outcome.dropped, so it has to follow the line that fills it.
  outcome.droppedUnderFill = droppedUnderFill(outcome.walk.record.fills, outcome.dropped);
  // The ranges help only when no firmware file holds the address to be patched. When the patch
  // file could not be created, what the files cover is not the cause.
  if (outcome.walk.stop.kind == PatchStop::Kind::NoPatchFile && !outcome.walk.stop.cannotCreate) {
    outcome.held = heldRanges(inputs.blocks);
  }
  for (const FirmwareBlock& block : inputs.blocks) {
    // Picks blocks whose end reaches 2^32 or goes beyond it: at base 0xFFFF0000 a size of 0x10000
    // qualifies and 0xFFFF does not. The sum is taken in 64 bits, as in 32 it would wrap and never
    // reach the limit.
    if (block.size != 0 && std::uint64_t{block.baseAddress} + block.size >= std::uint64_t{1} << 32) {
      outcome.unreachable.push_back(block);
    }
  }
  return outcome;
}

}  // namespace brenvik
