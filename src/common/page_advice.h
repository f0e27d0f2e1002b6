#pragma once

// Advice to the operating system about the pages under a buffer: the one place that speaks to its
// memory manager. Only advice: a buffer and what is written to it stay the same either way.

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvane {

// The large pages of Linux on x86-64 (transparent huge pages): 2 MiB.
inline constexpr std::uintptr_t kLargePageBytes = std::uintptr_t{2} << 20;

// Asks for large pages under a fresh buffer of many rows that is about to be written once from
// start to end, so that its first writes fault in 2 MiB at a time rather than 4 KiB; only the
// whole large pages inside the buffer are advised. It pays where the kernel leaves large pages
// to such advice (transparent huge pages in "madvise" mode): a plain scatter layer of 10^7 rows,
// 80 MB of positions, then resolves in about 60% of the time. Elsewhere it does nothing.
inline void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLargePageBytes - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quorvane
