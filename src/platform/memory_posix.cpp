// Memory hints on POSIX systems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory.h"

namespace platform {

// Hints to the system about memory the program is about to write or read.
// Linux backs whole pages in one call and takes huge pages where they fit;
// elsewhere the bytes come in fault by fault as ever.
void prepareForWriting(void* data, std::size_t size) {
#if defined(__linux__)
  // Only whole pages inside the buffer are touched by the advice. Buffers
  // of 2 MiB or more are backed by huge pages where the system allows it
  // (smaller ones are left alone: advising part of the heap would split it
  // into many mappings).
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t last = (start + size) / pageSize * pageSize;
  if (last <= first) return;
  void* pages = reinterpret_cast<void*>(first);
  const std::size_t length = last - first;
  if (length >= (std::size_t{2} << 20)) madvise(pages, length, MADV_HUGEPAGE);
  madvise(pages, length, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

void prepareForRead(const void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_READ)
  // From the start of the page that holds the first byte: still inside the
  // mapping, which starts on a page. A system without the advice refuses
  // it.
  if (size == 0) return;
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = start / pageSize * pageSize;
  madvise(reinterpret_cast<void*>(first), size + (start - first), MADV_POPULATE_READ);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace platform
