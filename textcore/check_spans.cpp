#include "check_spans.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lorvane::textcore {

void CheckSpans::written(ByteOffset at, std::span<const char> bytes)
{
    const std::size_t from = at.index();
    // Within the kept head, writes go on from where it ends: a gap would hold bytes never read.
    assert(from >= kKept || from <= head_.size());
    if (from >= kKept)
        return;
    const std::size_t n = std::min(bytes.size(), kKept - from);
    if (head_.size() < from + n)
        head_.resize(from + n);
    std::memcpy(head_.data() + from, bytes.data(), n);
}

void CheckSpans::writtenZeros(ByteOffset at, ByteCount count)
{
    const std::size_t from = at.index();
    if (from >= kKept)
        return;
    const std::size_t end = from + std::min(count.toSize(), kKept - from);
    if (head_.size() < end)
        head_.resize(end);
    std::memset(head_.data() + from, 0, end - from);
}

void CheckSpans::truncated(ByteCount length)
{
    if (length.toSize() < head_.size())
        head_.resize(length.toSize());
}

void CheckSpans::lastSealed(std::span<const char> block)
{
    const std::size_t kept = std::min(block.size(), kKept);
    lastSealedEnd_.assign(block.data() + block.size() - kept, kept);
}

void CheckSpans::lastSealedRewritten(std::span<const char> block)
{
    // Only what was kept before: a cut into the block dropped it.
    const std::size_t kept = lastSealedEnd_.size();
    lastSealedEnd_.assign(block.data() + block.size() - kept, kept);
}

void CheckSpans::releaseSlack()
{
    head_.shrink_to_fit();
    lastSealedEnd_.shrink_to_fit();
}

CheckSpans::Check CheckSpans::check(ByteSource& source, ByteCount heldSize, ByteCount announced,
                                    const std::function<void(ByteOffset, std::span<char>)>& copyHeld)
{
    const std::size_t held = heldSize.toSize();
    assert(announced > heldSize);
    assert(head_.size() == std::min(held, kKept));
    // Fewer than two spans' worth is compared whole.
    const std::size_t span = held <= 2 * kSpan ? held : kSpan;
    const std::size_t ahead = std::min(kReadAhead, (announced - heldSize).toSize());
    Check result;
    // The held span first, then what the source has there, then the bytes after it: one
    // buffer kept from tick to tick, as every tick that finds an append needs it. (A span
    // is the whole text below two spans' worth: up to 2 * kSpan.)
    constexpr std::size_t kBufferBytes = 2 * (2 * kSpan) + kReadAhead;
    if (!buffer_)
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    assert(2 * span + ahead <= kBufferBytes);
    char* const heldSpan = buffer_.get();
    char* const read = heldSpan + span;
    // Reads `length` bytes at `from`, fewer only at the source's end.
    const auto readInto = [&](std::size_t from, std::size_t length) {
        std::size_t got = 0;
        while (got < length) {
            const std::size_t n =
                source.readAt(ByteOffset::of(from + got), {read + got, length - got});
            assert(n <= length - got);
            if (n == 0)
                break;
            got += n;
        }
        return got;
    };
    const auto spanMatches = [&](const char* expected, std::size_t got) {
        return got >= span && std::memcmp(read, expected, span) == 0;
    };
    if (span < held && !spanMatches(head_.data(), readInto(0, span)))
        return result;
    const std::size_t last = held - span;
    if (last + span <= head_.size())
        std::memcpy(heldSpan, head_.data() + last, span);
    else
        copyHeld(ByteOffset::of(last), {heldSpan, span});
    const std::size_t got = readInto(last, span + ahead);
    if (!spanMatches(heldSpan, got))
        return result;
    result.matches = true;
    result.after = std::span<const char>(read + span, got - span);
    return result;
}

} // namespace lorvane::textcore
