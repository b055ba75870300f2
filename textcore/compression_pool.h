#pragma once

#include "byte_source.h"
#include "line_scan.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace lorvane::textcore {

// What tells a held block from the bytes a file now has there without decompressing it.
std::uint64_t blockHash(std::span<const char> bytes);
bool allZero(std::span<const char> bytes);

// Worker threads that compress sealed blocks while a load reads on. Blocks come back
// in the order they were given. The threads start with the first block and wait,
// using no CPU, whenever there is nothing to compress.
class CompressionPool {
public:
    struct Compressed {
        std::unique_ptr<char[]> data;   // exactly `size` bytes
        std::size_t size = 0;
        std::unique_ptr<char[]> raw;    // the block's buffer, given back for reuse
        std::uint64_t hash = 0;         // of the raw bytes (blockHash), set even when compressing failed
        // Of a block a worker read (submitRead): the bytes it got, fewer than asked at the
        // source's end (they are then neither compressed nor hashed, nor scanned), and
        // whether they are all zeros (then neither compressed nor hashed).
        std::size_t length = 0;
        bool zero = false;
        InteriorStarts starts;
    };

    // workers 0 compresses on the calling thread, in submit().
    explicit CompressionPool(unsigned workers = defaultWorkers());
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // One per core this process may use, at most kMaxWorkers: the reading thread mostly
    // waits for the workers, and a machine of 2 cores then compresses on both. Eight
    // outrun reading from the page cache; more would only hold more blocks in flight.
    static constexpr unsigned kMaxWorkers = 8;
    static unsigned defaultWorkers();
    unsigned workers() const { return workerCount_; }

    void submit(std::unique_ptr<char[]> raw, std::size_t length);
    // A block the worker reads itself into `buffer`: `length` bytes at `offset` of the
    // source, which must allow concurrent reads (only readAt is called there), then
    // scans, hashes and compresses it. What a read throws comes back with the block,
    // after the bytes read before it.
    void submitRead(ByteSource& source, ByteOffset offset, std::unique_ptr<char[]> buffer, std::size_t length);
    // Drops every block not taken yet, waiting for those a worker has.
    void discard();
    // The oldest block not taken yet: waiting for it, or only if it is done. Rethrows
    // what its read threw; a block that failed to compress comes back without data.
    bool takeOldest(Compressed& out, bool wait);

private:
    struct Job;
    void run();
    void enqueue(std::unique_ptr<Job> job);
    static void work(Job& job, class BlockCompressor& compressor);
    static void compress(Job& job, class BlockCompressor& compressor);

    const unsigned workerCount_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable jobDone_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in submission order, done or not
    std::deque<Job*> waiting_;               // not taken by a worker yet
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::unique_ptr<BlockCompressor> inlineCompressor_;
};

} // namespace lorvane::textcore
