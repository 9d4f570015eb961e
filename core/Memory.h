#pragma once

// Memory for whole textures and pictures: handed out zeroed by the system.
//
// No buffer is advised for transparent huge pages: where the system compacts
// advised memory as it is first touched (Linux's default "madvise" defrag),
// or a virtual machine's host backs huge pages only then, that first touch
// stalls. A fresh 1 GB buffer took 5 to 11 s to touch on one thread (1.6 to
// 2.8 s on 15) against 0.7 s (0.1 s) in the system's default small pages,
// several times what huge pages save over a whole warm operation.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvane {

// Gives the whole pages of [p, p + bytes) back to the system: they cost no
// memory until touched again, and read as zeros then. For a buffer read front
// to back and thrown away afterwards, given back as it is read; elsewhere,
// and for a part under a page, nothing happens.
inline void ReleasePages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (p != nullptr && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

// The largest block ZeroedAllocator hands out; a larger request fails with
// std::bad_alloc as the system's would. Unbounded unless a test sets it, to
// make the texture's memory run out on purpose.
inline std::atomic<std::size_t> zeroedBlockLimit{~std::size_t{0}};

// Allocates zeroed memory straight from the system (calloc), so a buffer of
// zero elements costs no writes: a 4096 x 4096 UndoBuf is free until used.
// Only ZeroedBuffer uses it: it never grows into memory it used before.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 0) n = 1;
        if (n > zeroedBlockLimit.load(std::memory_order_relaxed) / sizeof(T)) throw std::bad_alloc();
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

// A buffer of elements whose value-initialised state is all zero bytes
// (PixelRec, FloatPixel, bytes): made or resized, it holds fresh memory the
// system zeroed, which costs no pass over it. Resizing discards what it
// held, so no element ever keeps an old value: a buffer shrunk and grown
// again is all zeros, not what it held before.
template <class T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are made by zeroing their bytes and copied as bytes");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    ZeroedBuffer() = default;
    explicit ZeroedBuffer(std::size_t count) { resize(count); }
    ZeroedBuffer(std::initializer_list<T> values) {
        resize(values.size());
        std::copy(values.begin(), values.end(), data_);
    }
    ZeroedBuffer(const ZeroedBuffer& other) { *this = other; }
    ZeroedBuffer(ZeroedBuffer&& other) noexcept { swap(other); }
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) {
            resize(other.size_);
            if (size_) std::memcpy(data_, other.data_, size_ * sizeof(T));
        }
        return *this;
    }
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
        ZeroedBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~ZeroedBuffer() { clear(); }

    // Discards the elements and holds `count` fresh zeroed ones.
    void resize(std::size_t count) {
        clear();
        if (count == 0) return;
        data_ = ZeroedAllocator<T>().allocate(count);
        size_ = count;
    }
    void clear() noexcept {
        if (data_) ZeroedAllocator<T>().deallocate(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
    void swap(ZeroedBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    bool operator==(const ZeroedBuffer& other) const
        requires std::equality_comparable<T>
    {
        return size_ == other.size_ && std::equal(begin(), end(), other.begin());
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kelvane
