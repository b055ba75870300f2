// Which compressor, level and block size the text store should use: on each generator's
// log, every block compressed on its own as the store would, one thread, contexts reused.
// Usage: lorvane_compression_choice [--quick]   (--quick: 32 MiB a data set instead of 256)
#include "log_generator.h"
#include "measure.h"
#include "realistic_log.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lorvane::bench;

namespace {

// Lz4 and Lz4Hc write the same block format, so they part ways only when compressing; decompress()
// has one path for both.
enum class Kind { Zstd, Lz4, Lz4Hc };

// `level` is read according to `kind`: a compression level for Zstd and Lz4Hc, but the
// acceleration factor for Lz4, where a larger number means faster and less dense.
struct Codec {
    const char* name;
    Kind kind;
    int level;
};

constexpr Codec kCodecs[] = {
    {"zstd -3", Kind::Zstd, -3}, {"zstd -1", Kind::Zstd, -1}, {"zstd 1", Kind::Zstd, 1},
    {"zstd 2", Kind::Zstd, 2},   {"zstd 3", Kind::Zstd, 3},   {"lz4", Kind::Lz4, 1},
    {"lz4 hc 4", Kind::Lz4Hc, 4},
};

// LZ4 takes its lengths as int, so a size added here must stay within LZ4's input limit; the
// largest now, 1 MiB, is far below it.
constexpr std::size_t kBlockSizes[] = {64u << 10, 128u << 10, 256u << 10, 512u << 10, 1u << 20};

// One set of contexts, reused for every block as the store's workers would.
class Compressor {
public:
    // zstd allocates its own contexts, while LZ4 works in memory the caller supplies, so both
    // vectors are sized by what the library reports.
    Compressor()
        : cctx_(ZSTD_createCCtx()), dctx_(ZSTD_createDCtx()),
          lz4State_(static_cast<std::size_t>(LZ4_sizeofState())),
          lz4HcState_(static_cast<std::size_t>(LZ4_sizeofStateHC()))
    {
        if (!cctx_ || !dctx_)
            throw std::runtime_error("cannot create zstd contexts");
    }
    ~Compressor()
    {
        ZSTD_freeCCtx(cctx_);
        ZSTD_freeDCtx(dctx_);
    }
    // The zstd contexts are owned through raw pointers, and a copy would free them a second time.
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The largest output n bytes can compress to, incompressible input included. A destination of
    // this capacity means compress() cannot fail for want of room.
    static std::size_t bound(const Codec& codec, std::size_t n)
    {
        return codec.kind == Kind::Zstd ? ZSTD_compressBound(n)
                                        : static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n)));
    }

    std::size_t compress(const Codec& codec, const char* src, std::size_t n, char* dst, std::size_t capacity)
    {
        if (codec.kind == Kind::Zstd) {
            // zstd returns sizes and error codes through the same size_t, so the result means
            // nothing as a size until ZSTD_isError has been asked.
            const std::size_t r = ZSTD_compressCCtx(cctx_, dst, capacity, src, n, codec.level);
            if (ZSTD_isError(r))
                throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(r));
            return r;
        }
        // Both calls set up the state they are given afresh, so no block refers back to an earlier
        // one and each can be decompressed alone. The last argument is an acceleration in the
        // first call and a level in the second.
        const int r = codec.kind == Kind::Lz4
            ? LZ4_compress_fast_extState(lz4State_.data(), src, dst, static_cast<int>(n), static_cast<int>(capacity),
                                         codec.level)
            : LZ4_compress_HC_extStateHC(lz4HcState_.data(), src, dst, static_cast<int>(n), static_cast<int>(capacity),
                                         codec.level);
        // LZ4 reports a failed compression as 0, so zero is an error here, unlike in decompress(),
        // where only negative results are.
        if (r <= 0)
            throw std::runtime_error("lz4 compression failed");
        return static_cast<std::size_t>(r);
    }

    std::size_t decompress(const Codec& codec, const char* src, std::size_t n, char* dst, std::size_t capacity)
    {
        if (codec.kind == Kind::Zstd) {
            const std::size_t r = ZSTD_decompressDCtx(dctx_, dst, capacity, src, n);
            if (ZSTD_isError(r))
                throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(r));
            return r;
        }
        // LZ4 needs no state to decompress, and the HC variant's blocks go through the same
        // function. `capacity` bounds what is written to dst.
        const int r = LZ4_decompress_safe(src, dst, static_cast<int>(n), static_cast<int>(capacity));
        if (r < 0)
            throw std::runtime_error("lz4 decompression failed");
        return static_cast<std::size_t>(r);
    }

private:
    ZSTD_CCtx* cctx_;
    ZSTD_DCtx* dctx_;
    std::vector<char> lz4State_;
    std::vector<char> lz4HcState_;
};

// `lines` is not kept in step with `text`: main() sets it once the text is complete, and
// printTable() divides by it.
struct DataSet {
    const char* name;
    std::string text;
    std::size_t lines = 0;
};

// `ratio` is raw size over packed size, so higher is better; speeds are in 10^6 raw bytes a second
// for both directions.
struct Cell {
    double ratio = 0;
    double compressMBs = 0;
    double decompressMBs = 0;
    double blockMedianUs = 0;
    double blockP99Us = 0;
};

// Takes a copy because it sorts. The index is p times the count, cut down to a whole number and
// held to the last element: of 400 values, 0.99 picks index 396, and 1 would give 400 but is held
// to 399, the maximum. `v` must not be empty.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Every block compressed on its own; then all decompressed in order, then single blocks
// in a random order, each timed, as a jump to a random line would ask for one.
Cell measure(Compressor& compressor, const Codec& codec, const std::string& text, std::size_t blockSize, int runs)
{
    // Rounded up so that a partial block at the end counts: 150000 bytes in 65536-byte blocks make
    // 3, the last holding 18928.
    const std::size_t blocks = (text.size() + blockSize - 1) / blockSize;
    // Every block gets a slot of this fixed size in `packed`, so block b starts at b * bound and
    // no table of offsets is needed.
    const std::size_t bound = Compressor::bound(codec, blockSize);
    std::vector<char> packed(blocks * bound);  // zeroed, so no run pays its page faults
    std::vector<std::size_t> packedSize(blocks);
    auto rawSize = [&](std::size_t b) { return std::min(blockSize, text.size() - b * blockSize); };

    // Each run overwrites the slots of the one before; the sizes and bytes left by the last run
    // are what the rest of the function uses.
    std::vector<double> compressSeconds;
    for (int run = 0; run < runs; ++run) {
        Stopwatch watch;
        for (std::size_t b = 0; b < blocks; ++b)
            packedSize[b] = compressor.compress(codec, text.data() + b * blockSize, rawSize(b), packed.data() + b * bound, bound);
        compressSeconds.push_back(watch.seconds());
    }
    // Adds up the packed sizes, not the slots, so the unused end of each slot does not count
    // against the ratio.
    std::size_t total = 0;
    for (std::size_t size : packedSize)
        total += size;

    std::vector<char> out(blockSize);
    // Untimed: that every block comes back as it was.
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t n = compressor.decompress(codec, packed.data() + b * bound, packedSize[b], out.data(), out.size());
        if (n != rawSize(b) || std::memcmp(out.data(), text.data() + b * blockSize, n) != 0)
            throw std::runtime_error(std::string(codec.name) + ": a block did not come back as it was");
    }
    // The decompressed sizes are ignored here because the pass above has already compared every
    // block with its source.
    std::vector<double> decompressSeconds;
    for (int run = 0; run < runs; ++run) {
        Stopwatch watch;
        for (std::size_t b = 0; b < blocks; ++b)
            compressor.decompress(codec, packed.data() + b * bound, packedSize[b], out.data(), out.size());
        decompressSeconds.push_back(watch.seconds());
    }

    // A fixed start value, so every codec is asked for the same sequence of blocks at a given
    // block size.
    std::uint64_t pick = 0x5EED;
    std::vector<double> single;
    // Four draws a block, at most 400: 32 blocks give 128 draws, 100 blocks or more give 400.
    const std::size_t singles = std::min<std::size_t>(400, blocks * 4);
    for (std::size_t i = 0; i < singles; ++i) {
        pick = pick * 6364136223846793005ull + 1442695040888963407ull;
        // The multiplication wraps at 2^64, which leaves the low bits of `pick` with short cycles;
        // the shift drops them and keeps the top 31.
        const std::size_t b = static_cast<std::size_t>((pick >> 33) % blocks);
        // A short last block would decompress faster and pull the figures down. The draw is not
        // replaced, so `single` may end up with fewer than `singles` entries.
        if (rawSize(b) != blockSize)
            continue;
        Stopwatch watch;
        compressor.decompress(codec, packed.data() + b * bound, packedSize[b], out.data(), out.size());
        single.push_back(watch.seconds() * 1e6);
    }

    Cell cell;
    cell.ratio = static_cast<double>(text.size()) / static_cast<double>(total);
    cell.compressMBs = static_cast<double>(text.size()) / 1e6 / median(compressSeconds);
    cell.decompressMBs = static_cast<double>(text.size()) / 1e6 / median(decompressSeconds);
    cell.blockMedianUs = median(single);
    cell.blockP99Us = percentile(single, 0.99);
    return cell;
}

// The whole load's baseline at this size: read() from the page cache into one fresh
// buffer, then count the LFs.
double readAndCountMBs(const std::string& text)
{
    const char* base = std::getenv("TMPDIR");
    // mkstemp writes the chosen name over the six X's, so the string must be modifiable, and
    // `path` names the real file afterwards.
    std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/lorvane-choice-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    // A short write counts as a failure too, since the rate is worked out from the full size of
    // the text.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write " + path);
    }
    std::vector<double> seconds;
    for (int run = 0; run < 6; ++run) {
        Stopwatch watch;
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Left uninitialised on purpose: zeroing would touch the pages before read() does, and
        // each run is meant to pay for fresh memory inside its own time.
        auto buffer = std::make_unique_for_overwrite<char[]>(text.size());
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(in, buffer.get() + got, text.size() - got);
            // Zero is the end of the file and a negative result an error; both end the loop, and
            // only the `got` bytes that arrived are searched.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(in);
        std::size_t lines = 0;
        // The condition both searches and stores the hit, and the loop ends when memchr finds
        // nothing. For "a\nb\n" the hits are at 1 and 3, then a search of zero bytes returns null,
        // leaving 2 lines.
        for (const char* at = buffer.get(); const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(buffer.get() + got - at));) {
            ++lines;
            at = static_cast<const char*>(hit) + 1;
        }
        if (run > 0)  // the first warms the page cache
            seconds.push_back(watch.seconds());
        // Using the count also keeps the optimiser from dropping the loop that produces it.
        if (lines == 0)
            throw std::runtime_error("no lines read back");
    }
    ::unlink(path.c_str());
    return static_cast<double>(text.size()) / 1e6 / median(seconds);
}

// Counts line feeds, so a last line without one is left out.
std::size_t countLines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

double zstdRatio(Compressor& compressor, const std::string& text)
{
    const Codec codec{"zstd 1", Kind::Zstd, 1};
    std::vector<char> out(Compressor::bound(codec, text.size()));
    return static_cast<double>(text.size()) /
           static_cast<double>(compressor.compress(codec, text.data(), text.size(), out.data(), out.size()));
}

// Standalone samples, each one frame: a small log is often one block, or less.
void printSamples(Compressor& compressor)
{
    std::printf("\n### zstd 1 on standalone samples (each compressed as one frame)\n\n");
    std::printf("| data | sizes | seeds | min ratio | median ratio | max ratio |\n|---|---|---|---|---|---|\n");
    constexpr std::size_t kSizes[] = {150000, 200000, 300000, 400000, 500000, 600000};
    // Each row sums up 30 ratios, six sizes times five seeds; percentiles 0 and 1 give the
    // smallest and the largest.
    for (int generator = 0; generator < 2; ++generator) {
        std::vector<double> ratios;
        for (std::size_t size : kSizes) {
            for (std::uint64_t seed = 1; seed <= 5; ++seed) {
                std::string text;
                if (generator == 0)
                    LogGenerator(seed).appendLines(text, size);
                else
                    text = realisticLog(size, seed);
                ratios.push_back(zstdRatio(compressor, text));
            }
        }
        std::printf("| %s | 150, 200, 300, 400, 500, 600 KB | 1-5 | %.2f | %.2f | %.2f |\n",
                    generator == 0 ? "synthetic" : "realistic", percentile(ratios, 0), median(ratios),
                    percentile(ratios, 1));
    }
}

void printTable(Compressor& compressor, const DataSet& data, int runs)
{
    // Measured once a data set, so all of its rows are compared with the same baseline.
    const double baselineMBs = readAndCountMBs(data.text);
    const double meanLine = static_cast<double>(data.text.size()) / static_cast<double>(data.lines);
    std::printf("\n### %s: %s, %zu lines, %.1f bytes a line; read() + memchr %.0f MB/s\n\n", data.name,
                formatBytes(static_cast<double>(data.text.size())).c_str(), data.lines, meanLine, baselineMBs);
    std::printf("| block | codec | ratio | compress MB/s | decompress MB/s | one block, median | one block, p99 "
                "| blocks / file | + 8 B a line | 2-core load / baseline |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t blockSize : kBlockSizes) {
        for (const Codec& codec : kCodecs) {
            const Cell cell = measure(compressor, codec, data.text, blockSize, runs);
            // Two cores share the compression, and at worst also reading and counting at the
            // baseline's pace; at best those cost the store nothing.
            const double twoCoresBest = baselineMBs / cell.compressMBs / 2;
            // Both are times relative to the baseline, so 1 means as long as reading and counting
            // alone. With a baseline of 1000 MB/s and compression at 500, the best is 1000 / 500 /
            // 2 = 1.00 and the worst (1 + 2) / 2 = 1.50.
            const double twoCoresWorst = (1 + baselineMBs / cell.compressMBs) / 2;
            // The column with 8 bytes a line adds their share of the file: at ratio 5 and 100
            // bytes a line, 0.20 + 0.08 = 0.28.
            std::printf("| %zu KiB | %s | %.2f | %.0f | %.0f | %.0f us | %.0f us | %.3f | %.3f | %.2f-%.2f |\n",
                        blockSize >> 10, codec.name, cell.ratio, cell.compressMBs, cell.decompressMBs,
                        cell.blockMedianUs, cell.blockP99Us, 1 / cell.ratio, 1 / cell.ratio + 8 / meanLine,
                        twoCoresBest, twoCoresWorst);
            // Shows each row as soon as it is measured, even when the output goes to a pipe or
            // file.
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = quick ? std::size_t{32} << 20 : std::size_t{256} << 20;
    const int runs = 3;
    try {
        std::printf("zstd %s, lz4 %s; %s a data set, medians of %d runs, one thread; MB = 10^6 bytes\n",
                    ZSTD_versionString(), LZ4_versionString(), formatBytes(static_cast<double>(bytes)).c_str(), runs);
        std::fflush(stdout);
        Compressor compressor;
        DataSet sets[2] = {{"synthetic (log_generator)", {}, 0}, {"realistic (realistic_log)", {}, 0}};
        // The spare 4096 bytes let the text run somewhat past `bytes` without reallocating and
        // copying all of it.
        sets[0].text.reserve(bytes + 4096);
        LogGenerator(1).appendLines(sets[0].text, bytes);
        sets[1].text = realisticLog(bytes, 1);
        for (DataSet& set : sets)
            set.lines = countLines(set.text);
        printSamples(compressor);
        for (const DataSet& set : sets)
            printTable(compressor, set, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "measurement failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
