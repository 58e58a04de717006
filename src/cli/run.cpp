// Carrying out a run, and gathering its facts once.
#include "cli/run.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/output_file.h"

#include "cli/run_notes.h"
#include "firmware/phone_memory.h"
#include "port/ported_file.h"

namespace brenvik {
namespace {

// The name of a section or symbol that lies in [first, last]: the last
// that starts at `first` (a symbol comes after its section), else the
// first that starts within it, else the last section that starts below it.
// A symbol that starts below, such as a sizeless _stack, says nothing of
// what the addresses hold.
std::string nameIn(std::uint32_t first, std::uint32_t last, const std::vector<NamedAddress>& names) {
  const auto addressAbove = [](std::uint32_t address, const NamedAddress& name) { return address < name.address; };
  const auto above = std::upper_bound(names.begin(), names.end(), first, addressAbove);
  if (above != names.begin() && std::prev(above)->address == first) return std::prev(above)->name;
  if (above != names.end() && above->address <= last) return above->name;
  for (auto below = above; below != names.begin();) {
    --below;
    if (below->kind == NamedAddress::Kind::Section) return below->name;
  }
  return {};
}

// Gives each span the name that lies in it.
void nameSpans(std::vector<PatchSpan>& spans, const std::vector<NamedAddress>& names) {
  if (names.empty()) return;
  for (PatchSpan& span : spans) span.name = nameIn(span.first, span.last, names);
}

// The patch files read, for the check.
std::vector<const VkpFile*> filesOf(const CheckOutcome& check) {
  std::vector<const VkpFile*> files;
  files.reserve(check.files.size());
  for (const PatchFileRead& patch : check.files) files.push_back(&patch.file);
  return files;
}

// The argument whose input file `identity` is, if any: the ELF file, a
// firmware file or the header file, however the command line names it.
std::optional<CommandStep> inputNamed(const CommandLine& commandLine, const platform::FileIdentity& identity) {
  for (const CommandStep& step : commandLine.steps) {
    const bool input = step.kind == CommandStep::Kind::Elf || step.kind == CommandStep::Kind::Firmware ||
                       step.kind == CommandStep::Kind::Header;
    if (input && platform::fileIdentity(step.value) == identity) return step;
  }
  return std::nullopt;
}

// For each patch file whose record reaches an address no firmware file
// gives, the block dropped for another file's that holds the address.
std::vector<std::optional<DroppedBlock>> droppedUnder(const PatchCheck& check, const PhoneMemory& memory) {
  std::vector<std::optional<DroppedBlock>> under(check.patches.size());
  for (std::size_t p = 0; p < check.patches.size(); ++p) {
    for (const CheckProblem& problem : check.patches[p].problems) {
      if (problem.kind != CheckProblem::Kind::Outside) continue;
      if (const DroppedBlock* dropped = memory.droppedAt(problem.at)) under[p] = *dropped;
    }
  }
  return under;
}

// Whether --free=SIZE, if asked, found room.
bool freeFits(const RunOutcome& outcome) { return !outcome.free || outcome.free->wanted == 0 || !outcome.free->runs.empty(); }
// --port=: the patch checked against the -f firmware, ported onto the
// --onto= firmware, and written whole only when every record is ported.
void carryOutPort(RunInputs& inputs, PhoneMemory& memory, RunOutcome& outcome) {
  PortOutcome& port = outcome.port.emplace();
  port.patchPath = inputs.port->path;
  for (const VkpWrite& write : inputs.port->file.writes) port.lines.push_back(write.line);
  const VkpFile* files[] = {&inputs.port->file};
  port.verdict = checkPatches(files, &memory).patches.at(0).verdict;
  if (port.verdict != CheckVerdict::Applies && port.verdict != CheckVerdict::Applied) {
    outcome.end = RunEnd::PortDoesNotFit;
    outcome.status = 1;
    return;
  }
  // The --check= files' writes: no body goes there.
  std::vector<AddressSpan> claims;
  for (const PatchFileRead& checked : inputs.patches) {
    for (const VkpWrite& write : checked.file.writes) {
      const std::uint64_t length = std::max(write.newEnd - write.newBegin, write.oldEnd - write.oldBegin);
      claims.push_back({write.address, std::uint64_t{write.address} + length});
    }
  }
  std::sort(claims.begin(), claims.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  PhoneMemory onto(inputs.ontoBlocks);
  port.ported = portPatch(inputs.port->file, memory, onto, claims);
  outcome.end = port.ported.complete() ? RunEnd::Ported : RunEnd::PortRefused;
  outcome.status = 1;
  if (outcome.end != RunEnd::Ported) return;
  const platform::NativeString name = platform::fromAscii("out.vkp");
  port.outFile = inputs.fileOptions.outputDirectory.empty() ? name
                                                             : platform::joinPath(inputs.fileOptions.outputDirectory, name);
  const auto identity = platform::fileIdentity(port.outFile);
  if (identity && std::find(inputs.inputFiles.begin(), inputs.inputFiles.end(), *identity) != inputs.inputFiles.end()) {
    port.write = PortOutcome::Write::OverInput;
    return;
  }
  const std::string text = portedFileText(inputs.portText, inputs.port->file, port.ported);
  platform::OutputFile file;
  if (file.create(port.outFile) != platform::OutputFile::Created::Yes) {
    port.write = PortOutcome::Write::Failed;
    port.reason = file.createError();
    return;
  }
  if (!file.write(text.data(), text.size()) || !file.close() || !file.commit()) {
    port.write = PortOutcome::Write::Failed;
    port.reason = file.writeError();
    file.discard();
    return;
  }
  port.write = PortOutcome::Write::Written;
  outcome.status = 0;
}

}  // namespace

RunOutcome carryOutRun(const CommandLine& commandLine, const std::vector<platform::NativeString>& arguments,
                       bool record) {
  RunOutcome outcome;
  outcome.outcomeFile = commandLine.outcomeFile;
  RunInputs inputs;
  // One phone memory answers where every address lies, for the check and
  // the notes: made once the firmware files are loaded.
  std::optional<PhoneMemory> memory;
  const auto finish = [&]() -> RunOutcome {
    if (record) outcome.notes = gatherNotes({commandLine, arguments, outcome, inputs, memory ? &*memory : nullptr});
    return std::move(outcome);
  };

  // The JSON form never takes the place of an input, however it is named
  // (links and, on Windows, every spelling lead to the same identity);
  // nothing is loaded or written then.
  const auto outcomeIdentity = commandLine.outcomeFile ? platform::fileIdentity(*commandLine.outcomeFile) : std::nullopt;
  if (outcomeIdentity) {
    if (const auto step = inputNamed(commandLine, *outcomeIdentity)) {
      outcome.end = RunEnd::OutcomeOverInput;
      outcome.load.end = RunEnd::OutcomeOverInput;
      outcome.load.step = step;
      return finish();
    }
  }

  outcome.load = loadInputs(commandLine, inputs);
  // Nor that of a patch file checked, known only now.
  const PatchFileRead* named = outcomeIdentity ? patchFileOf(inputs.patches, *outcomeIdentity) : nullptr;
  if (named == nullptr && outcomeIdentity) named = patchFileOf(inputs.applied, *outcomeIdentity);
  if (const PatchFileRead* checked = named) {
    outcome.end = RunEnd::OutcomeOverInput;
    outcome.load.end = RunEnd::OutcomeOverInput;
    outcome.load.step = *std::find_if(commandLine.steps.begin(), commandLine.steps.end(),
                                      [checked](const CommandStep& step) { return step.argument == checked->argument; });
    outcome.load.patchPath = checked->path;
    outcome.status = 1;
    return finish();
  }
  outcome.fillByte = inputs.fillByte;
  for (std::size_t source = 0; source < inputs.blocks.sourceCount(); ++source) {
    outcome.firmwareFiles.push_back(inputs.blocks.sourcePath(static_cast<SourceIndex>(source)));
  }
  if (outcome.load.end) {
    outcome.end = *outcome.load.end;
    outcome.status = outcome.end == RunEnd::Help || outcome.end == RunEnd::Version ? 0 : 1;
    return finish();
  }
  memory.emplace(inputs.blocks);
  if (commandLine.freeSize && inputs.firmwareCount > 0) {
    // Free of every patch file given, checked or applied.
    std::vector<const PatchFileRead*> claiming;
    for (const PatchFileRead& patch : inputs.patches) claiming.push_back(&patch);
    for (const PatchFileRead& patch : inputs.applied) claiming.push_back(&patch);
    outcome.free = findFreeSpace(*memory, claiming, *commandLine.freeSize);
  }
  if (commandLine.applies()) {
    outcome.apply = applyAndWrite(outcome.load.elfGiven, inputs, *memory);
    outcome.end = RunEnd::Applied;
    outcome.status = outcome.apply->refusal == ApplyRun::Refusal::None && freeFits(outcome) ? 0 : 1;
    return finish();
  }
  if (commandLine.ports()) {
    if (outcome.load.elfGiven) {
      // -e would be ignored: the run is a port or a patch made, never both.
      outcome.end = RunEnd::PortWithElf;
      outcome.status = 1;
    } else if (inputs.firmwareCount == 0 || inputs.ontoCount == 0 || !inputs.port) {
      outcome.end = RunEnd::PortIncomplete;
      outcome.status = 1;
    } else {
      carryOutPort(inputs, *memory, outcome);
    }
    return finish();
  }
  if (commandLine.checks()) {
    CheckOutcome& check = outcome.check.emplace();
    check.files = std::move(inputs.patches);
    check.againstFirmware = inputs.firmwareCount > 0;
    const std::vector<const VkpFile*> files = filesOf(check);
    check.check = checkPatches(files, check.againstFirmware ? &*memory : nullptr);
    if (check.againstFirmware) {
      check.firmware = memory->stretches();
      check.outsideDropped = droppedUnder(check.check, *memory);
    }
    const bool making = outcome.load.elfGiven && !inputs.segments.empty();
    if (making) {
      check.withPatch = conflictsWithSegments(inputs.segments, files);
      for (const ConflictPair& pair : check.withPatch.pairs) {
        check.pairNames.push_back(nameIn(pair.first, pair.first, inputs.names.names));
      }
    }
    bool passes = check.check.conflicts.empty() && check.withPatch.empty();
    for (const CheckedPatch& patch : check.check.patches) passes = passes && checkVerdictPasses(patch.verdict);
    if (!making || !check.againstFirmware) {
      // Nothing to make: the files checked, and the patch against them.
      outcome.end = RunEnd::Checked;
      outcome.status = passes && freeFits(outcome) ? 0 : 1;
      return finish();
    }
    // A patch is checked against every file or not made: one that cannot
    // be read hides what it writes.
    const bool unreadable = std::any_of(check.files.begin(), check.files.end(),
                                        [](const PatchFileRead& patch) { return patch.file.hasError(); });
    if (unreadable || !check.withPatch.empty()) {
      outcome.end = unreadable ? RunEnd::CheckedUnreadable : RunEnd::Conflict;
      outcome.status = 1;
      return finish();
    }
  }
  if (outcome.free && !outcome.load.elfGiven) {
    outcome.end = RunEnd::FreeListed;
    outcome.status = freeFits(outcome) ? 0 : 1;
    return finish();
  }
  if (inputs.segments.empty() || inputs.blocks.empty()) {
    outcome.end = RunEnd::NothingToPatch;
    return finish();
  }
  outcome.end = RunEnd::Walked;
  WalkOptions options;
  options.addVersionTrailer = commandLine.addVersionTrailer;
  options.files = inputs.fileOptions;
  if (commandLine.names && inputs.names.read()) options.files.names = inputs.names.names;
  options.record = record;
  outcome.walk = generatePatches(
      {inputs.segments, inputs.blocks, inputs.fillByte, inputs.firmwareCount, inputs.inputFiles}, options);
  outcome.status = outcome.walk.status();
  // Patch files checked that conflict among themselves: said, and the run
  // does not end as if all were well.
  if (outcome.check && !outcome.check->check.conflicts.empty()) outcome.status = 1;
  if (!freeFits(outcome)) outcome.status = 1;
  if (outcome.walk.stop.kind == PatchStop::Kind::WouldOverwrite && outcome.check) {
    const auto identity = platform::fileIdentity(outcome.walk.stop.patchFile);
    const PatchFileRead* checked = identity ? patchFileOf(outcome.check->files, *identity) : nullptr;
    if (checked != nullptr && checked->brenviksOwn != PatchFileRead::Own::No) {
      outcome.staleOutput = checked->path;
      outcome.staleBy = checked->brenviksOwn;
    }
  }
  // Nor the place of a patch file just written.
  if (commandLine.outcomeFile) {
    if (const auto identity = platform::fileIdentity(*commandLine.outcomeFile)) {
      for (const WrittenPatchFile& file : outcome.walk.written) {
        if (platform::fileIdentity(file.patchFile) == identity) {
          outcome.outcomeOverPatchFile = file.patchFile;
          outcome.status = 1;
          break;
        }
      }
    }
  }
  if (!record) return outcome;
  if (commandLine.names) nameSpans(outcome.walk.record.spans, inputs.names.names);
  outcome.dropped = inputs.blocks.dropped();
  return finish();
}

}  // namespace brenvik
