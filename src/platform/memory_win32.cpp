// Memory hints on Windows: the system brings pages in as they are first
// touched; no hint is given.
#include "platform/memory.h"

namespace platform {

void prepareForWriting(void*, std::size_t) {}
void prepareForRead(const void*, std::size_t) {}

}  // namespace platform
