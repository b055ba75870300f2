#include "line_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lorvane::textview {
namespace {

// charStartAtOrBefore looks back at most this many bytes, and a decoded character starting there
// is decoded from at most this many after the byte asked about.
constexpr ByteCount kLookBack{3};
constexpr std::int64_t kLookAhead = 3;
constexpr std::int64_t kMaxCharBytes = 4;

} // namespace

LineReader::LineReader(const textcore::LineSource& source, LineNumber line, std::size_t readAhead)
    : source_(source)
    , line_(line)
    , length_(source.lineLength(line))
    , readAhead_(ByteCount::of(readAhead))
{
    assert(readAhead >= 16);
}

std::string_view LineReader::bytes(ByteOffset fromOffset, ByteOffset toOffset)
{
    const ByteOffset end = ByteOffset::after(length_);
    const ByteOffset from = std::clamp(fromOffset, ByteOffset(0), end);
    const ByteOffset to = std::clamp(toOffset, from, end);
    const ByteOffset heldEnd = begin_ + ByteCount::of(held_.size());
    if (from < begin_ || to > heldEnd) {
        if (length_ <= readAhead_) {
            fill(ByteOffset(0), end);
        } else if (to - from > readAhead_ / 2) {
            fill(from, to);
        } else {
            // On a grid of half read-aheads, so that a range no longer than that always
            // fits, and a read-ahead moved along the line shares half of itself with the last.
            const ByteCount step = readAhead_ / 2;
            const ByteOffset begin = ByteOffset::after(from.fromFirst() / step * step);
            fill(begin, std::min(end, begin + readAhead_));
        }
    }
    return std::string_view(held_).substr((from - begin_).toSize(), (to - from).toSize());
}

ByteOffset LineReader::charStart(ByteOffset at)
{
    assert(!at.isNegative() && at <= ByteOffset::after(length_));
    const ByteOffset from = std::max(ByteOffset(0), at - kLookBack);
    const std::string_view near = bytes(from, at + ByteCount(kLookAhead));
    return from + ByteCount::of(charStartAtOrBefore(near, (at - from).toSize()));
}

DecodedChar LineReader::charAt(ByteOffset at)
{
    assert(at.isWithin(length_));
    return decodeChar(bytes(at, at + ByteCount(kMaxCharBytes)), 0);
}

ByteOffset LineReader::previousChar(ByteOffset at)
{
    assert(at > ByteOffset(0));
    return charStart(at - ByteCount(1));
}

void LineReader::release()
{
    begin_ = ByteOffset(0);
    std::string().swap(held_);
    std::string().swap(spare_);
}

void LineReader::fill(ByteOffset begin, ByteOffset end)
{
    spare_.resize((end - begin).toSize());
    const ByteOffset keepFrom = std::max(begin, begin_);
    const ByteOffset keepTo = std::min(end, begin_ + ByteCount::of(held_.size()));
    if (keepFrom < keepTo) {
        std::memcpy(spare_.data() + (keepFrom - begin).toSize(), held_.data() + (keepFrom - begin_).toSize(),
                    (keepTo - keepFrom).toSize());
        read(begin, keepFrom, spare_.data());
        read(keepTo, end, spare_.data() + (keepTo - begin).toSize());
    } else {
        read(begin, end, spare_.data());
    }
    held_.swap(spare_);
    begin_ = begin;
}

void LineReader::read(ByteOffset begin, ByteOffset end, char* out) const
{
    const std::size_t wanted = (end - begin).toSize();
    const std::size_t got = textcore::readLineInto(source_, line_, begin, std::span<char>(out, wanted));
    // A source shorter than it said: what is missing reads as zero bytes, not as
    // whatever the buffer held before.
    assert(got == wanted);
    std::memset(out + got, 0, wanted - got);
}

} // namespace lorvane::textview
