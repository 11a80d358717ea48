#include "ipc/huge_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace quorin::desktop::ipc {

void grow_heap_on_huge_pages(std::size_t bytes) noexcept {
  // Blocks of this size come from the heap rather than a mapping of their own, and what is freed
  // at the heap's top stays there.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
  void* block = std::malloc(bytes - 4096);
  if (block) prefer_huge_pages(block, bytes - 4096);
  std::free(block);
}

void prefer_huge_pages(const void* data, std::size_t size) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace quorin::desktop::ipc
