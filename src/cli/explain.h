// --explain: the reasons behind a run's console text, as lines that each
// begin with "note: ", printed after the text the run prints anyway. They
// are made from what the loaders, the command line and the walk report as
// values; nothing here reads a file the run did not read, but for the
// patch files it wrote.
#pragma once

#include <vector>

#include "cli/command_line.h"
#include "cli/run_inputs.h"
#include "patch/patch_generator.h"
#include "patch/patch_map.h"
#include "platform/platform.h"

namespace brenvik {

// Why loading ended as it did (`load.end` other than Loaded, Help and
// Version): the file, what was read and what was expected, the system's
// reason, and the remedy where there is one.
platform::NativeString explainLoadEnd(const InputsLoad& load, const std::vector<platform::NativeString>& arguments);

// Why there was nothing to patch (the usage text after a full load).
platform::NativeString explainNothingToPatch(const CommandLine& line, const InputsLoad& load, const RunInputs& inputs);

// Why the walk stopped.
platform::NativeString explainStop(const PatchStop& stop, const FirmwareBlockTable& blocks);

// After a run that wrote its patch files: each file (path, lines, bytes),
// the addresses whose old bytes are the fill byte since no block holds
// them, and the blocks no address can reach.
platform::NativeString explainPatchFiles(const PatchMap& map);
platform::NativeString explainFill(const SegmentMap& segments, const FirmwareBlockTable& blocks, std::uint8_t fillByte);
platform::NativeString explainUnreachableBlocks(const FirmwareBlockTable& blocks);

}  // namespace brenvik
