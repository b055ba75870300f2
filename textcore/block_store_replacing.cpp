// Replacing sealed blocks of a block store in place, and finding the line index again
// from the blocks' own numbers.
#include "block_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <set>

namespace lorvane::textcore {
namespace {

// The bytes before the block after one with these bytes, that had these before it.
BytesBefore beforeNext(std::span<const char> bytes, BytesBefore before)
{
    const std::size_t n = bytes.size();
    // A block of one byte supplies only the last byte, so the second last is the one that preceded
    // the block. The text's start is never directly before a later block.
    return {false, n >= 2 ? bytes[n - 2] : before.last, bytes[n - 1]};
}

bool operator==(const BytesBefore& a, const BytesBefore& b)
{
    return a.textStart == b.textStart && a.secondLast == b.secondLast && a.last == b.last;
}

} // namespace

void BlockStore::describeStarts(Block& block, const std::vector<LineStart>& starts)
{
    // When there are no starts, firstStart and lastStart keep their old values, so they may be
    // read only where starts is above 0.
    block.starts = static_cast<std::uint32_t>(starts.size());
    block.longestInside = 0;
    if (starts.empty())
        return;
    block.firstStart = starts.front();
    block.lastStart = starts.back();
    for (std::size_t i = 1; i < starts.size(); ++i) {
        // Starts at 10 and 25, the second after a two-byte break, make a line of 25 - 2 - 10 = 13
        // bytes.
        const std::size_t length = starts[i].offset() - starts[i].breakLength() - starts[i - 1].offset();
        block.longestInside = std::max(block.longestInside, static_cast<std::uint32_t>(length));
    }
}

// Reads block.before, so that must be up to date before the call. Lines reaching in from earlier
// blocks are not measured here; reindexFrom adds them through longestEnded.
void BlockStore::describe(Block& block, std::span<const char> bytes, std::size_t blockSize)
{
    assert(bytes.size() == blockSize);
    std::vector<LineStart> starts;
    const auto push = [&](LineStart start) { starts.push_back(start); };
    if (LineStart start; startsAtBlockStart(bytes.data(), blockSize, block.before, false, start))
        push(start);
    scanLineStarts(bytes.data(), 0, blockSize, block.before, false, push);
    block.first = bytes[0];
    describeStarts(block, starts);
}

std::uint64_t BlockStore::sealedHash(std::size_t block) const
{
    assert(block < blocks_.size() && sealing_ == 0);
    return blocks_[block].hash;
}

void BlockStore::replaceBlock(std::size_t index, std::span<const char> bytes)
{
    finishCompression();
    assert(index < blocks_.size() && bytes.size() == blockSize_);
    if (!replacer_)
        replacer_ = std::make_unique<BlockCompressor>();
    // If compressing throws, this still spans the original bytes, so the size test below comes out
    // as raw.
    std::span<const char> compressed = bytes;
    try {
        compressed = replacer_->compress(bytes);
    } catch (...) {
        // Held as it is, as a block that does not compress.
    }
    const bool raw = compressed.size() >= blockSize_;
    const std::span<const char> kept = raw ? bytes : compressed;
    // Allocated before the block is touched, so that running out of memory leaves the block and
    // compressedBytes_ as they were. The block needs its own copy because neither span owns its
    // bytes.
    auto data = std::make_unique_for_overwrite<char[]>(kept.size());
    std::memcpy(data.get(), kept.data(), kept.size());

    Block& block = blocks_[index];
    compressedBytes_ -= block.size;
    block.data = std::move(data);
    block.size = static_cast<std::uint32_t>(kept.size());
    block.raw = raw;
    block.zero = false;
    compressedBytes_ += block.size;
    block.hash = blockHash(bytes);
    describe(block, bytes, blockSize_);
    checkSpans_.written(ByteOffset::of(index * blockSize_), bytes);
    // Both the cache and the scratch block may still hold the old bytes under this index.
    cache_.erase(index);
    if (scratchBlock_ == index)
        scratchBlock_ = SIZE_MAX;

    const BytesBefore next = beforeNext(bytes, block.before);
    // Only the last two bytes and textStart matter to the next block. Where they are unchanged its
    // starts stand, and it need not be scanned again.
    if (index + 1 < blocks_.size()) {
        if (!(blocks_[index + 1].before == next)) {
            blocks_[index + 1].before = next;
            rescan_.push_back(index + 1);
        }
    } else {
        tail_.before = next;
        // copyOut reads the end of the last sealed block from checkSpans_, so that copy must
        // follow the new bytes.
        checkSpans_.lastSealedRewritten(bytes);
    }
}

void BlockStore::reindexFrom(std::size_t from)
{
    finishCompression();
    // A block whose bytes before changed may start lines elsewhere near its start, and
    // so change the bytes before the next one only when it is a byte long.
    std::set<std::size_t> pending(rescan_.begin(), rescan_.end());
    rescan_.clear();
    while (!pending.empty()) {
        // Lowest first: a rescan can only queue the block after it, so changes travel forward and
        // the loop ends. The set also merges blocks queued twice.
        const std::size_t index = *pending.begin();
        pending.erase(pending.begin());
        if (index >= blocks_.size())
            continue;
        // The second pass must begin at or before the lowest block whose own numbers changed, even
        // if the caller named a later one.
        from = std::min(from, index);
        const std::span<const char> bytes = blockBytes(index, true);
        Block& block = blocks_[index];
        describe(block, bytes, blockSize_);
        const BytesBefore next = beforeNext(bytes, block.before);
        cache_.erase(index);  // its line starts, found with the old bytes before
        if (index + 1 < blocks_.size()) {
            if (!(blocks_[index + 1].before == next)) {
                blocks_[index + 1].before = next;
                pending.insert(index + 1);
            }
        } else {
            tail_.before = next;
        }
    }

    const auto bs = static_cast<std::int64_t>(blockSize_);
    // What the blocks before `index` make: the line starts and where the last of them is.
    const auto carried = [&](std::size_t index, std::int64_t& startsBefore, std::int64_t& lastStartBefore) {
        if (index == 0) {
            startsBefore = 0;
            lastStartBefore = 0;
            return;
        }
        // A block with 7 starts before it and 3 of its own passes on 10. One without starts passes
        // on the last start it was given, so a line spanning many blocks keeps its beginning.
        const Block& previous = blocks_[index - 1];
        startsBefore = previous.startsBefore + previous.starts;
        lastStartBefore = previous.starts > 0
                              ? static_cast<std::int64_t>(index - 1) * bs + static_cast<std::int64_t>(previous.lastStart.offset())
                              : previous.lastStartBefore;
    };
    // Ascending order is required, as each block is worked out from the finished numbers of the
    // one before.
    for (std::size_t index = from; index < blocks_.size(); ++index) {
        Block& block = blocks_[index];
        carried(index, block.startsBefore, block.lastStartBefore);
        // The line that the block's first start ends may begin blocks earlier: with blocks of
        // 4096, a start at offset 10 of block 2 after a one-byte break, and the last start before
        // at 4000, give 8192 + 10 - 1 - 4000 = 4201. The start of the text ends no line.
        std::int64_t firstEnded = 0;
        if (block.starts > 0 && !(block.before.textStart && block.firstStart.offset() == 0))
            firstEnded = static_cast<std::int64_t>(index) * bs + static_cast<std::int64_t>(block.firstStart.offset())
                         - static_cast<std::int64_t>(block.firstStart.breakLength()) - block.lastStartBefore;
        block.longestEnded = std::max<std::int64_t>(block.longestInside, firstEnded);
    }
    // The tail counts as the block after the last; scanTail comes after, once these numbers and
    // tail_.before are set.
    carried(blocks_.size(), tail_.startsBefore, tail_.lastStartBefore);
    scanTail(0);
    // Found afresh over all blocks, because the longest line may have been in a block now replaced
    // and a running maximum cannot shrink.
    longestSealed_ = 0;
    for (const Block& block : blocks_)
        longestSealed_ = std::max(longestSealed_, block.longestEnded);
}

LineNumber BlockStore::lineAt(ByteOffset at) const
{
    assert(!at.isNegative() && at <= ByteOffset::after(size()));
    const std::size_t position = at.index();
    const std::size_t block = position / blockSize_;
    const auto notAfter = [](const std::vector<LineStart>& starts, std::size_t offset) {
        return static_cast<std::int64_t>(
            std::upper_bound(starts.begin(), starts.end(), offset, [](std::size_t o, LineStart s) { return o < s.offset(); })
            - starts.begin());
    };
    std::int64_t starts = 0;
    // The text's end is accepted too; with an empty tail it falls just past the sealed blocks and
    // is answered here.
    if (block >= blocks_.size())
        starts = tail_.startsBefore + notAfter(tail_.starts, position - static_cast<std::size_t>(tailStart()));
    else
        starts = blocks_[block].startsBefore + notAfter(startsOf(block), position % blockSize_);
    return LineNumber(std::max<std::int64_t>(0, starts - 1));
}

} // namespace lorvane::textcore
