// Reading a block store: finding lines, and copying bytes out of sealed blocks (through
// the cache) and the tail.
#include "block_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lorvane::textcore {

// The tail's starts are at hand, so its lines are indexed directly. For a sealed line a binary
// search over startsBefore picks the block, and what is left over is the index among that block's
// own starts. Needs a line below lineCount().
BlockStore::Located BlockStore::locate(LineNumber line) const
{
    assert(line.isWithin(lineCount()));
    if (const LineNumber tailFirst(tail_.startsBefore); line >= tailFirst)
        return {blocks_.size(), tail_.starts[(line - tailFirst).toSize()]};
    // Against the index's own numbers: this search runs for every line read.
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), line.value,
                                        [](std::int64_t l, const Block& b) { return l < b.startsBefore; });
    assert(after != blocks_.begin());
    const auto block = static_cast<std::size_t>(after - blocks_.begin() - 1);
    const std::size_t k = (line - LineNumber(blocks_[block].startsBefore)).toSize();
    // A line that starts at a block's first byte is known without decompressing it: the
    // line before it, which a frame reads to its end, then costs no block more.
    if (LineStart start; k == 0 && startsAtBlockStart(&blocks_[block].first, 1, blocks_[block].before, false, start))
        return {block, start};
    const std::vector<LineStart>& starts = startsOf(block);
    assert(k < starts.size());
    return {block, starts[k]};
}

ByteOffset BlockStore::offsetOf(const Located& located) const
{
    // A tail start carries blocks_.size() as its block, so the same product gives the tail's
    // start: with blocks of 4096, block 2 and offset 10 make 8202.
    return ByteOffset::of(located.block * blockSize_ + located.start.offset());
}

ByteOffset BlockStore::lineStart(LineNumber line) const
{
    return offsetOf(locate(line));
}

ByteOffset BlockStore::lineEnd(LineNumber line) const
{
    // The last line has no start after it to measure from, so it ends where the text does.
    if (line + LineCount(1) >= LineNumber(0) + lineCount())
        return ByteOffset(0) + size();
    // The end is found from the next line's start less the break before it: a start at 100 after a
    // two-byte break gives 98. The next start may lie in a later block than the line itself.
    const Located next = locate(line + LineCount(1));
    return offsetOf(next) - ByteCount(static_cast<std::int64_t>(next.start.breakLength()));
}

// The span points into the block's own data, the shared zeros, a cache entry or the scratch block.
// A later call can overwrite the scratch block or push the entry out, so use the bytes before
// reading another block.
std::span<const char> BlockStore::blockBytes(std::size_t block, bool bypassCache) const
{
    assert(block < blocks_.size() && sealing_ == 0);
    const Block& held = blocks_[block];
    if (held.zero) {
        if (!zeros_)
            zeros_ = std::make_unique<char[]>(blockSize_);
        return {zeros_.get(), blockSize_};
    }
    if (held.raw)
        return {held.data.get(), blockSize_};
    const std::span<const char> compressed(held.data.get(), held.size);
    // Looked up even when bypassing the cache, since a block already there needs no decompression.
    if (BlockCache::Entry* entry = cache_.find(block))
        return {entry->bytes.get(), entry->length};
    if (bypassCache) {
        if (scratchBlock_ != block) {
            if (!scratch_)
                scratch_ = std::make_unique_for_overwrite<char[]>(blockSize_);
            // Cleared first, so that if decompressing throws, the half-written scratch block is
            // not taken for a block's bytes later.
            scratchBlock_ = SIZE_MAX;
            [[maybe_unused]] const std::size_t length = decompressor_.decompress(compressed, {scratch_.get(), blockSize_});
            assert(length == blockSize_);
            scratchBlock_ = block;
        }
        return {scratch_.get(), blockSize_};
    }
    BlockCache::Entry& entry = cache_.insert(block, blockSize_);
    try {
        entry.length = decompressor_.decompress(compressed, {entry.bytes.get(), blockSize_});
    } catch (...) {
        // The entry was inserted before it had its bytes; left there, the next find would return
        // it as if it were filled.
        cache_.erase(block);
        throw;
    }
    assert(entry.length == blockSize_);
    return {entry.bytes.get(), entry.length};
}

const std::vector<LineStart>& BlockStore::startsOf(std::size_t block) const
{
    const std::span<const char> bytes = blockBytes(block, false);
    BlockCache::Entry* entry = cache_.find(block);
    if (entry == nullptr) {
        // A raw block is not cached: give it an entry for its starts.
        BlockCache::Entry& added = cache_.insert(block, blockSize_);
        // Zero blocks come this way too. The source is the block's own data or the shared zeros,
        // not another cache entry, so inserting cannot have evicted it.
        std::memcpy(added.bytes.get(), bytes.data(), blockSize_);
        added.length = blockSize_;
        entry = &added;
    }
    if (!entry->startsKnown) {
        const Block& held = blocks_[block];
        std::vector<LineStart>& starts = entry->starts;
        starts.clear();
        const auto push = [&](LineStart start) { starts.push_back(start); };
        // Whether a line starts at offset 0 depends on the bytes before the block. That start goes
        // in first to keep the list ascending, which the binary search in lineAt relies on.
        if (LineStart start; startsAtBlockStart(entry->bytes.get(), blockSize_, held.before, false, start))
            push(start);
        scanLineStarts(entry->bytes.get(), 0, blockSize_, held.before, false, push);
        starts.shrink_to_fit();
        // The starts found must match the step in startsBefore to the next block or the tail;
        // otherwise locate would index the wrong line.
        const std::int64_t next = block + 1 < blocks_.size() ? blocks_[block + 1].startsBefore : tail_.startsBefore;
        assert(static_cast<std::int64_t>(starts.size()) == next - held.startsBefore);
        (void)next;
        cache_.startsFound(*entry);
    }
    return entry->starts;
}

std::size_t BlockStore::copyOut(ByteOffset at, std::span<char> out, bool bypassCache) const
{
    assert(!at.isNegative());
    if (!at.isWithin(size()))
        return 0;
    // Cut to what the text has: with 100 bytes held, 64 wanted from 90 on become 10.
    const std::size_t wanted = std::min(out.size(), (ByteOffset::after(size()) - at).toSize());
    std::size_t copied = 0;
    // Each round copies up to a block's end at most: with blocks of 4096, 200 bytes from 4000 take
    // 96 from block 0 and 104 from block 1.
    while (copied < wanted) {
        const std::size_t position = at.index() + copied;
        const std::size_t block = position / blockSize_;
        const std::size_t inBlock = position % blockSize_;
        std::size_t n = 0;
        if (block == blocks_.size()) {
            n = std::min(wanted - copied, tail_.length - inBlock);
            std::memcpy(out.data() + copied, tail_.bytes.get() + inBlock, n);
        } else if (blocks_[block].zero) {
            n = std::min(wanted - copied, blockSize_ - inBlock);
            std::memset(out.data() + copied, 0, n);
        } else if (const std::span<const char> kept = checkSpans_.lastSealedEnd();
                   block + 1 == blocks_.size() && inBlock >= blockSize_ - kept.size()) {
            // The end of the last sealed block, where a growing text's last check span often is.
            n = std::min(wanted - copied, blockSize_ - inBlock);
            // The kept bytes are the block's last ones: with 64 kept of 4096, offset 4040 is at
            // 4040 - 4032 = 8 in them.
            std::memcpy(out.data() + copied, kept.data() + (inBlock - (blockSize_ - kept.size())), n);
        } else {
            const std::span<const char> bytes = blockBytes(block, bypassCache);
            n = std::min(wanted - copied, bytes.size() - inBlock);
            std::memcpy(out.data() + copied, bytes.data() + inBlock, n);
        }
        copied += n;
    }
    return copied;
}

} // namespace lorvane::textcore
