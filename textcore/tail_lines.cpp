/*
 * Builds a small line view from the end of a source by reading a window, finding the line starts
 * in it and widening the window until enough are found. The lines kept are offset pairs into one
 * owned buffer, trimmed to begin at the first of them. The line queries then work on that buffer
 * alone, without the source.
 */
#include "tail_lines.h"

#include "line_scan.h"

#include <algorithm>
#include <cstring>

namespace lorvane::textcore {
namespace {

// Reads [from, from + length) into out, fewer bytes only where the source ends first.
std::size_t readRange(ByteSource& source, ByteOffset from, std::span<char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = source.readAt(from + ByteCount::of(got), out.subspan(got));
        if (n == 0)
            break;
        // A source may deliver less than asked, so reading goes on until out is full or a read
        // gives 0.
        got += std::min(n, out.size() - got);
    }
    return got;
}

} // namespace

std::optional<TailLines> TailLines::read(ByteSource& source, ByteCount size, LineCount wanted)
{
    const std::size_t want = std::max(LineCount(1), wanted).toSize();
    std::size_t reach = kFirstReach;
    for (;;) {
        const ByteOffset from = std::max(ByteOffset(0), ByteOffset::after(size) - ByteCount::of(reach));
        TailLines tail;
        tail.bytes_.resize((ByteOffset::after(size) - from).toSize());
        // The second resize drops the tail of the buffer that a source shorter than size did not
        // fill.
        tail.bytes_.resize(readRange(source, from, tail.bytes_));
        const std::string& bytes = tail.bytes_;
        // Where the text starts a line surely starts; elsewhere only after a break seen here.
        std::vector<LineStart> starts;
        if (from.isFirst())
            starts.push_back(LineStart::at(0, false));
        BytesBefore before;
        // The window may open in the middle of a line or of a CR LF. That is harmless to the
        // lengths: the break before the first start found belongs to no line listed here.
        before.textStart = false;
        scanLineStarts(bytes.data(), 0, bytes.size(), before, true, [&](LineStart start) { starts.push_back(start); });
        const bool enough = from.isFirst() || starts.size() >= want;
        if (!enough) {
            if (reach >= kLongestReach)
                return std::nullopt;
            // The window grows from 256 KiB to 1 MiB to 4 MiB, each time read again whole.
            reach = std::min(reach * 4, kLongestReach);
            continue;
        }
        const std::size_t first = starts.size() > want ? starts.size() - want : 0;
        for (std::size_t i = first; i < starts.size(); ++i) {
            // A line ends where the break before the next start begins: in "ab\r\ncd" the second
            // start is 4 with a break of 2, so the first line is 0 to 2.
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

LineCount TailLines::lineCount() const { return LineCount::of(lines_.size()); }

ByteCount TailLines::lineLength(LineNumber line) const
{
    if (!line.isWithin(lineCount()))
        return ByteCount(0);
    const Line& l = lines_[line.index()];
    return ByteCount::of(l.end - l.begin);
}

std::size_t TailLines::readLine(LineNumber line, ByteOffset from, std::span<char> out) const
{
    const ByteCount length = lineLength(line);
    if (!from.isWithin(length))
        return 0;
    // A line out of range has length 0 and has returned above, so the index is valid here.
    const Line& l = lines_[line.index()];
    const std::size_t n = std::min(out.size(), (length - from.fromFirst()).toSize());
    std::memcpy(out.data(), bytes_.data() + l.begin + from.index(), n);
    return n;
}

ByteCount TailLines::longestLine() const { return ByteCount::of(longest_); }

bool TailLines::endsAtLoneCr(LineNumber line) const
{
    // The last line has no break, and leaving it out also keeps the access to the following line
    // in range.
    if (!line.isWithin(lineCount() - LineCount(1)))
        return false;
    const Line& shown = lines_[line.index()];
    // A gap of one byte rules out CR LF; the byte itself then tells CR from LF.
    return lines_[line.index() + 1].begin == shown.end + 1 && bytes_[shown.end] == '\r';
}

} // namespace lorvane::textcore
