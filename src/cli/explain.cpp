// The note lines of --explain.
#include "cli/explain.h"

namespace brenvik {

// Each line takes its text from noteLineText, and noteLines runs noteLine over the list in order,
// so an empty list gives no lines.
platform::NativeString noteLine(const Note& note) {
  return platform::fromAscii("note: ") + noteLineText(note) + platform::fromAscii("\n");
}

std::vector<platform::NativeString> noteLines(const std::vector<Note>& notes) {
  std::vector<platform::NativeString> lines;
  lines.reserve(notes.size());
  for (const Note& note : notes) lines.push_back(noteLine(note));
  return lines;
}

}  // namespace brenvik
