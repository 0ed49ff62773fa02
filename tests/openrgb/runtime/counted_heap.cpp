// The global operator new and delete, each block tagged with its size so that
// heap_live_bytes can say what is held. In a file of their own: inlined
// beside the code that allocates, the compiler takes the tag's offset for a
// mismatched free.
#include "counted_heap.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_live{0};
constexpr size_t kTag = alignof(std::max_align_t);
}  // namespace

long long heap_live_bytes() { return g_live; }

void* operator new(size_t n) {
    void* block = std::malloc(n + kTag);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(block) = n;
    g_live += static_cast<long long>(n);
    return static_cast<char*>(block) + kTag;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - kTag;
    g_live -= static_cast<long long>(*reinterpret_cast<size_t*>(block));
    std::free(block);
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
