#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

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
    // At least `bytes` writable bytes right after size(), growing geometrically if needed.
    std::span<char> appendSpace(std::size_t bytes);
    // Takes `bytes` of the space after size() into the content.
    void commit(std::size_t bytes)
    {
        assert(bytes <= capacity_ - size_);
        size_ += bytes;
    }
    void truncate(std::size_t bytes)
    {
        assert(bytes <= size_);
        size_ = bytes;
    }
    // Gives the whole pages after size() back to the system; capacity stays.
    void releaseUnused();

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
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
        if (region_.capacity() - region_.size() < sizeof(T))
            region_.appendSpace(sizeof(T));
        std::memcpy(region_.data() + region_.size(), &value, sizeof(T));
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
