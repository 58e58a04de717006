// One run of brenvik: arguments in, patch files and console text out.
#pragma once

#include <string>
#include <vector>

#include "platform/native_string.h"

namespace brenvik {

// The date the tool was built, as "Aug  3 2011".
std::string buildDate();

// Runs the tool on `arguments` (the program name first) and returns the exit
// status: 0 when every patch line was written, 1 otherwise.
int runBrenvik(const std::vector<platform::NativeString>& arguments);

}  // namespace brenvik
