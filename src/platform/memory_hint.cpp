// Hints to the system about memory the program is about to fill.
#include "platform/platform.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void prepareForFill(void* data, std::size_t size) {
#if defined(__linux__)
  // Below this the calls would cost more than the page faults they save.
  constexpr std::size_t kWorthIt = std::size_t{1} << 20;
  if (size < kWorthIt) return;
  // Only whole pages inside the buffer are touched by the advice. Large
  // buffers are backed by huge pages where the system allows it, and all
  // their pages are made present in one call instead of one fault each.
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t last = (start + size) / pageSize * pageSize;
  if (last <= first) return;
  void* pages = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  madvise(pages, length, MADV_HUGEPAGE);
  madvise(pages, length, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace platform
