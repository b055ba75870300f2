/*
 * Wraps zstd contexts that are created once and reused for block after block, with one hook
 * through which a caller can force failures. Compression writes to a buffer the compressor keeps
 * and returns a view of it, while decompression fills memory the caller supplies. A failure in
 * either leaves as an exception, not as an error code.
 */
#include "block_codec.h"

#include <zstd.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace lorvane::textcore {
namespace {

std::atomic<const CodecFaults*> codecFaults{nullptr};

} // namespace

// The object is not owned and must outlive its use. The release store pairs with the acquire loads
// below, so a thread that sees the pointer also sees the object filled in.
void setCodecFaults(const CodecFaults* faults)
{
    codecFaults.store(faults, std::memory_order_release);
}

BlockCompressor::BlockCompressor()
    : context_(ZSTD_createCCtx())
{
    if (context_ == nullptr)
        throw std::bad_alloc();
}

BlockCompressor::~BlockCompressor()
{
    ZSTD_freeCCtx(context_);
}

std::span<const char> BlockCompressor::compress(std::span<const char> raw)
{
    // Room for the worst case means zstd cannot fail for want of output space.
    if (const std::size_t bound = ZSTD_compressBound(raw.size()); capacity_ < bound) {
        out_ = std::make_unique_for_overwrite<char[]>(bound);
        capacity_ = bound;
    }
    const CodecFaults* const faults = codecFaults.load(std::memory_order_acquire);
    const bool injected = faults != nullptr && faults->compressFails(raw);
    const std::size_t written =
        injected ? 0 : ZSTD_compressCCtx(context_, out_.get(), capacity_, raw.data(), raw.size(), kCompressionLevel);
    if (injected || ZSTD_isError(written) != 0)
        throw std::bad_alloc();
    return {out_.get(), written};
}

BlockDecompressor::BlockDecompressor()
    : context_(ZSTD_createDCtx())
{
    if (context_ == nullptr)
        throw std::bad_alloc();
}

BlockDecompressor::~BlockDecompressor()
{
    ZSTD_freeDCtx(context_);
}

std::size_t BlockDecompressor::decompress(std::span<const char> compressed, std::span<char> out)
{
    const CodecFaults* const faults = codecFaults.load(std::memory_order_acquire);
    const bool injected = faults != nullptr && faults->decompressFails(compressed);
    const std::size_t written =
        injected ? 0 : ZSTD_decompressDCtx(context_, out.data(), out.size(), compressed.data(), compressed.size());
    // A frame of another length is no block of ours either.
    if (injected || ZSTD_isError(written) != 0 || written != out.size())
        throw std::runtime_error("a held block does not decompress");
    return written;
}

} // namespace lorvane::textcore
