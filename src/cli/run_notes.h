// Gathering a run's notes: every fact that the command line, the loaders,
// the block table and the walk found, and every remedy a fact of the run
// gives, as note values, once.
#pragma once

#include <functional>
#include <vector>

#include "cli/command_line.h"
#include "cli/note.h"
#include "cli/run_inputs.h"
#include "cli/run_outcome.h"
#include "firmware/phone_memory.h"
#include "platform/native_string.h"

namespace brenvik {

// What the notes of a run are made from.
struct NoteSources {
  const CommandLine& commandLine;
  const std::vector<platform::NativeString>& arguments;  // the program name first
  const RunOutcome& outcome;
  const RunInputs& inputs;  // the tables as loading left them
  PhoneMemory* memory;      // over inputs.blocks; none when loading ended the run early
};

std::vector<Note> gatherNotes(const NoteSources& sources);

// The lines the console prints of a check (outcome.check), handed to
// `lines` one at a time as they are made: for a check run each patch file's
// verdict and the first record with each kind of problem it has, then a
// line a pair of files that leave different bytes somewhere; with -e, the
// pairs among the files and with the patch being made, or the files that
// cannot be read.
void checkLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines);

// The lines the console prints of --apply= and --undo=: each file (a
// refused one in the check's words), then the copies written or why none was.
void applyRunLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines);

// The lines the console prints of --apply=, --undo= (applyRunLines) and --free.
void applyLines(const RunOutcome& outcome, const std::function<void(const Note&)>& lines);

// The note for an outcome file that could not be written, with the
// system's reason.
Note outcomeUnwritableNote(const platform::NativeString& path, const platform::SystemError& reason);

}  // namespace brenvik
