#pragma once

#include "byte_source.h"
#include "units.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace lorvane::textcore {

// What a load of a grown source checks it against before trusting the held text: the
// text's first and last check span (or all of the text, when it is shorter than two
// spans). The bytes they are checked with are kept raw here, so that a check of a
// growing text decompresses no block: the first two spans of the text, and the last
// two spans' worth of the last sealed block, where the last span is while the tail is
// shorter than one. The block store tells it of every change to those bytes.
class CheckSpans {
public:
    // Every tick that sees a growing file pays for both spans, so each is one page of
    // the page cache: two reads of 4 KiB, each about as dear as the open itself, where
    // 64 KiB spans would double the cost of the whole tick. What they have to catch is
    // small. A log restarted in place (truncated and written again, past the old size
    // between two ticks) differs within its first line, whose time stamp changed; a
    // writer that goes back over what it wrote rewrites its last line or lines. A
    // rewrite of the middle alone, with the file grown, is left to the pieces compared in
    // turn (TextDocument::kComparedPerLoad): the price of not reading the whole file on
    // every tick.
    static constexpr std::size_t kSpan = std::size_t{4} << 10;
    // New bytes read together with the last span: a tick that finds a few lines
    // appended then costs one read after the first span, not two.
    static constexpr std::size_t kReadAhead = std::size_t{64} << 10;
    // How much of the text's start, and of the last sealed block's end, is kept raw.
    static constexpr std::size_t kKept = 2 * kSpan;

    // The text's bytes at `at` (from 0 up to its end, or rewritten in place) are now
    // `bytes`.
    void written(ByteOffset at, std::span<const char> bytes);
    void writtenZeros(ByteOffset at, ByteCount count);
    // The text was cut to `length` bytes.
    void truncated(ByteCount length);
    // The last sealed block is now one with these bytes; empty: one held without bytes
    // (zeros), or none.
    void lastSealed(std::span<const char> block);
    // The last sealed block was rewritten in place with these bytes.
    void lastSealedRewritten(std::span<const char> block);
    // The end of the last sealed block, raw (empty when not kept): its last size() bytes.
    std::span<const char> lastSealedEnd() const { return lastSealedEnd_; }
    // What the kept bytes take.
    std::size_t bytes() const { return head_.capacity() + lastSealedEnd_.capacity(); }
    void releaseSlack();

    struct Check {
        bool matches = false;
        std::span<const char> after;  // the source's bytes right after the held ones, read with the last span
    };
    // Whether the source still holds the held text (`held` bytes, `copyHeld` copying
    // them out) in the check spans; `announced` is the source's size, larger than the
    // held text. The read of the last span goes on into the new bytes, up to kReadAhead
    // of them; what it returns stays valid until the next check.
    Check check(ByteSource& source, ByteCount held, ByteCount announced,
                const std::function<void(ByteOffset, std::span<char>)>& copyHeld);

private:
    std::string head_;           // the first bytes of the text, up to kKept of them
    std::string lastSealedEnd_;  // the last bytes of the last sealed block; empty after a cut into it
    std::unique_ptr<char[]> buffer_;
};

} // namespace lorvane::textcore
