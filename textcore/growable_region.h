#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define LORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef LORVANE_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace lorvane::textcore {

// A contiguous byte region that grows in place or moves without copying (an anonymous
// mapping resized by the kernel), so growing never holds two copies of its content.
// Pointers into it are valid until the next reserve() or appendSpace().
class GrowableRegion {
public:
    GrowableRegion() = default;
    ~GrowableRegion();
    GrowableRegion(GrowableRegion&& other) noexcept;
    GrowableRegion& operator=(GrowableRegion&& other) noexcept;
    GrowableRegion(const GrowableRegion&) = delete;
    GrowableRegion& operator=(const GrowableRegion&) = delete;

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    // Makes room for at least `bytes` in all; throws std::bad_alloc when the kernel refuses.
    void reserve(std::size_t bytes);
    // At least `bytes` writable bytes right after size(), growing geometrically if
    // needed; asked for none, up to kSpareBytes of what is already there.
    std::span<char> appendSpace(std::size_t bytes)
    {
        if (capacity_ - size_ < bytes)
            grow(bytes);
        const std::size_t lent = std::min(capacity_ - size_, bytes == 0 ? kSpareBytes : bytes);
        if (size_ + lent > lentEnd_) {
            markAddressable(lentEnd_, size_ + lent);
            lentEnd_ = size_ + lent;
        }
        return {data_ + size_, lent};
    }
    // Takes `bytes` of the space appendSpace() gave into the content.
    void commit(std::size_t bytes)
    {
        assert(bytes <= lentEnd_ - size_);
        size_ += bytes;
        markUnaddressable(size_, lentEnd_);
        lentEnd_ = size_;
    }
    void truncate(std::size_t bytes)
    {
        assert(bytes <= size_);
        markUnaddressable(bytes, lentEnd_);
        size_ = lentEnd_ = bytes;
    }
    // Gives the whole pages after size() back to the system; capacity stays.
    void releaseUnused();

    static constexpr std::size_t kSpareBytes = std::size_t{1} << 20;

private:
    // Under AddressSanitizer the bytes past the content are unaddressable but for those
    // appendSpace() lent out, so that a read past the end is reported even inside the
    // reservation, which the sanitizer cannot see as one allocation.
    // Room for `bytes` more after size(), geometrically.
    void grow(std::size_t bytes);
    void markUnaddressable([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t to) const
    {
#ifdef LORVANE_ADDRESS_SANITIZER
        if (to > from)
            ASAN_POISON_MEMORY_REGION(data_ + from, to - from);
#endif
    }
    void markAddressable([[maybe_unused]] std::size_t from, [[maybe_unused]] std::size_t to) const
    {
#ifdef LORVANE_ADDRESS_SANITIZER
        if (to > from)
            ASAN_UNPOISON_MEMORY_REGION(data_ + from, to - from);
#endif
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t lentEnd_ = 0;  // appendSpace() lent [size_, lentEnd_)
    std::size_t capacity_ = 0;
};

// A growable array of trivially copyable values over a GrowableRegion.
template <class T>
class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    std::size_t size() const { return region_.size() / sizeof(T); }
    bool empty() const { return region_.size() == 0; }
    std::size_t bytes() const { return region_.size(); }

    const T& operator[](std::size_t i) const
    {
        assert(i < size());
        return items()[i];
    }
    const T& back() const { return (*this)[size() - 1]; }
    std::span<const T> view() const { return {items(), size()}; }

    void reserve(std::size_t count) { region_.reserve(count * sizeof(T)); }
    void push_back(T value)
    {
        std::memcpy(region_.appendSpace(sizeof(T)).data(), &value, sizeof(T));
        region_.commit(sizeof(T));
    }
    void pop_back()
    {
        assert(!empty());
        region_.truncate(region_.size() - sizeof(T));
    }
    void truncate(std::size_t count)
    {
        assert(count <= size());
        region_.truncate(count * sizeof(T));
    }
    void releaseUnused() { region_.releaseUnused(); }

private:
    // The region starts on a page boundary, so it is aligned for any T.
    const T* items() const { return reinterpret_cast<const T*>(region_.data()); }

    GrowableRegion region_;
};

} // namespace lorvane::textcore
