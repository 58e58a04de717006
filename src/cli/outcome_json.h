// The JSON form of a run's outcome (--outcome=FILE, and the in-memory API).
#pragma once

#include <string>

#include "cli/run_outcome.h"

namespace brenvik {

// `outcome` as one JSON object, UTF-8, ending in a line feed:
//   status, end ("help", "version", "bad-argument", "unreadable",
//   "no-such-directory", "nothing-to-patch", "walked"), message (the console
//   text after the banner), refused (the step that ended loading, or null),
//   stop (how the walk stopped, or null), firmwareFiles, spans, fills, written,
//   dropped, notes.
// Addresses are upper-case hexadecimal strings; names are escaped as the
// notes escape them.
std::string outcomeJson(const RunOutcome& outcome);

}  // namespace brenvik
