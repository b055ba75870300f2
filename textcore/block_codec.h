#pragma once
// Compression of the text's sealed blocks.

#include <cstddef>
#include <memory>
#include <span>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace lorvane::textcore {

// zstd at a fast level: a log compresses several times over while a block of a few
// hundred KiB decompresses in well under a millisecond (bench/README.md has the figures
// that chose the level and the block size).
inline constexpr int kCompressionLevel = 1;

// Where the tests of a failing codec make it fail: when set, every block about to be
// compressed or decompressed is shown to it first, and the codec fails as the library
// would where it answers true. The program never sets one.
class CodecFaults {
public:
    virtual ~CodecFaults() = default;
    virtual bool compressFails(std::span<const char> raw) const = 0;
    virtual bool decompressFails(std::span<const char> compressed) const = 0;
};
// Sets what every codec asks (nullptr: nothing), while no load runs.
void setCodecFaults(const CodecFaults* faults);

// One compression context, reused block after block; not shared between threads.
class BlockCompressor {
public:
    BlockCompressor();
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Compresses raw and returns where the result is, valid until the next call. The
    // buffer it is written to is never cleared, so only the pages the result covers are
    // ever touched. Throws std::bad_alloc when the library cannot get memory.
    std::span<const char> compress(std::span<const char> raw);

private:
    ZSTD_CCtx_s* context_;
    std::unique_ptr<char[]> out_;
    std::size_t capacity_ = 0;
};

class BlockDecompressor {
public:
    BlockDecompressor();
    ~BlockDecompressor();
    BlockDecompressor(const BlockDecompressor&) = delete;
    BlockDecompressor& operator=(const BlockDecompressor&) = delete;

    // Decompresses a block that compress() made into out, which it fills whole.
    // Throws std::runtime_error if the data is not such a block.
    std::size_t decompress(std::span<const char> compressed, std::span<char> out);

private:
    ZSTD_DCtx_s* context_;
};

} // namespace lorvane::textcore
