#include "compression_pool.h"

#include "block_codec.h"

#include <sched.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cstring>

namespace lorvane::textcore {

struct CompressionPool::Job {
    std::unique_ptr<char[]> raw;
    std::size_t length = 0;
    ByteSource* source = nullptr;  // a block to read first, at `offset`
    ByteOffset offset;
    std::size_t got = 0;
    bool zero = false;
    InteriorStarts starts;
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::uint64_t hash = 0;
    std::exception_ptr error;
    bool done = false;
};

std::uint64_t blockHash(std::span<const char> bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    // The library's own choice of the widest vector unit the machine has: AVX2 hashes a
    // block in about a quarter of the time of the SSE2 it is built for.
    return XXH3_64bits_dispatch(bytes.data(), bytes.size());
#else
    return XXH3_64bits(bytes.data(), bytes.size());
#endif
}

bool allZero(std::span<const char> bytes)
{
    // A block of text mostly ends this at its first byte.
    return bytes.empty() || (bytes[0] == '\0' && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

namespace {

// The same hash in the build's own instructions, for the compressing threads: after
// AVX2 code on a core, zstd's compression there ran a quarter slower (a whole load took
// 25 % more CPU), while the hash itself is a small part of a block's compression.
std::uint64_t sealedBlockHash(std::span<const char> bytes)
{
    return XXH3_64bits(bytes.data(), bytes.size());
}

} // namespace

CompressionPool::CompressionPool(unsigned workers)
    : workerCount_(workers)
{
}

CompressionPool::~CompressionPool()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workAvailable_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

unsigned CompressionPool::defaultWorkers()
{
    // The cores this process may run on (taskset, cgroups' cpusets), not all the machine has.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                        : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(static_cast<unsigned>(std::max(usable, 1)), 1U, kMaxWorkers);
}

void CompressionPool::compress(Job& job, BlockCompressor& compressor)
{
    // Hashed while the bytes are in this core's cache anyway.
    job.hash = sealedBlockHash({job.raw.get(), job.length});
    try {
        const std::span<const char> compressed = compressor.compress({job.raw.get(), job.length});
        job.data = std::make_unique_for_overwrite<char[]>(compressed.size());
        std::memcpy(job.data.get(), compressed.data(), compressed.size());
        job.size = compressed.size();
    } catch (...) {
        // A block that failed to compress is held as it is, as one that does not
        // compress: the text stays whole and the budget counts it whole.
        job.data.reset();
        job.size = 0;
    }
}

void CompressionPool::work(Job& job, BlockCompressor& compressor)
{
    if (job.source != nullptr) {
        try {
            while (job.got < job.length) {
                const std::size_t n = job.source->readAt(job.offset + ByteCount(static_cast<std::int64_t>(job.got)),
                                                         {job.raw.get() + job.got, job.length - job.got});
                if (n == 0)
                    break;
                job.got += std::min(n, job.length - job.got);
            }
        } catch (...) {
            job.error = std::current_exception();
            return;
        }
        if (job.got < job.length)
            return;
        if (allZero({job.raw.get(), job.length})) {
            job.zero = true;
            return;
        }
        // While the bytes are in this core's cache.
        job.starts = scanInteriorStarts(job.raw.get(), job.length);
    } else {
        job.got = job.length;
    }
    compress(job, compressor);
}

void CompressionPool::submit(std::unique_ptr<char[]> raw, std::size_t length)
{
    auto job = std::make_unique<Job>();
    job->raw = std::move(raw);
    job->length = length;
    enqueue(std::move(job));
}

void CompressionPool::submitRead(ByteSource& source, ByteOffset offset, std::unique_ptr<char[]> buffer,
                                 std::size_t length)
{
    auto job = std::make_unique<Job>();
    job->raw = std::move(buffer);
    job->length = length;
    job->source = &source;
    job->offset = offset;
    enqueue(std::move(job));
}

void CompressionPool::enqueue(std::unique_ptr<Job> job)
{
    if (workerCount_ == 0) {
        if (!inlineCompressor_)
            inlineCompressor_ = std::make_unique<BlockCompressor>();
        work(*job, *inlineCompressor_);
        job->done = true;
        jobs_.push_back(std::move(job));
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(job.get());
        jobs_.push_back(std::move(job));
        if (threads_.empty()) {
            threads_.reserve(workerCount_);
            for (unsigned i = 0; i < workerCount_; ++i)
                threads_.emplace_back([this] { run(); });
        }
    }
    workAvailable_.notify_one();
}

void CompressionPool::run()
{
    BlockCompressor compressor;
    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_)
            return;
        Job* job = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        work(*job, compressor);
        lock.lock();
        job->done = true;
        jobDone_.notify_all();
    }
}

bool CompressionPool::takeOldest(Compressed& out, bool wait)
{
    std::unique_ptr<Job> job;
    {
        std::unique_lock lock(mutex_);
        if (jobs_.empty())
            return false;
        if (wait)
            jobDone_.wait(lock, [this] { return jobs_.front()->done; });
        else if (!jobs_.front()->done)
            return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    out.raw = std::move(job->raw);
    out.hash = job->hash;
    out.length = job->got;
    out.zero = job->zero;
    out.starts = job->starts;
    if (job->error)
        std::rethrow_exception(job->error);
    out.data = std::move(job->data);
    out.size = job->size;
    return true;
}

void CompressionPool::discard()
{
    std::unique_lock lock(mutex_);
    // Those no worker took are never read; the others are waited for.
    for (Job* job : waiting_)
        job->done = true;
    waiting_.clear();
    jobDone_.wait(lock, [this] { return std::all_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->done; }); });
    jobs_.clear();
}

} // namespace lorvane::textcore
