#include "growable_region.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace lorvane::textcore {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t roundUpToPages(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - page)
        throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

} // namespace

GrowableRegion::~GrowableRegion()
{
    if (data_ != nullptr) {
        markAddressable(0, capacity_);  // the addresses may serve another mapping next
        munmap(data_, capacity_);
    }
}

GrowableRegion::GrowableRegion(GrowableRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      lentEnd_(std::exchange(other.lentEnd_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

GrowableRegion& GrowableRegion::operator=(GrowableRegion&& other) noexcept
{
    if (this != &other) {
        GrowableRegion old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        lentEnd_ = std::exchange(other.lentEnd_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void GrowableRegion::reserve(std::size_t bytes)
{
    if (bytes <= capacity_)
        return;
    const std::size_t wanted = roundUpToPages(bytes);
    // The old addresses may be given up by mremap.
    markAddressable(0, capacity_);
    // MAP_NORESERVE: only the pages written count, so a generous reservation costs nothing.
    void* mapped = data_ == nullptr
        ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
        : mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) {
        markUnaddressable(size_, capacity_);
        lentEnd_ = size_;
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(mapped);
    capacity_ = wanted;
    lentEnd_ = size_;
    markUnaddressable(size_, capacity_);
    // Large pages: a gigabyte fills with 512 page faults instead of 262,144, and a file
    // that grows by a few KiB a tick faults once in hundreds of ticks. At most one large
    // page past the end is ever touched. Only a hint: refused, small pages serve.
    if (capacity_ >= kLargePage)
        madvise(data_, capacity_, MADV_HUGEPAGE);
}

void GrowableRegion::grow(std::size_t bytes)
{
    reserve(std::max({size_ + bytes, capacity_ + capacity_ / 2, std::size_t{64} * 1024}));
}

void GrowableRegion::releaseUnused()
{
    const std::size_t keep = roundUpToPages(size_);
    if (data_ != nullptr && keep < capacity_)
        madvise(data_ + keep, capacity_ - keep, MADV_DONTNEED);
}

} // namespace lorvane::textcore
