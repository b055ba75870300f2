#pragma once

#include "block_cache.h"
#include "block_codec.h"
#include "byte_source.h"
#include "check_spans.h"
#include "compression_pool.h"
#include "line_scan.h"
#include "units.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lorvane::textcore {

// A text held in blocks of a fixed size: block b holds bytes [b * blockSize, (b + 1) *
// blockSize). Every block but the last is sealed and held compressed; the last, the
// tail, is raw, is never full (it is sealed when it fills) and is where bytes are
// appended. Sealed blocks are decompressed on demand into a bounded cache.
//
// The line index is a few numbers per block: how many lines start before it, and what
// is needed to scan it on its own. Line starts inside a block are found again by
// scanning it when it is decompressed.
class BlockStore {
public:
    static constexpr std::size_t kDefaultCacheBytes = std::size_t{32} << 20;

    explicit BlockStore(std::size_t blockSize, std::size_t cacheBytes = kDefaultCacheBytes,
                        unsigned workers = CompressionPool::defaultWorkers());
    ~BlockStore();
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    std::size_t blockSize() const { return blockSize_; }
    ByteCount size() const { return ByteCount(tailStart() + static_cast<std::int64_t>(tail_.length)); }
    // Memory the text takes: compressed blocks, blocks waiting to be compressed, the
    // tail, the index and the cache. Compressing a block never makes it larger.
    ByteCount heldBytes() const;
    // The bytes of the blocks compressed so far, and what they take compressed.
    ByteCount settledBytes() const;
    ByteCount compressedBytes() const;
    // What finding a line needs: the per-block numbers and the tail's line starts.
    ByteCount indexBytes() const;
    std::size_t sealedBlocks() const { return blocks_.size(); }
    unsigned workers() const { return pool_.workers(); }
    // The least a text of `size` bytes can take: an index entry for each block, were all
    // of them zeros.
    ByteCount leastHeld(ByteCount size) const
    {
        return size / ByteCount::of(blockSize_) * ByteCount::of(sizeof(Block));
    }
    const BlockCache& cache() const { return cache_; }
    // The bytes a load of a grown source checks it with, kept up to date with the text.
    CheckSpans& checkSpans() { return checkSpans_; }

    // The view's lines: the empty line after a final break counts; never below 1.
    LineCount lineCount() const;
    // The lines a line list lists: that empty line is not one; 0 for no text.
    LineCount listedLines() const;
    ByteOffset lineStart(LineNumber line) const;
    // Where the line ends, without its break.
    ByteOffset lineEnd(LineNumber line) const;
    ByteCount longestLine() const;
    bool endsWithCr() const;

    // Copies held bytes from `at` into out, as many as there are; returns how many.
    // Blocks read this way stay in the cache; a sequential pass over the whole text
    // (comparing it with a file) passes bypassCache so that it does not flush the
    // blocks a view is showing.
    std::size_t copyOut(ByteOffset at, std::span<char> out, bool bypassCache = false) const;

    // Free room at the end of the tail, never empty. Writing there and commit()ing takes
    // bytes into the text; a full tail is sealed and handed to the workers.
    std::span<char> appendSpace();
    void commit(std::size_t length);
    // Appends `count` zero bytes; whole blocks of them cost an index entry each.
    void appendZeros(ByteCount count);
    // Where the run of zero blocks holding `at` ends (at most the text's end); `at`
    // itself when its block is not one.
    ByteOffset zeroBlocksEnd(ByteOffset at) const;
    bool zeroBlock(std::size_t block) const { return block < blocks_.size() && blocks_[block].zero; }
    // Forgets everything from byte `length` on.
    void truncate(ByteOffset length);
    // Waits for the blocks being compressed. Reading, truncating and the end of a load
    // need it; every other call leaves it to them.
    void finishCompression();
    // Gives back the buffers a load works with (reused while it lasts).
    void releaseBuffers();
    // Gives back the decompressed blocks, and room the index kept for growing.
    void releaseCache();
    void releaseIndexSlack();

    // Whole blocks read by the workers, each reading, scanning, hashing and compressing
    // its own (block_store_loading.cpp), from a source that allows concurrent reads. They
    // follow the tail, which must be empty, and are taken in the order asked for.
    void readBlock(ByteSource& source);
    std::size_t blocksReading() const { return reading_; }
    // As many as keep every worker busy while the oldest is taken.
    std::size_t maxReading() const;
    // Takes the oldest block asked for into the text; returns how many bytes the source
    // had there: fewer than a block where it ended (they are then the tail's). What
    // reading or compressing threw is rethrown after what was read is taken.
    std::size_t takeRead();
    // Drops the blocks asked for and not taken, waiting for the workers that read them.
    void dropReads();

    // Replacing sealed blocks in place (block_store_replacing.cpp), for a text rewritten
    // here and there: what a block held is told by its hash (blockHash), and its line
    // index is found again from its bytes without reading any other block.
    std::uint64_t sealedHash(std::size_t block) const;
    // Puts `bytes` (a block's worth) in place of sealed block `block`. Reading lines is
    // not possible again until reindexFrom(the first block replaced) is called.
    void replaceBlock(std::size_t block, std::span<const char> bytes);
    void reindexFrom(std::size_t block);
    // The line a byte is in (a line starting at it included).
    LineNumber lineAt(ByteOffset at) const;

private:
    struct Block {
        std::unique_ptr<char[]> data;  // compressed (or raw, if compressing failed); null while a worker has it
        std::uint32_t size = 0;
        bool raw = false;
        bool zero = false;  // all zero bytes: no data
        char first = 0;  // its first byte: with `before`, whether a line starts at offset 0
        BytesBefore before;
        std::int64_t startsBefore = 0;     // line starts before the block
        std::int64_t lastStartBefore = 0;  // where the last of them is
        std::int64_t longestEnded = 0;     // the longest line that a start in the block (or right after it) ends
        // Of the block alone, given `before`: what the numbers above are found from again.
        std::uint64_t hash = 0;
        std::uint32_t starts = 0;
        LineStart firstStart;
        LineStart lastStart;
        std::uint32_t longestInside = 0;  // the longest line between two of its starts
    };
    struct Tail {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t length = 0;
        BytesBefore before;
        std::int64_t startsBefore = 0;
        std::vector<LineStart> starts;
        std::int64_t longestEnded = 0;
        std::int64_t lastStartBefore = 0;  // the last line start before the tail, from the text's start
    };
    // Where a line start is: its block (sealed blocks, then the tail) and the start.
    struct Located {
        std::size_t block = 0;
        LineStart start;
    };

    std::int64_t tailStart() const { return static_cast<std::int64_t>(blocks_.size() * blockSize_); }
    // Where the last line starts, from the text's start.
    std::int64_t lastLineStart() const;
    Located locate(LineNumber line) const;
    ByteOffset offsetOf(const Located& located) const;
    // Finds the tail's line starts again from byte `from` on (0: all of them).
    void scanTail(std::size_t from);
    void pushTailStart(LineStart start);
    void seal();
    // Seals the empty tail as a block of zeros.
    void sealZeroBlock();
    // Seals the empty tail as the block a worker read, `raw` being its bytes.
    void sealRead(CompressionPool::Compressed& done);
    // The hash of a block of zeros, found once.
    std::uint64_t zeroHash();
    // Takes the oldest block back from the workers; false if not done and not waited for.
    bool takeCompressed(bool wait);
    std::size_t maxSealing() const;
    // The bytes of a sealed block: from the cache (filling it) or, bypassing it, a scratch block.
    std::span<const char> blockBytes(std::size_t block, bool bypassCache) const;
    const std::vector<LineStart>& startsOf(std::size_t block) const;
    void recomputeLongest();
    // Sets a block's own numbers from its bytes and `before`.
    static void describe(Block& block, std::span<const char> bytes, std::size_t blockSize);
    static void describeStarts(Block& block, const std::vector<LineStart>& starts);

    const std::size_t blockSize_;
    std::vector<Block> blocks_;
    Tail tail_;
    std::int64_t longestSealed_ = 0;  // the longest line ended inside a sealed block
    std::size_t compressedBytes_ = 0;
    std::size_t sealing_ = 0;         // blocks given to the workers and not taken back
    std::size_t firstSealing_ = 0;    // the oldest of them; zero blocks sealed since sit among them
    std::size_t reading_ = 0;         // blocks asked of the workers to read and not taken
    CheckSpans checkSpans_;
    CompressionPool pool_;
    std::vector<std::unique_ptr<char[]>> spareBuffers_;
    mutable BlockCache cache_;
    mutable BlockDecompressor decompressor_;
    mutable std::unique_ptr<char[]> scratch_;
    mutable std::size_t scratchBlock_ = SIZE_MAX;
    mutable std::unique_ptr<char[]> zeros_;  // a block of zeros, for the rare reader of a zero block's bytes
    std::optional<std::uint64_t> zeroHash_;
    std::unique_ptr<BlockCompressor> replacer_;
    // Blocks whose bytes before changed (their numbers are found again by reindexFrom).
    std::vector<std::size_t> rescan_;
};

} // namespace lorvane::textcore
