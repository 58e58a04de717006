// The console text of a run, rendered from its outcome: the messages it
// prints after the banner, and the map of --map.
#pragma once

#include "cli/run_outcome.h"
#include "platform/native_string.h"

namespace brenvik {

// The text printed when there is nothing to patch.
extern const char kUsageText[];

// What --help prints: a usage line, every switch and option, one line each,
// and a few example command lines.
extern const char kHelpText[];

// What a run prints after its banner: the help or usage text, or the one
// message of how it ended ("bad argument 2: -x", "unable to read 'fw.bin'",
// "no file to write patchstring to: …"), or nothing. Names appear as they
// were given, byte for byte; with `toTerminal`, their control characters
// are escaped (escapeControls), so that a name cannot act on a terminal.
platform::NativeString consoleText(const RunOutcome& outcome, bool toTerminal);

// "unable to write '<name>'\n": a patch file, or the --outcome= file, that
// could not be written whole; the name escaped as consoleText escapes it.
platform::NativeString unableToWrite(const platform::NativeString& name, bool toTerminal);

// --map: one line per span of a walk recorded,
// "<patch file> <FIRST>-<LAST> <n> bytes, <r> read, <f> fill, <firmware file>\n"
// with the addresses in upper-case hexadecimal without leading zeros and
// the names escaped; with --names, ", <name>" follows: the name the span
// lies in.
platform::NativeString mapText(const RunOutcome& outcome);

}  // namespace brenvik
