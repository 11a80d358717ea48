#pragma once
// Large message buffers (a long request line, its unescaped text, a long reply) are written front
// to back once. Backed by 2 MiB pages they cost a page fault per 2 MiB instead of one per 4 KiB,
// and on a virtual machine those faults took most of a long call's time.
#include <cstddef>

namespace quorin::desktop::ipc {

// Asks for huge pages on the whole 2 MiB pages inside [data, data + size), for buffers of a few
// MiB and more; a hint, silently ignored where the system does not offer them.
void prefer_huge_pages(const void* data, std::size_t size) noexcept;

// Grows the heap of the main thread by `bytes` at once, backed by huge pages where the system
// offers them, and keeps it: for a process started for a call that fills fresh memory from its
// first moment, such as a tool's folder search.
void grow_heap_on_huge_pages(std::size_t bytes) noexcept;

}  // namespace quorin::desktop::ipc
