#pragma once

// Memory for whole textures and pictures: handed out zeroed by the system,
// and backed by huge pages where the system offers them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvane {

// Asks the system to back the whole pages of [p, p + bytes) with huge pages
// (Linux's transparent huge pages, which by default a program must ask for).
// A fresh 4096 x 4096 buffer is then first touched in 2 MiB steps instead of
// 4 KiB ones: 512 times fewer page faults, and the faults cost more than a
// pass of work over the buffer. Untouched pages still cost nothing. Blocks
// under 8 MiB, other systems and a refusal are left as they are.
inline void AdviseHugePages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kLeast = std::size_t{8} << 20;
    if (p == nullptr || bytes < kLeast) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Allocates zeroed memory straight from the system (calloc), so a buffer of
// zero elements costs no writes: a 4096 x 4096 UndoBuf is free until used.
// Value-initialising an element is then a no-op, because it is already zero
// (so a container grown back into memory it used before keeps the old values
// there; the texture buffers and pictures are sized when made).
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 0) n = 1;
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        AdviseHugePages(p, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    void construct(U*) noexcept {}  // memory is already all zeros
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
    }

    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

}  // namespace kelvane
