#include "line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lorvane::textview {
namespace {

// unitStartAtOrBefore looks back at most this many bytes, and a unit starting there
// is decoded from at most this many after the byte asked about.
constexpr std::int64_t kLookBack = 3;
constexpr std::int64_t kLookAhead = 3;
constexpr std::int64_t kMaxUnitBytes = 4;

} // namespace

LineReader::LineReader(const textcore::LineSource& source, LineNumber line, std::size_t window)
    : source_(source)
    , line_(line)
    , length_(source.lineLength(line))
    , window_(static_cast<std::int64_t>(window))
{
    assert(window >= 16);
}

std::string_view LineReader::bytes(ByteOffset fromOffset, ByteOffset toOffset)
{
    const std::int64_t length = length_.value;
    const std::int64_t from = std::clamp<std::int64_t>(fromOffset.value, 0, length);
    const std::int64_t to = std::clamp<std::int64_t>(toOffset.value, from, length);
    const auto heldEnd = begin_ + static_cast<std::int64_t>(held_.size());
    if (from < begin_ || to > heldEnd) {
        if (length <= window_) {
            fill(0, length);
        } else if (to - from > window_ / 2) {
            fill(from, to);
        } else {
            // On a grid of half windows, so that a range no longer than that always
            // fits, and a window moved along the line shares half of itself with the last.
            const std::int64_t step = window_ / 2;
            const std::int64_t begin = from / step * step;
            fill(begin, std::min(length, begin + window_));
        }
    }
    return std::string_view(held_).substr(static_cast<std::size_t>(from - begin_), static_cast<std::size_t>(to - from));
}

ByteOffset LineReader::unitStart(ByteOffset at)
{
    assert(at.value >= 0 && at <= ByteOffset(0) + length_);
    const std::int64_t from = std::max<std::int64_t>(0, at.value - kLookBack);
    const std::string_view near = bytes(ByteOffset(from), at + ByteCount(kLookAhead));
    return ByteOffset(from + static_cast<std::int64_t>(unitStartAtOrBefore(near, static_cast<std::size_t>(at.value - from))));
}

Unit LineReader::unitAt(ByteOffset at)
{
    assert(at.value >= 0 && at < ByteOffset(0) + length_);
    return decodeUnit(bytes(at, at + ByteCount(kMaxUnitBytes)), 0);
}

ByteOffset LineReader::previousUnit(ByteOffset at)
{
    assert(at.value > 0);
    return unitStart(at - ByteCount(1));
}

void LineReader::release()
{
    begin_ = 0;
    std::string().swap(held_);
    std::string().swap(spare_);
}

void LineReader::fill(std::int64_t begin, std::int64_t end)
{
    spare_.resize(static_cast<std::size_t>(end - begin));
    const std::int64_t keepFrom = std::max(begin, begin_);
    const std::int64_t keepTo = std::min(end, begin_ + static_cast<std::int64_t>(held_.size()));
    if (keepFrom < keepTo) {
        std::memcpy(spare_.data() + (keepFrom - begin), held_.data() + (keepFrom - begin_),
                    static_cast<std::size_t>(keepTo - keepFrom));
        read(begin, keepFrom, spare_.data());
        read(keepTo, end, spare_.data() + (keepTo - begin));
    } else {
        read(begin, end, spare_.data());
    }
    held_.swap(spare_);
    begin_ = begin;
}

void LineReader::read(std::int64_t begin, std::int64_t end, char* out) const
{
    const auto wanted = static_cast<std::size_t>(end - begin);
    const std::size_t got = textcore::readLineInto(source_, line_, ByteOffset(begin), std::span<char>(out, wanted));
    // A source shorter than it said: what is missing reads as zero bytes, not as
    // whatever the buffer held before.
    assert(got == wanted);
    std::memset(out + got, 0, wanted - got);
}

} // namespace lorvane::textview
