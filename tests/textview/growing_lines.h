#pragma once
// A line source whose last line grows and to which lines are added, as a log's are.

#include "line_source.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::testing {

// The bytes of a grown line move to a new buffer, as a store's may.
class GrowingLines final : public textcore::LineSource {
public:
    explicit GrowingLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    void grow(const std::string& lastLineMore, const std::vector<std::string>& newLines)
    {
        std::string moved = lines_.back() + lastLineMore;
        moved.reserve(moved.size() + 64);
        lines_.back().swap(moved);
        lines_.insert(lines_.end(), newLines.begin(), newLines.end());
    }

    LineCount lineCount() const override { return LineCount(static_cast<std::int64_t>(lines_.size())); }
    ByteCount lineLength(LineNumber line) const override
    {
        return ByteCount(static_cast<std::int64_t>(lines_[static_cast<std::size_t>(line.value)].size()));
    }
    std::size_t readLine(LineNumber line, ByteOffset from, std::span<char> out) const override
    {
        const std::string& bytes = lines_[static_cast<std::size_t>(line.value)];
        if (from.value >= static_cast<std::int64_t>(bytes.size()))
            return 0;
        return bytes.copy(out.data(), out.size(), static_cast<std::size_t>(from.value));
    }
    ByteCount longestLine() const override
    {
        std::size_t longest = 0;
        for (const std::string& line : lines_)
            longest = std::max(longest, line.size());
        return ByteCount(static_cast<std::int64_t>(longest));
    }

private:
    std::vector<std::string> lines_;
};

} // namespace lorvane::testing
