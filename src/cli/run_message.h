// The one message a run prints after its banner ("unable to read 'fw.bin'",
// "no file to write patchstring to: ...", the help or usage text, or none):
// the console shows it, and the JSON form carries it.
#pragma once

#include <string>

#include "cli/run_outcome.h"
#include "platform/native_string.h"

namespace brenvik {

// The text printed when there is nothing to patch.
extern const char kUsageText[];

// What --help prints: a usage line, every switch and option (kOptions), one
// line each, and a few example command lines.
std::string helpText();

// What a run prints after its banner: the help or usage text, or the one
// message of how it ended, or nothing. Names appear as they were given,
// byte for byte; with `escapeNames`, their control characters are escaped
// (escapeControls), so that a name cannot act on a terminal.
platform::NativeString runMessage(const RunOutcome& outcome, bool escapeNames);

// "unable to write '<name>'\n": a patch file, or the --outcome= file, that
// could not be written whole; the name escaped as runMessage escapes it.
platform::NativeString unableToWrite(const platform::NativeString& name, bool escapeNames);

}  // namespace brenvik
