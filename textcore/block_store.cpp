#include "block_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace lorvane::textcore {
namespace {

constexpr std::size_t kFirstTailCapacity = 4096;
// Bytes of the last sealed block kept raw as well: two verification windows' worth.
constexpr std::size_t kRawBeforeTail = 8192;

} // namespace

BlockStore::BlockStore(std::size_t blockSize, std::size_t cacheBytes, unsigned workers)
    : blockSize_(std::clamp<std::size_t>(blockSize, 1, LineStart::kCrLf - 1))
    , pool_(workers)
    , cache_(cacheBytes)
{
    scanTail(0);
}

BlockStore::~BlockStore() = default;

ByteCount BlockStore::heldBytes() const
{
    return ByteCount(static_cast<std::int64_t>(compressedBytes_ + sealing_ * blockSize_ + tail_.capacity + cache_.bytes()))
        + indexBytes();
}

ByteCount BlockStore::settledBytes() const
{
    return ByteCount(static_cast<std::int64_t>((blocks_.size() - sealing_) * blockSize_));
}

ByteCount BlockStore::compressedBytes() const
{
    return ByteCount(static_cast<std::int64_t>(compressedBytes_));
}

void BlockStore::releaseCache()
{
    cache_.clear();
}

void BlockStore::releaseIndexSlack()
{
    blocks_.shrink_to_fit();
    tail_.starts.shrink_to_fit();
    beforeTail_.shrink_to_fit();
}

void BlockStore::releaseBuffers()
{
    spareBuffers_.clear();
    scratch_.reset();
    scratchBlock_ = SIZE_MAX;
}

ByteCount BlockStore::indexBytes() const
{
    return ByteCount(static_cast<std::int64_t>(blocks_.capacity() * sizeof(Block)
                                               + tail_.starts.capacity() * sizeof(LineStart) + beforeTail_.capacity()));
}

LineCount BlockStore::lineCount() const
{
    return LineCount(tail_.startsBefore + static_cast<std::int64_t>(tail_.starts.size()));
}

LineCount BlockStore::countedLines() const
{
    if (size().value == 0)
        return LineCount(0);
    const std::int64_t lastStart =
        tail_.starts.empty() ? tail_.lastStartBefore : tailStart() + static_cast<std::int64_t>(tail_.starts.back().offset());
    return lineCount() - LineCount(lastStart == size().value ? 1 : 0);
}

ByteCount BlockStore::longestLine() const
{
    const std::int64_t lastStart =
        tail_.starts.empty() ? tail_.lastStartBefore : tailStart() + static_cast<std::int64_t>(tail_.starts.back().offset());
    return ByteCount(std::max({longestSealed_, tail_.longestEnded, size().value - lastStart}));
}

bool BlockStore::endsWithCr() const
{
    if (tail_.length > 0)
        return tail_.bytes[tail_.length - 1] == '\r';
    return !tail_.before.textStart && tail_.before.last == '\r';
}

BlockStore::Located BlockStore::locate(LineNumber line) const
{
    assert(line.value >= 0 && line < LineNumber(0) + lineCount());
    if (line.value >= tail_.startsBefore)
        return {blocks_.size(), tail_.starts[static_cast<std::size_t>(line.value - tail_.startsBefore)]};
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), line.value,
                                        [](std::int64_t l, const Block& b) { return l < b.startsBefore; });
    assert(after != blocks_.begin());
    const auto block = static_cast<std::size_t>(after - blocks_.begin() - 1);
    const auto k = static_cast<std::size_t>(line.value - blocks_[block].startsBefore);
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
    return ByteOffset(static_cast<std::int64_t>(located.block * blockSize_ + located.start.offset()));
}

ByteOffset BlockStore::lineStart(LineNumber line) const
{
    return offsetOf(locate(line));
}

ByteOffset BlockStore::lineEnd(LineNumber line) const
{
    if (line + LineCount(1) >= LineNumber(0) + lineCount())
        return ByteOffset(0) + size();
    const Located next = locate(line + LineCount(1));
    return offsetOf(next) - ByteCount(static_cast<std::int64_t>(next.start.breakLength()));
}

std::span<const char> BlockStore::blockBytes(std::size_t block, bool bypassCache) const
{
    assert(block < blocks_.size() && sealing_ == 0);
    const Block& held = blocks_[block];
    if (held.raw)
        return {held.data.get(), blockSize_};
    const std::span<const char> compressed(held.data.get(), held.size);
    if (BlockCache::Entry* entry = cache_.find(block))
        return {entry->bytes.get(), entry->length};
    if (bypassCache) {
        if (scratchBlock_ != block) {
            if (!scratch_)
                scratch_ = std::make_unique_for_overwrite<char[]>(blockSize_);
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
        std::memcpy(added.bytes.get(), bytes.data(), blockSize_);
        added.length = blockSize_;
        entry = &added;
    }
    if (!entry->startsKnown) {
        const Block& held = blocks_[block];
        std::vector<LineStart>& starts = entry->starts;
        starts.clear();
        const auto push = [&](LineStart start) { starts.push_back(start); };
        if (LineStart start; startsAtBlockStart(entry->bytes.get(), blockSize_, held.before, false, start))
            push(start);
        scanLineStarts(entry->bytes.get(), 0, blockSize_, held.before, false, push);
        starts.shrink_to_fit();
        const std::int64_t next = block + 1 < blocks_.size() ? blocks_[block + 1].startsBefore : tail_.startsBefore;
        assert(static_cast<std::int64_t>(starts.size()) == next - held.startsBefore);
        (void)next;
        cache_.startsFound(*entry);
    }
    return entry->starts;
}

std::size_t BlockStore::copyOut(ByteOffset at, std::span<char> out, bool bypassCache) const
{
    assert(at.value >= 0);
    if (at.value >= size().value)
        return 0;
    const std::size_t wanted = std::min<std::size_t>(out.size(), static_cast<std::size_t>(size().value - at.value));
    std::size_t copied = 0;
    while (copied < wanted) {
        const auto position = static_cast<std::size_t>(at.value) + copied;
        const std::size_t block = position / blockSize_;
        const std::size_t inBlock = position % blockSize_;
        std::size_t n = 0;
        if (block == blocks_.size()) {
            n = std::min(wanted - copied, tail_.length - inBlock);
            std::memcpy(out.data() + copied, tail_.bytes.get() + inBlock, n);
        } else if (const std::size_t keptFrom = blockSize_ - beforeTail_.size();
                   block + 1 == blocks_.size() && inBlock >= keptFrom) {
            // The end of the last sealed block, where a growing text's last window often is.
            n = std::min(wanted - copied, blockSize_ - inBlock);
            std::memcpy(out.data() + copied, beforeTail_.data() + (inBlock - keptFrom), n);
        } else {
            const std::span<const char> bytes = blockBytes(block, bypassCache);
            n = std::min(wanted - copied, bytes.size() - inBlock);
            std::memcpy(out.data() + copied, bytes.data() + inBlock, n);
        }
        copied += n;
    }
    return copied;
}

std::span<char> BlockStore::appendSpace()
{
    if (tail_.length == tail_.capacity) {
        assert(tail_.capacity < blockSize_);
        const std::size_t capacity = std::min(blockSize_, std::max(kFirstTailCapacity, 2 * tail_.capacity));
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (tail_.length > 0)
            std::memcpy(grown.get(), tail_.bytes.get(), tail_.length);
        tail_.bytes = std::move(grown);
        tail_.capacity = capacity;
    }
    return {tail_.bytes.get() + tail_.length, tail_.capacity - tail_.length};
}

void BlockStore::commit(std::size_t length)
{
    assert(length <= tail_.capacity - tail_.length);
    if (length == 0)
        return;
    const std::size_t old = tail_.length;
    tail_.length += length;
    scanTail(old);
    if (tail_.length == blockSize_)
        seal();
}

void BlockStore::pushTailStart(LineStart start)
{
    const std::int64_t at = tailStart() + static_cast<std::int64_t>(start.offset());
    if (!(tail_.before.textStart && start.offset() == 0)) {
        const std::int64_t previous = tail_.starts.empty()
            ? tail_.lastStartBefore
            : tailStart() + static_cast<std::int64_t>(tail_.starts.back().offset());
        tail_.longestEnded =
            std::max(tail_.longestEnded, at - static_cast<std::int64_t>(start.breakLength()) - previous);
    }
    tail_.starts.push_back(start);
}

void BlockStore::scanTail(std::size_t from)
{
    const char* const bytes = tail_.bytes.get();
    const auto push = [this](LineStart start) { pushTailStart(start); };
    std::size_t scanFrom = from;
    if (from == 0) {
        tail_.starts.clear();
        tail_.longestEnded = 0;
        if (LineStart start; startsAtBlockStart(bytes, tail_.length, tail_.before, true, start))
            push(start);
    } else if (bytes[from - 1] == '\r' && !tail_.starts.empty() && tail_.starts.back().offset() == from) {
        // The CR that ended the text was taken as a lone CR; what follows it decides.
        // The line it ended keeps its length either way.
        tail_.starts.pop_back();
        scanFrom = from - 1;
    }
    scanLineStarts(bytes, scanFrom, tail_.length, tail_.before, true, push);
}

std::size_t BlockStore::maxSealing() const
{
    // One for each worker and one waiting: a worker seldom waits for the reading thread.
    return std::max(1U, pool_.workers()) + 1;
}

void BlockStore::seal()
{
    assert(tail_.length == blockSize_);
    // A start at the very end belongs to the block after this one.
    if (!tail_.starts.empty() && tail_.starts.back().offset() == blockSize_)
        tail_.starts.pop_back();
    const std::int64_t lastStart = tail_.starts.empty()
        ? tail_.lastStartBefore
        : tailStart() + static_cast<std::int64_t>(tail_.starts.back().offset());
    const char* const bytes = tail_.bytes.get();

    Block block;
    block.first = bytes[0];
    block.before = tail_.before;
    block.startsBefore = tail_.startsBefore;
    block.lastStartBefore = tail_.lastStartBefore;
    block.longestEnded = tail_.longestEnded;
    blocks_.push_back(std::move(block));
    longestSealed_ = std::max(longestSealed_, tail_.longestEnded);

    Tail next;
    next.before = {false, blockSize_ >= 2 ? bytes[blockSize_ - 2] : tail_.before.last, bytes[blockSize_ - 1]};
    next.startsBefore = tail_.startsBefore + static_cast<std::int64_t>(tail_.starts.size());
    next.lastStartBefore = lastStart;
    next.starts = std::move(tail_.starts);
    next.starts.clear();
    if (!spareBuffers_.empty()) {
        next.bytes = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
    } else {
        next.bytes = std::make_unique_for_overwrite<char[]>(blockSize_);
    }
    next.capacity = blockSize_;
    const std::size_t kept = std::min(blockSize_, kRawBeforeTail);
    beforeTail_.assign(bytes + blockSize_ - kept, kept);
    std::unique_ptr<char[]> sealed = std::move(tail_.bytes);
    tail_ = std::move(next);
    scanTail(0);

    ++sealing_;
    pool_.submit(std::move(sealed), blockSize_);
    while (sealing_ > 0 && takeCompressed(sealing_ >= maxSealing())) {
    }
}

bool BlockStore::takeCompressed(bool wait)
{
    CompressionPool::Compressed done;
    Block& block = blocks_[blocks_.size() - sealing_];
    try {
        if (!pool_.takeOldest(done, wait))
            return false;
    } catch (...) {
        // Held as it is, so that the text stays whole.
        block.data = std::move(done.raw);
        block.size = static_cast<std::uint32_t>(blockSize_);
        block.raw = true;
        compressedBytes_ += blockSize_;
        --sealing_;
        throw;
    }
    if (done.size < blockSize_) {
        block.data = std::move(done.data);
        block.size = static_cast<std::uint32_t>(done.size);
        if (spareBuffers_.size() < maxSealing())
            spareBuffers_.push_back(std::move(done.raw));
    } else {
        // Bytes that do not compress are held as they are: never more than a block.
        block.data = std::move(done.raw);
        block.size = static_cast<std::uint32_t>(blockSize_);
        block.raw = true;
    }
    compressedBytes_ += block.size;
    --sealing_;
    return true;
}

void BlockStore::finishCompression()
{
    while (sealing_ > 0)
        takeCompressed(true);
}

void BlockStore::truncate(ByteOffset length)
{
    finishCompression();
    assert(length.value >= 0 && length <= ByteOffset(0) + size());
    if (length == ByteOffset(0) + size())
        return;
    const auto keep = static_cast<std::size_t>(length.value);
    const std::size_t block = keep / blockSize_;
    if (block < blocks_.size()) {
        Block& first = blocks_[block];
        if (tail_.capacity < blockSize_) {
            tail_.bytes = std::make_unique_for_overwrite<char[]>(blockSize_);
            tail_.capacity = blockSize_;
        }
        if (first.raw) {
            std::memcpy(tail_.bytes.get(), first.data.get(), blockSize_);
        } else {
            [[maybe_unused]] const std::size_t n =
                decompressor_.decompress({first.data.get(), first.size}, {tail_.bytes.get(), blockSize_});
            assert(n == blockSize_);
        }
        tail_.before = first.before;
        tail_.startsBefore = first.startsBefore;
        tail_.lastStartBefore = first.lastStartBefore;
        for (std::size_t i = block; i < blocks_.size(); ++i)
            compressedBytes_ -= blocks_[i].size;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block), blocks_.end());
        if (blocks_.capacity() > 2 * blocks_.size() + 64)
            blocks_.shrink_to_fit();
        cache_.eraseFrom(block);
        if (scratchBlock_ >= block)
            scratchBlock_ = SIZE_MAX;
        beforeTail_.clear();
        longestSealed_ = 0;
        for (const Block& kept : blocks_)
            longestSealed_ = std::max(longestSealed_, kept.longestEnded);
    }
    tail_.length = keep - block * blockSize_;
    scanTail(0);
    if (tail_.starts.capacity() > 2 * tail_.starts.size() + 1024)
        tail_.starts.shrink_to_fit();
}

} // namespace lorvane::textcore
