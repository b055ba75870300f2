#pragma once

#include "line_source.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvane::testing {

// A LineSource whose lines are made on demand and which records which lines were read.
class FakeLineSource final : public textcore::LineSource {
public:
    using Maker = std::function<std::string(std::int64_t line)>;

    FakeLineSource(std::int64_t count, Maker maker, std::int64_t longest)
        : count_(count), maker_(std::move(maker)), longest_(longest) {}

    explicit FakeLineSource(std::vector<std::string> lines)
        : count_(static_cast<std::int64_t>(lines.size())), longest_(0)
    {
        for (const auto& line : lines)
            longest_ = std::max(longest_, static_cast<std::int64_t>(line.size()));
        maker_ = [lines = std::move(lines)](std::int64_t line) { return lines[static_cast<std::size_t>(line)]; };
    }

    LineCount lineCount() const override { return LineCount(count_); }
    ByteCount longestLine() const override { return ByteCount(longest_); }
    std::string_view lineBytes(LineNumber line) const override
    {
        ++reads[line.value];
        auto [it, made] = made_.try_emplace(line.value);
        if (made)
            it->second = maker_(line.value);
        return it->second;
    }

    mutable std::map<std::int64_t, int> reads;

private:
    std::int64_t count_;
    Maker maker_;
    std::int64_t longest_;
    mutable std::unordered_map<std::int64_t, std::string> made_;
};

} // namespace lorvane::testing
