// What the note makers of each subject share: the list notes are added to,
// the sources they are made from, and the makers the run's gathering calls.
// Each maker turns values of the run into notes; none holds a rule of the
// block table or the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/note.h"
#include "cli/run_notes.h"
#include "platform/system_error.h"

namespace brenvik {

// The notes made so far: `add(kind, fields)` adds one.
struct NoteList {
  std::vector<Note> notes;
  void operator()(NoteKind kind, std::vector<NoteField> fields = {}) { notes.push_back({kind, std::move(fields)}); }
};

using LineSink = std::function<void(const Note&)>;

// The system's own words for an error, with its number beside them.
std::string systemReason(const platform::SystemError& error);
// What the system refused: opening the file, or reading one it opened.
NoteValue refusedVerb(const platform::SystemError& error);

// The argument after the step's, if any.
const platform::NativeString* nextArgument(const NoteSources& s, const CommandStep& step);

// walk_notes.cpp: what the walk wrote and read, and why a line had no
// patch file.
void walked(NoteList& add, const NoteSources& s);

// load_notes.cpp: why a file given could not be loaded, and what to do.
void unreadable(NoteList& add, const NoteSources& s, const CommandStep& step);

// check_notes.cpp: what --check= found beyond the console's lines.
void checkedUnreadable(NoteList& add, const NoteSources& s);
void conflicts(NoteList& add, const NoteSources& s, const CheckOutcome& check);
void checkedDirectories(NoteList& add, const NoteSources& s);
void diagnostics(NoteList& add, const NoteSources& s, const CheckOutcome& check);
// A patch file's verdict, and the first record with each kind of problem
// it has, as the console prints them.
void patchLines(const PatchFileRead& patch, const CheckedPatch& checked, const std::optional<DroppedBlock>& dropped,
                const std::vector<platform::NativeString>& firmwareFiles, const LineSink& lines);

// apply_notes.cpp: --apply=, --undo= and --port=.
void applied(NoteList& add, const NoteSources& s);
void ported(NoteList& add, const NoteSources& s, const PortOutcome& port);

}  // namespace brenvik
