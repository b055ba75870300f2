#pragma once
// Compression of the text's sealed blocks.

#include <cstddef>
#include <span>
#include <vector>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace lorvane::textcore {

// zstd at a fast level: a log compresses several times over while a block of a few
// hundred KiB decompresses in well under a millisecond (bench/README.md has the figures
// that chose the level and the block size).
inline constexpr int kCompressionLevel = 1;

// One compression context, reused block after block; not shared between threads.
class BlockCompressor {
public:
    BlockCompressor();
    ~BlockCompressor();
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    // Compresses raw into the start of out, which grows when it may be too small, and
    // returns the compressed length. Throws std::bad_alloc when the library cannot get
    // memory.
    std::size_t compress(std::span<const char> raw, std::vector<char>& out);

private:
    ZSTD_CCtx_s* context_;
};

class BlockDecompressor {
public:
    BlockDecompressor();
    ~BlockDecompressor();
    BlockDecompressor(const BlockDecompressor&) = delete;
    BlockDecompressor& operator=(const BlockDecompressor&) = delete;

    // Decompresses a block that compress() made into out, which must hold it whole.
    // Throws std::runtime_error if the data is not such a block.
    std::size_t decompress(std::span<const char> compressed, std::span<char> out);

private:
    ZSTD_DCtx_s* context_;
};

} // namespace lorvane::textcore
