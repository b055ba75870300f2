#include "tail_lines.h"

#include "line_scan.h"

#include <algorithm>
#include <cstring>

namespace lorvane::textcore {
namespace {

// Reads [from, from + length) into out, fewer bytes only where the source ends first.
std::size_t readRange(ByteSource& source, std::int64_t from, std::span<char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = source.readAt(ByteOffset(from + static_cast<std::int64_t>(got)), out.subspan(got));
        if (n == 0)
            break;
        got += std::min(n, out.size() - got);
    }
    return got;
}

} // namespace

std::optional<TailLines> TailLines::read(ByteSource& source, ByteCount size, LineCount wanted)
{
    const auto want = static_cast<std::size_t>(std::max<std::int64_t>(1, wanted.value));
    std::size_t reach = kFirstReach;
    for (;;) {
        const std::int64_t from = std::max<std::int64_t>(0, size.value - static_cast<std::int64_t>(reach));
        TailLines tail;
        tail.bytes_.resize(static_cast<std::size_t>(size.value - from));
        tail.bytes_.resize(readRange(source, from, tail.bytes_));
        const std::string& bytes = tail.bytes_;
        // Where the text starts a line surely starts; elsewhere only after a break seen here.
        std::vector<LineStart> starts;
        if (from == 0)
            starts.push_back(LineStart::at(0, false));
        BytesBefore before;
        before.textStart = false;
        scanLineStarts(bytes.data(), 0, bytes.size(), before, true, [&](LineStart start) { starts.push_back(start); });
        const bool enough = from == 0 || starts.size() >= want;
        if (!enough) {
            if (reach >= kLongestReach)
                return std::nullopt;
            reach = std::min(reach * 4, kLongestReach);
            continue;
        }
        const std::size_t first = starts.size() > want ? starts.size() - want : 0;
        for (std::size_t i = first; i < starts.size(); ++i) {
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1].offset() - starts[i + 1].breakLength()
                                                          : bytes.size();
            tail.lines_.push_back({starts[i].offset(), end});
            tail.longest_ = std::max(tail.longest_, end - starts[i].offset());
        }
        // Bytes before the first line kept are of no use.
        const std::size_t drop = tail.lines_.front().begin;
        if (drop > 0) {
            tail.bytes_.erase(0, drop);
            for (Line& line : tail.lines_) {
                line.begin -= drop;
                line.end -= drop;
            }
        }
        return tail;
    }
}

LineCount TailLines::lineCount() const { return LineCount(static_cast<std::int64_t>(lines_.size())); }

ByteCount TailLines::lineLength(LineNumber line) const
{
    if (line.value < 0 || line.value >= lineCount().value)
        return ByteCount(0);
    const Line& l = lines_[static_cast<std::size_t>(line.value)];
    return ByteCount(static_cast<std::int64_t>(l.end - l.begin));
}

std::size_t TailLines::readLine(LineNumber line, ByteOffset from, std::span<char> out) const
{
    const ByteCount length = lineLength(line);
    if (from.value < 0 || from.value >= length.value)
        return 0;
    const Line& l = lines_[static_cast<std::size_t>(line.value)];
    const auto n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(length.value - from.value));
    std::memcpy(out.data(), bytes_.data() + l.begin + static_cast<std::size_t>(from.value), n);
    return n;
}

ByteCount TailLines::longestLine() const { return ByteCount(static_cast<std::int64_t>(longest_)); }

bool TailLines::endsAtLoneCr(LineNumber line) const
{
    if (line.value < 0 || static_cast<std::size_t>(line.value) + 1 >= lines_.size())
        return false;
    const Line& shown = lines_[static_cast<std::size_t>(line.value)];
    return lines_[static_cast<std::size_t>(line.value) + 1].begin == shown.end + 1 && bytes_[shown.end] == '\r';
}

} // namespace lorvane::textcore
