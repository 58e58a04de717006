// The text of a ported patch file: the original's lines kept (comments,
// directives, pragmas), each record replaced by a comment with its old
// address and the record at its new place, with the old bytes the new
// firmware holds there. Address offset lines become comments: the records
// written give whole addresses.
#pragma once

#include <string>
#include <string_view>

#include "port/port_patch.h"
#include "vkp/vkp_reader.h"

namespace brenvik {

// `original` is the file `patch` was read from; every record of `ported`
// must be ported. Every line ends in CR LF.
std::string portedFileText(std::string_view original, const VkpFile& patch, const PortedPatch& ported);

}  // namespace brenvik
