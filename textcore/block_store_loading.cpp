// Blocks a load has the workers read: each worker reads its own block, finds the line
// starts its bytes alone decide, hashes and compresses it; here the blocks are taken in
// order, and the starts at their first two bytes found from the block before.
#include "block_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lorvane::textcore {

std::size_t BlockStore::maxReading() const
{
    // Two waiting, for the workers that finish before the oldest: no more blocks in
    // memory at the peak than sealing them here took (one more each, twice the workers,
    // held 3 MiB more of a 1 GiB log on 8 and was no faster in a loaded run).
    return std::max(1U, pool_.workers()) + 2;
}

void BlockStore::readBlock(ByteSource& source)
{
    assert(tail_.length == 0 && sealing_ == 0);
    std::unique_ptr<char[]> buffer;
    if (!spareBuffers_.empty()) {
        buffer = std::move(spareBuffers_.back());
        spareBuffers_.pop_back();
    } else {
        buffer = std::make_unique_for_overwrite<char[]>(blockSize_);
    }
    const ByteOffset at(tailStart() + static_cast<std::int64_t>(reading_ * blockSize_));
    pool_.submitRead(source, at, std::move(buffer), blockSize_);
    ++reading_;
}

void BlockStore::dropReads()
{
    if (reading_ == 0)
        return;
    pool_.discard();
    reading_ = 0;
}

std::size_t BlockStore::takeRead()
{
    assert(reading_ > 0 && tail_.length == 0 && sealing_ == 0);
    CompressionPool::Compressed done;
    std::exception_ptr failure;
    try {
        pool_.takeOldest(done, true);
    } catch (...) {
        failure = std::current_exception();
    }
    --reading_;
    const std::size_t length = done.length;
    const auto spare = [this](std::unique_ptr<char[]> buffer) {
        if (buffer && spareBuffers_.size() < maxReading())
            spareBuffers_.push_back(std::move(buffer));
    };
    if (length < blockSize_) {
        // The source's end: what it had is the tail, in the buffer it was read into.
        if (length > 0) {
            if (tail_.capacity == blockSize_)
                spare(std::move(tail_.bytes));
            tail_.bytes = std::move(done.raw);
            tail_.capacity = blockSize_;
            tail_.length = length;
            checkSpans_.written(ByteOffset::of(tailStart()), {tail_.bytes.get(), length});
            scanTail(0);
        }
        spare(std::move(done.raw));
    } else if (done.zero) {
        sealZeroBlock();
        spare(std::move(done.raw));
    } else {
        sealRead(done);
        spare(std::move(done.raw));
    }
    if (failure)
        std::rethrow_exception(failure);
    return length;
}

void BlockStore::sealRead(CompressionPool::Compressed& done)
{
    assert(tail_.length == 0 && done.length == blockSize_);
    const char* const bytes = done.raw.get();
    const std::int64_t start = tailStart();
    const BytesBefore before = tail_.before;

    Block block;
    block.first = bytes[0];
    block.before = before;
    block.startsBefore = tail_.startsBefore;
    block.lastStartBefore = tail_.lastStartBefore;
    block.hash = done.hash;
    // The starts at offsets 0 and 1 come before those the worker found.
    LineStart edges[2];
    std::size_t edgeCount = 0;
    if (LineStart at; startsAtBlockStart(bytes, blockSize_, before, false, at))
        edges[edgeCount++] = at;
    if (LineStart at; startAfterFirstByte(bytes, blockSize_, before, at))
        edges[edgeCount++] = at;
    const InteriorStarts& inside = done.starts;
    const auto lineBetween = [](LineStart a, LineStart b) {
        return static_cast<std::uint32_t>(b.offset() - b.breakLength() - a.offset());
    };
    block.starts = static_cast<std::uint32_t>(edgeCount) + inside.count;
    block.longestInside = inside.longestInside;
    if (edgeCount == 2)
        block.longestInside = std::max(block.longestInside, lineBetween(edges[0], edges[1]));
    if (edgeCount > 0 && inside.count > 0)
        block.longestInside = std::max(block.longestInside, lineBetween(edges[edgeCount - 1], inside.first));
    if (block.starts > 0) {
        block.firstStart = edgeCount > 0 ? edges[0] : inside.first;
        block.lastStart = inside.count > 0 ? inside.last : edges[edgeCount - 1];
    }
    std::int64_t firstEnded = 0;
    if (block.starts > 0 && !(before.textStart && block.firstStart.offset() == 0))
        firstEnded = start + static_cast<std::int64_t>(block.firstStart.offset())
                     - static_cast<std::int64_t>(block.firstStart.breakLength()) - block.lastStartBefore;
    block.longestEnded = std::max<std::int64_t>(block.longestInside, firstEnded);

    checkSpans_.written(ByteOffset::of(start), {bytes, blockSize_});
    checkSpans_.lastSealed({bytes, blockSize_});
    if (done.data && done.size < blockSize_) {
        block.data = std::move(done.data);
        block.size = static_cast<std::uint32_t>(done.size);
    } else {
        // Bytes that do not compress (or failed to) are held as they are.
        block.data = std::move(done.raw);
        block.size = static_cast<std::uint32_t>(blockSize_);
        block.raw = true;
    }
    compressedBytes_ += block.size;
    longestSealed_ = std::max(longestSealed_, block.longestEnded);

    tail_.before = {false, blockSize_ >= 2 ? bytes[blockSize_ - 2] : before.last, bytes[blockSize_ - 1]};
    tail_.startsBefore += block.starts;
    if (block.starts > 0)
        tail_.lastStartBefore = start + static_cast<std::int64_t>(block.lastStart.offset());
    blocks_.push_back(std::move(block));
    scanTail(0);
}

} // namespace lorvane::textcore
