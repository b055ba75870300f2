#pragma once

#include "byte_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::testing {

// Identities for sources that say which file they read: the same file, another one.
inline constexpr textcore::SourceIdentity kFile{7, 4242};
inline constexpr textcore::SourceIdentity kOtherFile{7, 4243};

// The lock of a source's reads, which a load's workers make at once as they would of a
// file; a copied source has one of its own.
struct ReadLock {
    std::mutex mutex;
    ReadLock() = default;
    ReadLock(const ReadLock&) {}
    ReadLock& operator=(const ReadLock&) { return *this; }
};

// A ByteSource over bytes in memory, with the faults a file being written can show:
// reads that fail, a size() that is not the truth, short reads.
class MemoryByteSource final : public textcore::ByteSource {
public:
    explicit MemoryByteSource(std::string initial = {}) : bytes(std::move(initial)) {}

    std::string bytes;
    // Reads give the bytes before this offset; a read starting at it throws.
    std::optional<std::int64_t> failAt;
    // What size() answers instead of the length of bytes.
    std::optional<std::int64_t> reportedSize;
    // The most one read gives.
    std::size_t maxRead = std::numeric_limits<std::size_t>::max();
    // What identity() answers.
    std::optional<textcore::SourceIdentity> reportedIdentity;
    // Ranges [begin, end) that nextData() reports as holes, as a sparse file's; the
    // test puts zeros there in bytes.
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;

    // Whether the load may read from several threads at once.
    bool concurrent = true;

    // What the reads delivered, for checking how often the bytes were read.
    std::int64_t bytesRead = 0;
    int reads = 0;
    std::int64_t holeBytesRead = 0;  // of bytesRead, those inside holes

    ByteCount size() override
    {
        return ByteCount(reportedSize.value_or(static_cast<std::int64_t>(bytes.size())));
    }

    std::optional<textcore::SourceIdentity> identity() const override { return reportedIdentity; }
    bool concurrentReads() const override { return concurrent; }

    ByteOffset nextData(ByteOffset from) override
    {
        for (const auto& [begin, end] : holes) {
            if (from.value >= begin && from.value < end)
                return ByteOffset(std::min(end, static_cast<std::int64_t>(bytes.size())));
        }
        return from;
    }

    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
        const std::lock_guard lock(lock_.mutex);
        ++reads;
        std::int64_t end = static_cast<std::int64_t>(bytes.size());
        if (failAt) {
            if (offset.value >= *failAt)
                throw std::runtime_error("injected read failure");
            end = std::min(end, *failAt);
        }
        if (offset.value < 0 || offset.value >= end)
            return 0;
        const std::size_t n = std::min({out.size(), static_cast<std::size_t>(end - offset.value), maxRead});
        std::memcpy(out.data(), bytes.data() + offset.value, n);
        bytesRead += static_cast<std::int64_t>(n);
        const std::int64_t readEnd = offset.value + static_cast<std::int64_t>(n);
        for (const auto& [begin, holeEnd] : holes)
            holeBytesRead += std::max<std::int64_t>(0, std::min(readEnd, holeEnd) - std::max(offset.value, begin));
        return n;
    }

private:
    ReadLock lock_;
};

// `bytes` as the watched file's: a source with kFile's identity, so that a load of it
// after another such source is taken as the same file read again.
inline MemoryByteSource fileSource(std::string bytes)
{
    MemoryByteSource source(std::move(bytes));
    source.reportedIdentity = kFile;
    return source;
}

// A source of `head`, then a hole of `hole` zero bytes, then `tail`, without holding the
// hole: a sparse file far larger than memory.
class SparseByteSource final : public textcore::ByteSource {
public:
    SparseByteSource(std::string head, std::int64_t hole, std::string tail)
        : head_(std::move(head)), hole_(hole), tail_(std::move(tail))
    {
    }

    std::optional<textcore::SourceIdentity> reportedIdentity;
    std::int64_t holeBytesRead = 0;
    std::int64_t bytesRead = 0;

    std::int64_t holeBegin() const { return static_cast<std::int64_t>(head_.size()); }
    std::int64_t holeEnd() const { return holeBegin() + hole_; }
    ByteCount size() override { return ByteCount(holeEnd() + static_cast<std::int64_t>(tail_.size())); }
    std::optional<textcore::SourceIdentity> identity() const override { return reportedIdentity; }
    bool concurrentReads() const override { return true; }
    ByteOffset nextData(ByteOffset from) override
    {
        return from.value >= holeBegin() && from.value < holeEnd() ? ByteOffset(holeEnd()) : from;
    }

    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
        const std::lock_guard lock(lock_.mutex);
        std::size_t n = 0;
        while (n < out.size()) {
            const std::int64_t at = offset.value + static_cast<std::int64_t>(n);
            std::size_t piece = 0;
            if (at < holeBegin()) {
                piece = std::min(out.size() - n, head_.size() - static_cast<std::size_t>(at));
                std::memcpy(out.data() + n, head_.data() + at, piece);
            } else if (at < holeEnd()) {
                piece = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size() - n), holeEnd() - at));
                std::memset(out.data() + n, 0, piece);
                holeBytesRead += static_cast<std::int64_t>(piece);
            } else if (const auto inTail = static_cast<std::size_t>(at - holeEnd()); inTail < tail_.size()) {
                piece = std::min(out.size() - n, tail_.size() - inTail);
                std::memcpy(out.data() + n, tail_.data() + inTail, piece);
            } else {
                break;
            }
            n += piece;
        }
        bytesRead += static_cast<std::int64_t>(n);
        return n;
    }

private:
    ReadLock lock_;
    std::string head_;
    std::int64_t hole_;
    std::string tail_;
};

} // namespace lorvane::testing
