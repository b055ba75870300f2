/*
 * Holds a growing text as full blocks of equal size plus one unfinished tail. Bytes enter through
 * appendSpace() and commit(), which scans them for line starts and, once the tail is full, calls
 * seal(): the block is described in blocks_ and its buffer goes to the worker pool, whose results
 * are taken back oldest first. Blocks of zeros skip the pool and keep no bytes. Line counts and
 * lengths are kept as running values, so asking for them reads no text. truncate() goes the other
 * way and turns a sealed block back into the tail.
 */
#include "block_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace lorvane::textcore {
namespace {

constexpr std::size_t kFirstTailCapacity = 4096;

} // namespace

// A line start can lie at the very end of a block, at offset blockSize_, so the size is clamped to
// keep even that offset below LineStart::kCrLf.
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
    // A block in the pool counts as a full raw block until takeCompressed() adds its stored size
    // to compressedBytes_.
    return ByteCount(static_cast<std::int64_t>(compressedBytes_ + (sealing_ + reading_) * blockSize_ + tail_.capacity
                                               + cache_.bytes()))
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
    checkSpans_.releaseSlack();
}

void BlockStore::releaseBuffers()
{
    spareBuffers_.clear();
    scratch_.reset();
    // The block number goes with the buffer: left set, it would claim that scratch_ still holds
    // that block.
    scratchBlock_ = SIZE_MAX;
}

ByteCount BlockStore::indexBytes() const
{
    return ByteCount(static_cast<std::int64_t>(blocks_.capacity() * sizeof(Block)
                                               + tail_.starts.capacity() * sizeof(LineStart) + checkSpans_.bytes()));
}

std::int64_t BlockStore::lastLineStart() const
{
    // With no start in the tail, the line it continues began in an earlier block.
    return tail_.starts.empty() ? tail_.lastStartBefore : tailStart() + static_cast<std::int64_t>(tail_.starts.back().offset());
}

LineCount BlockStore::lineCount() const
{
    return LineCount(tail_.startsBefore + static_cast<std::int64_t>(tail_.starts.size()));
}

LineCount BlockStore::listedLines() const
{
    if (size().isZero())
        return LineCount(0);
    // A start at the very end opens an empty line, which is not listed: "a\n" has starts 0 and 2
    // and size 2, so one line is listed, while "a\nb" lists two.
    return lineCount() - LineCount(ByteOffset(lastLineStart()) == ByteOffset::after(size()) ? 1 : 0);
}

ByteCount BlockStore::longestLine() const
{
    // The last line has no break yet, so no start has recorded its length; it is measured from its
    // start to the end of the text.
    return std::max({ByteCount(longestSealed_), ByteCount(tail_.longestEnded), ByteOffset::after(size()) - ByteOffset(lastLineStart())});
}

bool BlockStore::endsWithCr() const
{
    if (tail_.length > 0)
        return tail_.bytes[tail_.length - 1] == '\r';
    return !tail_.before.textStart && tail_.before.last == '\r';
}

std::span<char> BlockStore::appendSpace()
{
    if (tail_.length == tail_.capacity) {
        assert(tail_.capacity < blockSize_);
        // Doubling keeps the copying low for a small text, and the cap makes a full tail exactly
        // one block: with blocks of 10000 bytes the capacities are 4096, 8192, 10000.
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
    // This comes before the scan and the seal, since seal() may give the buffer away.
    checkSpans_.written(ByteOffset::of(tailStart()) + ByteCount::of(old), {tail_.bytes.get() + old, length});
    scanTail(old);
    if (tail_.length == blockSize_)
        seal();
}

void BlockStore::pushTailStart(LineStart start)
{
    const std::int64_t at = tailStart() + static_cast<std::int64_t>(start.offset());
    // Each start but the one at offset 0 of the text ends a line. In "ab\r\ncd" the start at 4 has
    // a break of 2 and the previous start is 0, so the ended line is 2 long. The previous start
    // has to be read before the push below.
    if (!(tail_.before.textStart && start.offset() == 0)) {
        const std::int64_t previous = lastLineStart();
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
        // Scanning again from the CR lets it pair with an LF: after "ab\r" the start at 3 is
        // dropped, and an added "\n" gives a start at 4 instead.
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
    // Taken after the start at the very end is dropped, so the next tail does not inherit a start
    // it will find itself.
    const std::int64_t lastStart = lastLineStart();
    const char* const bytes = tail_.bytes.get();
    const bool zero = allZero({bytes, blockSize_});

    Block block;
    block.zero = zero;
    block.first = bytes[0];
    block.before = tail_.before;
    block.startsBefore = tail_.startsBefore;
    block.lastStartBefore = tail_.lastStartBefore;
    block.longestEnded = tail_.longestEnded;
    describeStarts(block, tail_.starts);
    if (zero)
        block.hash = zeroHash();
    blocks_.push_back(std::move(block));
    longestSealed_ = std::max(longestSealed_, tail_.longestEnded);

    Tail next;
    // The next scan needs the two bytes before its block, for instance to tell whether a break
    // straddles the border. With blocks of one byte, the earlier of the two comes from the block
    // before.
    next.before = {false, blockSize_ >= 2 ? bytes[blockSize_ - 2] : tail_.before.last, bytes[blockSize_ - 1]};
    next.startsBefore = tail_.startsBefore + static_cast<std::int64_t>(tail_.starts.size());
    next.lastStartBefore = lastStart;
    next.starts = std::move(tail_.starts);
    next.starts.clear();
    if (zero) {
        // Nothing to compress: the tail keeps its buffer.
        next.bytes = std::move(tail_.bytes);
        next.capacity = blockSize_;
        checkSpans_.lastSealed({});
        tail_ = std::move(next);
        scanTail(0);
        return;
    }
    if (!spareBuffers_.empty()) {
        next.bytes = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
    } else {
        next.bytes = std::make_unique_for_overwrite<char[]>(blockSize_);
    }
    next.capacity = blockSize_;
    checkSpans_.lastSealed({bytes, blockSize_});
    std::unique_ptr<char[]> sealed = std::move(tail_.bytes);
    tail_ = std::move(next);
    scanTail(0);

    // With nothing in the pool, the block just added is the oldest one waiting; otherwise
    // firstSealing_ already names an older one.
    if (sealing_ == 0)
        firstSealing_ = blocks_.size() - 1;
    ++sealing_;
    pool_.submit(std::move(sealed), blockSize_);
    // Finished results are taken without waiting, but at the limit the oldest is waited for, which
    // bounds the raw blocks in memory. With 2 workers the limit is 3, so the third block waits for
    // one result.
    while (sealing_ > 0 && takeCompressed(sealing_ >= maxSealing())) {
    }
}

// Adds a block of zeros without writing or scanning any bytes. The starts found for the empty tail
// still hold, since a zero is not an LF that could join a CR before it.
void BlockStore::sealZeroBlock()
{
    assert(tail_.length == 0);
    checkSpans_.writtenZeros(ByteOffset::of(tailStart()), ByteCount::of(blockSize_));
    // The tail's starts are those of a block of zeros: at most one, at its offset 0.
    const std::int64_t lastStart = lastLineStart();
    Block block;
    block.zero = true;
    block.before = tail_.before;
    block.startsBefore = tail_.startsBefore;
    block.lastStartBefore = tail_.lastStartBefore;
    block.longestEnded = tail_.longestEnded;
    block.hash = zeroHash();
    describeStarts(block, tail_.starts);
    blocks_.push_back(std::move(block));
    longestSealed_ = std::max(longestSealed_, tail_.longestEnded);
    tail_.before = {false, blockSize_ >= 2 ? '\0' : tail_.before.last, '\0'};
    tail_.startsBefore += static_cast<std::int64_t>(tail_.starts.size());
    tail_.lastStartBefore = lastStart;
    checkSpans_.lastSealed({});
    scanTail(0);
}

// With blocks of 100, a full-capacity tail holding 30 bytes and a count of 250, 70 zeros fill the
// tail, one block is added whole and 80 zeros start the next tail.
void BlockStore::appendZeros(ByteCount count)
{
    const ByteCount block = ByteCount::of(blockSize_);
    ByteCount left = count;
    while (left.isPositive()) {
        if (tail_.length == 0 && left >= block) {
            sealZeroBlock();
            left -= block;
            continue;
        }
        // Partial blocks at either end are ordinary bytes.
        const std::span<char> space = appendSpace();
        const std::size_t n = std::min(left, ByteCount::of(space.size())).toSize();
        std::memset(space.data(), 0, n);
        commit(n);
        left -= ByteCount::of(n);
    }
}

std::uint64_t BlockStore::zeroHash()
{
    // The block size does not change, so one hash, computed on first need, serves all zero blocks.
    if (!zeroHash_)
        zeroHash_ = blockHash({std::make_unique<char[]>(blockSize_).get(), blockSize_});
    return *zeroHash_;
}

// Gives the end of the run of zero blocks around an offset, or the offset itself when it is
// negative, in the tail or in another kind of block. With blocks of 100 and only blocks 2 and 3
// zero, 250 gives 400.
ByteOffset BlockStore::zeroBlocksEnd(ByteOffset at) const
{
    if (at.isNegative())
        return at;
    auto block = at.index() / blockSize_;
    if (block >= blocks_.size() || !blocks_[block].zero)
        return at;
    while (block < blocks_.size() && blocks_[block].zero)
        ++block;
    return ByteOffset::of(block * blockSize_);
}

// Call only while sealing_ is above 0, as firstSealing_ names a waiting block only then. Returns
// false when no result was taken.
bool BlockStore::takeCompressed(bool wait)
{
    CompressionPool::Compressed done;
    Block& block = blocks_[firstSealing_];
    const auto taken = [this] {
        --sealing_;
        // Zero blocks never went to the pool, so they are stepped over to keep results and blocks
        // matched: with 6 a zero block, 5 is followed by 7.
        do
            ++firstSealing_;
        while (firstSealing_ < blocks_.size() && blocks_[firstSealing_].zero);
    };
    // Only a read throws, and these blocks were not read by the workers.
    if (!pool_.takeOldest(done, wait))
        return false;
    block.hash = done.hash;
    if (done.data && done.size < blockSize_) {
        block.data = std::move(done.data);
        block.size = static_cast<std::uint32_t>(done.size);
        if (spareBuffers_.size() < maxSealing())
            spareBuffers_.push_back(std::move(done.raw));
    } else {
        // Bytes that do not compress (or failed to) are held as they are: never more than a block.
        block.data = std::move(done.raw);
        block.size = static_cast<std::uint32_t>(blockSize_);
        block.raw = true;
    }
    compressedBytes_ += block.size;
    taken();
    return true;
}

void BlockStore::finishCompression()
{
    while (sealing_ > 0)
        takeCompressed(true);
}

void BlockStore::truncate(ByteOffset length)
{
    // Results still in the pool belong to blocks by position, so they must be in place before any
    // block is removed or unpacked.
    finishCompression();
    assert(!length.isNegative() && length <= ByteOffset::after(size()));
    if (length == ByteOffset::after(size()))
        return;
    const std::size_t keep = length.index();
    // With blocks of 100 and a text of 350, a cut at 230 unpacks block 2 and keeps 30 bytes of it;
    // a cut at 320 only shortens the tail.
    const std::size_t block = keep / blockSize_;
    if (block < blocks_.size()) {
        Block& first = blocks_[block];
        if (tail_.capacity < blockSize_) {
            tail_.bytes = std::make_unique_for_overwrite<char[]>(blockSize_);
            tail_.capacity = blockSize_;
        }
        if (first.zero) {
            std::memset(tail_.bytes.get(), 0, blockSize_);
        } else if (first.raw) {
            std::memcpy(tail_.bytes.get(), first.data.get(), blockSize_);
        } else {
            [[maybe_unused]] const std::size_t n =
                decompressor_.decompress({first.data.get(), first.size}, {tail_.bytes.get(), blockSize_});
            assert(n == blockSize_);
        }
        // first refers into blocks_, so its fields are copied before the erase below.
        tail_.before = first.before;
        tail_.startsBefore = first.startsBefore;
        tail_.lastStartBefore = first.lastStartBefore;
        for (std::size_t i = block; i < blocks_.size(); ++i)
            compressedBytes_ -= blocks_[i].size;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block), blocks_.end());
        if (blocks_.capacity() > 2 * blocks_.size() + 64)
            blocks_.shrink_to_fit();
        // These block numbers will be used again for other bytes, so what is remembered under them
        // has to go.
        cache_.eraseFrom(block);
        std::erase_if(rescan_, [block](std::size_t b) { return b >= block; });
        if (scratchBlock_ >= block)
            scratchBlock_ = SIZE_MAX;
        checkSpans_.lastSealed({});
        // A maximum cannot be taken back, so it is found anew from the blocks that stay.
        longestSealed_ = 0;
        for (const Block& kept : blocks_)
            longestSealed_ = std::max(longestSealed_, kept.longestEnded);
    }
    tail_.length = keep - block * blockSize_;
    checkSpans_.truncated(length.fromFirst());
    // A full scan rebuilds the starts and the longest ended line for the shorter tail, including a
    // CR that is now the last byte.
    scanTail(0);
    if (tail_.starts.capacity() > 2 * tail_.starts.size() + 1024)
        tail_.starts.shrink_to_fit();
}

} // namespace lorvane::textcore
