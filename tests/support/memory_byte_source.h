#pragma once

#include "byte_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace lorvane::testing {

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

    // What the reads delivered, for checking how often the bytes were read.
    std::int64_t bytesRead = 0;
    int reads = 0;

    ByteCount size() override
    {
        return ByteCount(reportedSize.value_or(static_cast<std::int64_t>(bytes.size())));
    }

    std::optional<textcore::SourceIdentity> identity() const override { return reportedIdentity; }

    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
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
        return n;
    }
};

} // namespace lorvane::testing
