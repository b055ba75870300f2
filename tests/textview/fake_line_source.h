#pragma once

#include "line_source.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvane::testing {

// A LineSource whose lines are made on demand and which records which lines were read
// and how many bytes were copied out of it.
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

    // Makes a line `length` bytes of pattern over and over, computed as it is read and
    // never held, so that a test can have a line of many MiB for nothing.
    void repeatLine(std::int64_t line, std::string pattern, std::int64_t length)
    {
        longest_ = std::max(longest_, length);
        repeated_[line] = Repeated{std::move(pattern), length};
    }

    LineCount lineCount() const override { return LineCount(count_); }
    bool endsAtLoneCr(LineNumber line) const override { return loneCrs.contains(line.value); }
    ByteCount longestLine() const override { return ByteCount(longest_); }
    ByteCount lineLength(LineNumber line) const override
    {
        ++reads[line.value];
        if (const auto found = repeated_.find(line.value); found != repeated_.end())
            return ByteCount(found->second.length);
        return ByteCount(static_cast<std::int64_t>(made(line.value).size()));
    }
    std::size_t readLine(LineNumber line, ByteOffset from, std::span<char> out) const override
    {
        ++reads[line.value];
        if (failReadsFrom >= 0 && bytesCopied >= failReadsFrom)
            throw std::bad_alloc();
        largestRead = std::max(largestRead, out.size());
        std::size_t n = 0;
        if (const auto found = repeated_.find(line.value); found != repeated_.end()) {
            const Repeated& r = found->second;
            const auto period = static_cast<std::int64_t>(r.pattern.size());
            for (std::int64_t at = from.value; n < out.size() && at < r.length;) {
                const std::int64_t phase = at % period;
                const auto take = static_cast<std::size_t>(
                    std::min({period - phase, r.length - at, static_cast<std::int64_t>(out.size() - n)}));
                std::memcpy(out.data() + n, r.pattern.data() + phase, take);
                n += take;
                at += static_cast<std::int64_t>(take);
            }
        } else {
            const std::string& bytes = made(line.value);
            if (from.value < static_cast<std::int64_t>(bytes.size()))
                n = bytes.copy(out.data(), out.size(), static_cast<std::size_t>(from.value));
        }
        bytesCopied += static_cast<std::int64_t>(n);
        return n;
    }

    // Reports the line's bytes [begin, end) as known zeros, as a document's hole; the
    // line holds zeros there.
    void knowZeros(std::int64_t line, std::int64_t begin, std::int64_t end) { zeros_[line] = {begin, end}; }
    ByteCount knownZeros(LineNumber line, ByteOffset from) const override
    {
        const auto found = zeros_.find(line.value);
        if (found == zeros_.end() || from.value < found->second.first || from.value >= found->second.second)
            return ByteCount(0);
        return ByteCount(found->second.second - from.value);
    }

    void clearCounts() const
    {
        reads.clear();
        bytesCopied = 0;
        largestRead = 0;
    }

    mutable std::map<std::int64_t, int> reads;  // calls that asked about a line, by line
    std::set<std::int64_t> loneCrs;  // lines whose break is a CR alone
    mutable std::int64_t bytesCopied = 0;      // out through readLine
    mutable std::size_t largestRead = 0;        // the most bytes one readLine asked for
    // From this many bytes copied out on, readLine throws std::bad_alloc, as an allocation
    // made while reading would under a memory limit; -1: never.
    mutable std::int64_t failReadsFrom = -1;

private:
    struct Repeated {
        std::string pattern;
        std::int64_t length = 0;
    };

    const std::string& made(std::int64_t line) const
    {
        auto [it, isNew] = made_.try_emplace(line);
        if (isNew)
            it->second = maker_(line);
        return it->second;
    }

    std::int64_t count_;
    Maker maker_;
    std::int64_t longest_;
    std::map<std::int64_t, Repeated> repeated_;
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> zeros_;
    mutable std::unordered_map<std::int64_t, std::string> made_;
};

} // namespace lorvane::testing
