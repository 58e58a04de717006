// --explain: a run's notes as lines that each begin with "note: ", printed
// after the text the run prints anyway. They only format the note values
// the outcome carries.
#pragma once

#include <vector>

#include "cli/note.h"
#include "platform/native_string.h"

namespace brenvik {

// One note as --explain prints it: "note: " and its text, names escaped,
// and a line feed.
platform::NativeString noteLine(const Note& note);

// Every note, in order.
std::vector<platform::NativeString> noteLines(const std::vector<Note>& notes);

}  // namespace brenvik
