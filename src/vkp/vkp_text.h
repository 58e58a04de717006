// The English text of a patch file's diagnostics, rendered from their
// values; console text, JSON and a web page can each take it or render the
// same values their own way.
#pragma once

#include <string>
#include <string_view>

#include "vkp/vkp_reader.h"

namespace brenvik {

// The kind's name in the JSON form: "placeholder", "old-longer-than-new".
std::string_view vkpKindName(VkpDiagnostic::Kind kind);

// Why: "placeholder 'XX' in the data: the patch must be edited before use".
std::string vkpReason(const VkpDiagnostic& diagnostic);

// Where and why: "line 3, column 7: ...", "warning: " before a warning's
// reason; a diagnostic of the whole file has no place.
std::string vkpDiagnosticText(const VkpDiagnostic& diagnostic);

}  // namespace brenvik
