// The build date shown in the banner. BRENVIK_BUILD_DATE comes from the
// header that the build writes (cmake/WriteBuildDate.cmake): the day the tool
// is built, or the day of SOURCE_DATE_EPOCH when that is set.
#include "brenvik_build_date.h"
#include "cli/driver.h"

namespace brenvik {

std::string buildDate() { return BRENVIK_BUILD_DATE; }

}  // namespace brenvik
