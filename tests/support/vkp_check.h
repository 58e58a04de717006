// A check of VKP patch file text that does not go through brenvik's own
// code: what a flasher that reads the file line by line would accept.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Empty when `text` is a valid VKP patch file, else what is wrong with it
// (and on which line). Valid: at least one line; every line ends in CR LF,
// with no other CR or LF in it; a line is either a comment (it starts with
// ';': the CXC directive, header lines, the version trailer) or a patch line
// "ADDRESS: OLD NEW" with 1 to 8 upper-case hex digits of address and as
// many old as new bytes, 1 to 16, two upper-case hex digits each; the
// directive ";pAtChFiLe=" may only be the first line.
std::string vkpProblem(std::string_view text);

}  // namespace testing_support
