// The held text: loads of each kind of log, what holding it takes, and the loads that
// stress the store (a rewritten first line, a text of line breaks only, a log larger
// than the old capacity).
#include "compression_pool.h"
#include "figures.h"
#include "file_byte_source.h"
#include "growing_file.h"
#include "log_generator.h"
#include "measure.h"
#include "read_whole.h"
#include "realistic_log.h"
#include "text_document.h"

#include "file_stream.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace lorvane::bench {
namespace {

using textcore::TextDocument;

// Two decimals, so 1.005 M lines and 1.0 M lines may read alike; snprintf cuts longer text to the
// buffer.
std::string formatRatio(double r)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
}

// CPU time of the whole process: every thread's, the compression workers' too.
double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Whatever other threads of the process burn meanwhile is counted as well, so nothing unrelated
// should be running.
template <class Work>
double cpuOf(Work&& work)
{
    const double before = cpuSeconds();
    work();
    return cpuSeconds() - before;
}

double wholeLoad(const std::string& path, std::unique_ptr<TextDocument>& keep)
{
    // Frees the previous document before the clock starts, so that freeing is not timed and two
    // documents are not held at once. The time is also taken before the source closes. If the load
    // throws, keep stays empty.
    keep.reset();
    Stopwatch watch;
    auto document = std::make_unique<TextDocument>();
    FileByteSource source(path);
    document->load(source);
    const double seconds = watch.seconds();
    keep = std::move(document);
    return seconds;
}

// The program's own file stream, as its memo reads it: with the file system's holes.
class StreamSource final : public textcore::ByteSource {
public:
    // A thin adapter that converts offsets and sizes and leaves the rest to the stream. Wherever a
    // source is used here it ends soon after load() returns, so the document cannot depend on it
    // afterwards.
    explicit StreamSource(const std::string& path)
        : stream_(QString::fromStdString(path), toolkit::fmOpenRead | toolkit::fmShareDenyNone)
    {
    }
    ByteCount size() override { return ByteCount(stream_.Size()); }
    std::size_t readAt(ByteOffset offset, std::span<char> out) override { return stream_.ReadAt(offset.value, out); }
    ByteOffset nextData(ByteOffset from) override { return ByteOffset(stream_.NextData(from.value)); }
    std::optional<textcore::SourceIdentity> identity() const override { return stream_.Identity(); }
    bool concurrentReads() const override { return stream_.ConcurrentReads(); }

private:
    toolkit::TFileStream stream_;
};

// The peak is in bytes. The seconds are the child's own measure of its load, without the cost of
// starting the process.
struct ChildPeak {
    std::int64_t peak = 0;
    double seconds = 0;
};

enum class ChildLoad { Only, AndFollow, ThroughStream };

// Peak resident size of a process that does nothing but load the file (AndFollow: then
// follows it once, appends 10 KiB and loads again; ThroughStream: with TFileStream).
ChildPeak loadInChild(const std::string& self, const std::string& path, ChildLoad how = ChildLoad::Only)
{
    // Taken before the child runs. With AndFollow the child makes the file longer, so the check
    // below asks for at least this size and not for an exact match.
    const std::int64_t size = fileSize(path);
    const char* const mode = how == ChildLoad::AndFollow       ? "--load-and-follow"
                           : how == ChildLoad::ThroughStream ? "--load-stream"
                                                             : "--load-only";
    const std::string command = "'" + self + "' " + mode + " '" + path + "'";
    std::FILE* child = ::popen(command.c_str(), "r");
    long long peak = 0;
    long long held = 0;
    double seconds = 0;
    // Reads the line printed by loadOnlyChild() or loadStreamChild(): peak, document size,
    // seconds. The order has to match there and here.
    const bool read = child != nullptr && std::fscanf(child, "%lld %lld %lf", &peak, &held, &seconds) == 3;
    // Tested apart from the reading, so the child is waited for even when its output made no
    // sense. A status other than 0 is a failure too, such as a follow that was not taken as an
    // append.
    const bool ended = child != nullptr && ::pclose(child) == 0;
    if (!read || !ended || held < size)
        throw std::runtime_error("the loading child failed on " + path);
    return {peak, seconds};
}

void kindFigures(const Settings& settings, const std::string& kind, const std::string& path, double peakTarget,
                 const std::string& self, Figures& out)
{
    const std::int64_t size = fileSize(path);
    const std::string name = formatBytes(static_cast<double>(size)) + " " + kind + " log";
    std::unique_ptr<TextDocument> document;
    std::size_t lfs = 0;
    // The subject leaves its document behind and the baseline drops it before allocating its own
    // buffer. The baseline also stores its LF count in lfs, which the check after the samples
    // uses.
    const Pair pair = interleaved(
        settings.loadSamples, [&] { return wholeLoad(path, document); },
        [&] {
            document.reset();  // the baseline's buffer should not share the machine with the last load's
            return readWhole(path, true, &lfs);
        });
    // The baseline may have emptied document, so it is loaded once more, untimed, for the figures
    // on lines, index and held text.
    wholeLoad(path, document);
    // A quick load is worth nothing if lines were lost, so the count is compared with the memchr
    // count before any figure is added.
    if (document->listedLines().value != static_cast<std::int64_t>(lfs))
        throw std::runtime_error("the document's lines do not match the file's LFs");
    // Compressing takes the cores: no slower than the baseline with many of them, at
    // most twice as slow with two.
    const unsigned workers = textcore::CompressionPool::defaultWorkers();
    // The figure gives the measured value, what it is compared with, their ratio and the ratio's
    // limit; std::nullopt in that place means that no limit is set. With 2 workers a load of 3 s
    // against a read of 2 s, ratio 1.5, is within 2.0, but with 8 workers it is over 1.0.
    out.push_back({"whole load of a " + name, formatSeconds(pair.subject), formatSeconds(pair.baseline),
                   "read() into one buffer + memchr count of LF", pair.subject / pair.baseline,
                   workers <= 2 ? 2.0 : 1.0, std::to_string(workers) + " compressing threads"});

    const double lines = static_cast<double>(document->lineCount().value);
    // Bytes of index for each line: 20 million bytes for 10 million lines give 2.0, just at the
    // limit.
    const double perLine = static_cast<double>(document->indexBytes().value) / lines;
    out.push_back({"index of a " + name, formatBytes(static_cast<double>(document->indexBytes().value)),
                   formatRatio(lines / 1e6) + " M lines", "lines", perLine, 2.0, "bytes a line"});
    const double held = static_cast<double>(document->heldBytes().value);
    out.push_back({"held text of a " + name + " (compressed blocks, tail, index, cache)", formatBytes(held),
                   formatBytes(static_cast<double>(size)), "file size", held / static_cast<double>(size), std::nullopt,
                   ""});
    // Gives the text back before the child loads the same file, so the machine need not hold both.
    document.reset();

    const ChildPeak child = loadInChild(self, path);
    // The limit is a share of the file: at 0.12 a log of 1 GiB may peak at about 123 MiB, program
    // and libraries included.
    out.push_back({"peak RSS after loading a " + name + " (VmHWM of a child that only loads)",
                   formatBytes(static_cast<double>(child.peak)), formatBytes(static_cast<double>(size)), "file size",
                   static_cast<double>(child.peak) / static_cast<double>(size), peakTarget, ""});
}

// A log whose first line is rewritten in place while lines are appended: every change
// is one that is not an append, so each load compares and reads the file again.
void rewrittenHeaderFigure(const Settings& settings, const std::string& folder, Figures& out)
{
    const std::string path = folder + "/rewritten.log";
    writeRealisticLogFile(path, settings.rewrittenBytes, 6);
    const std::string name = formatBytes(static_cast<double>(fileSize(path)));
    TextDocument document;
    {
        // The first load is the state that the rounds below are compared against; the block closes
        // the source before the file is changed.
        FileByteSource source(path);
        document.load(source);
    }
    int round = 0;
    bool measureCpu = false;
    const auto rewriteAndLoad = [&] {
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(0);
            // The digit differs from the one before in every round: the log starts with the 2 of
            // its year, round 0 writes 0, round 1 writes 1, and after 9 comes 0 again. Were the
            // byte the same, the load would see a plain append and the check below would throw.
            const char header[] = {static_cast<char>('0' + round % 10)};
            file.write(header, 1);
            file.seekp(0, std::ios::end);
            file << "appended line " << round++ << '\n';
            // Both changes have to reach the file before the load opens it. Writing them is left
            // out of the time, as the clocks start after this block.
            if (!file.flush())
                throw std::runtime_error("cannot rewrite " + path);
        }
        Stopwatch watch;
        const double cpuBefore = cpuSeconds();
        FileByteSource source(path);
        const textcore::LoadOutcome outcome = document.load(source).outcome;
        // One body serves both comparisons: wall time first, then CPU time once measureCpu is set.
        // The rounds go on counting, so the second series keeps changing the digit.
        const double seconds = measureCpu ? cpuSeconds() - cpuBefore : watch.seconds();
        // Makes sure that the timed load took the dear path and ended with the whole file; an
        // append or an unchanged result would give a flattering figure.
        if (outcome != textcore::LoadOutcome::Replaced || document.size().value != fileSize(path))
            throw std::runtime_error("a rewritten first line was not read as a replacement");
        return seconds;
    };
    const Pair pair = interleaved(
        settings.loadSamples, rewriteAndLoad, [&] { return readWhole(path, false); });
    out.push_back({"load after a change in the first line of a " + name + " log", formatSeconds(pair.subject),
                   formatSeconds(pair.baseline), "read() of the file into one buffer", pair.subject / pair.baseline,
                   1.5, ""});
    // The same, in CPU (every thread's), and only the first block is taken again: the lines
    // after it keep their numbers, so that a view keeps a selection made there.
    measureCpu = true;
    // The baseline is wrapped in cpuOf() because readWhole() returns wall time, and both sides
    // must be in the same unit.
    const Pair cpu = interleaved(settings.loadSamples, rewriteAndLoad, [&] { return cpuOf([&] { readWhole(path, false); }); });
    // Looks at the change reported by the last round only.
    if (document.lastChange().resumes > LineNumber(1))
        throw std::runtime_error("a rewritten first line was taken as a change of the lines after it");
    out.push_back({"CPU of that load", formatSeconds(cpu.subject), formatSeconds(cpu.baseline),
                   "CPU of read() of the file into one buffer", cpu.subject / cpu.baseline, 1.5, ""});
    std::filesystem::remove(path);
}

// A follow tick at the document: the same file grown by one line, loaded. It compares one
// more held block with the file, in turn; the bare calls of the tick beside it.
void followTickFigure(const Settings& settings, const std::string& path, Figures& out)
{
    const std::string name = formatBytes(static_cast<double>(fileSize(path)));
    TextDocument document;
    {
        FileByteSource source(path);
        document.load(source);
    }
    int round = 0;
    // Each sample adds one line, and the document is kept between samples, so a tick has only that
    // line to take in. CPU time is read after the write, which leaves the cost of appending out.
    const auto appendAndLoad = [&] {
        {
            std::ofstream file(path, std::ios::app | std::ios::binary);
            file << "12:00:00 follow tick " << round++ << '\n';
            if (!file.flush())
                throw std::runtime_error("cannot append to " + path);
        }
        const double before = cpuSeconds();
        FileByteSource source(path);
        const textcore::LoadOutcome outcome = document.load(source).outcome;
        const double seconds = cpuSeconds() - before;
        // A tick that fell back to reading the whole file would still end with the right text, so
        // the outcome is checked and not only the time.
        if (outcome != textcore::LoadOutcome::Appended)
            throw std::runtime_error("a line appended was not read as an append");
        return seconds;
    };
    // The least a look at the file costs: it does not depend on the length of the log, while the
    // tick beside it also compares and takes in text.
    const auto bare = [&] {
        return cpuOf([&] {
            char page[4096];
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0 || ::pread(fd, page, sizeof page, 0) < 0)
                throw std::runtime_error("cannot read " + path);
            ::close(fd);
        });
    };
    const Pair pair = interleaved(settings.tickSamples, appendAndLoad, bare);
    out.push_back({"CPU of a document tick that finds 1 line appended to a " + name + " log",
                   formatSeconds(pair.subject), formatSeconds(pair.baseline), "open + fstat + pread 4 KiB + close",
                   pair.subject / pair.baseline, std::nullopt, ""});
}

// A file of nothing but line feeds: a line for every byte.
void lineFeedsFigure(const Settings& settings, const std::string& folder, const std::string& self, Figures& out)
{
    const std::string path = folder + "/line-feeds.log";
    // Each block is 1 MiB of line feeds and takes no notice of the bytes remaining, so the size
    // used below is read from the file and not from the settings.
    writeInBlocks(path, settings.lineFeedBytes,
                  [](std::string& block, std::uint64_t) { block.assign(std::size_t{1} << 20, '\n'); });
    const auto size = static_cast<double>(fileSize(path));
    // Loaded in a child so that the peak belongs to this file alone; in this process it would
    // include whatever earlier figures had needed.
    const ChildPeak child = loadInChild(self, path);
    std::size_t lfs = 0;
    const double baseline = readWhole(path, true, &lfs);
    out.push_back({"load of " + formatBytes(size) + " of line feeds only (" + formatRatio(double(lfs) / 1e6) + " M lines)",
                   formatSeconds(child.seconds), formatSeconds(baseline), "read() into one buffer + memchr count of LF",
                   child.seconds / baseline, std::nullopt, "in a child, once"});
    out.push_back({"peak RSS after loading " + formatBytes(size) + " of line feeds only",
                   formatBytes(static_cast<double>(child.peak)), formatBytes(size), "file size",
                   static_cast<double>(child.peak) / size, std::nullopt, ""});
    std::filesystem::remove(path);
}

// A realistic log of 1.5 times what the store that held the text raw could take (half
// the memory), when the disk has room for it.
void hugeLogFigure(const Settings& settings, const std::string& folder, const std::string& self, Figures& out)
{
    const std::int64_t physical = std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    // Half the memory times 1.5 is three quarters of it: 32 GiB of memory give a log of 24 GiB.
    const auto bytes = static_cast<std::uint64_t>(physical / 2 * 3 / 2);
    struct statvfs disk {};
    // Counts only the space open to ordinary users and asks for 4 GiB beyond the log, so more than
    // 28 GiB for a log of 24. If statvfs fails, that counts as no room and the figure is skipped.
    const bool room = ::statvfs(folder.c_str(), &disk) == 0
        && static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize > bytes + (std::uint64_t{4} << 30);
    const std::string name = formatBytes(static_cast<double>(bytes)) + " realistic log";
    if (!settings.huge || !room) {
        std::printf("skipped: the %s (%s)\n", name.c_str(),
                    !settings.huge ? "a quick run" : "not enough free disk for it and 4 GiB more");
        return;
    }
    const std::string path = folder + "/huge.log";
    std::printf("generating the %s...\n", name.c_str());
    // Writing the log takes long, and a buffered message might otherwise show only afterwards.
    std::fflush(stdout);
    writeRealisticLogFile(path, bytes, 7);
    const ChildPeak child = loadInChild(self, path, ChildLoad::AndFollow);
    // The size is read again here, after the child's append, so the ratio is to the file as
    // finally held. For 24 GiB the limit of 0.12 allows about 2.9 GiB.
    out.push_back({"peak RSS after loading and following a " + name, formatBytes(static_cast<double>(child.peak)),
                   formatBytes(static_cast<double>(fileSize(path))), "file size",
                   static_cast<double>(child.peak) / static_cast<double>(fileSize(path)), 0.12,
                   "loaded in " + formatSeconds(child.seconds)});
    std::filesystem::remove(path);
}

// What a copy-truncate rotation leaves when the writer does not append: a 20 GiB hole,
// then 1 MB of realistic lines, opened through the program's file stream, against the
// same lines alone.
void sparseFigure(const std::string& folder, const std::string& self, Figures& out)
{
    constexpr std::int64_t kSize = std::int64_t{20} << 30;
    const std::string lines = realisticLog(std::size_t{1} << 20, 8);
    const std::string plain = folder + "/lines.log";
    const std::string sparse = folder + "/sparse.log";
    {
        std::ofstream file(plain, std::ios::binary);
        file.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        if (!file.flush())
            throw std::runtime_error("cannot write " + plain);
    }
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The lines may be a little over 1 MiB, as they end with a whole entry. Starting them at 20
    // GiB less their real length makes the file end at exactly 20 GiB.
    const auto at = static_cast<off_t>(kSize - static_cast<std::int64_t>(lines.size()));
    // ftruncate lengthens the empty file without writing data, which leaves a hole where the file
    // system supports them; the lines then follow it. A short write counts as a failure.
    const bool written = fd >= 0 && ::ftruncate(fd, at) == 0
        && ::pwrite(fd, lines.data(), lines.size(), at) == static_cast<ssize_t>(lines.size());
    // Closed before the throw below, so the descriptor is not left open on failure.
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + sparse);
    // Both files go through the same stream class, so the ratios show what the hole adds.
    // loadInChild() also requires the document to report the full 20 GiB, hole included.
    const ChildPeak baseline = loadInChild(self, plain, ChildLoad::ThroughStream);
    const ChildPeak child = loadInChild(self, sparse, ChildLoad::ThroughStream);
    // The child does not print what its document holds, so the file is loaded here once more just
    // for that number.
    TextDocument document;
    {
        StreamSource source(sparse);
        document.load(source);
    }
    const std::string name = "a 20 GiB sparse file, 1 MB of lines at its end, through TFileStream";
    out.push_back({"open of " + name, formatSeconds(child.seconds), formatSeconds(baseline.seconds),
                   "the same lines alone", child.seconds / baseline.seconds, std::nullopt, "in a child, once"});
    // Compared with the other child's peak and not with the file size: against 20 GiB even a
    // wasteful load would look small.
    out.push_back({"peak RSS after opening " + name, formatBytes(static_cast<double>(child.peak)),
                   formatBytes(static_cast<double>(baseline.peak)), "the same lines alone",
                   static_cast<double>(child.peak) / static_cast<double>(baseline.peak), 1.5,
                   "holding " + formatBytes(static_cast<double>(document.heldBytes().value))});
    std::filesystem::remove(plain);
    std::filesystem::remove(sparse);
}

} // namespace

int loadStreamChild(const std::string& path)
{
    Stopwatch watch;
    TextDocument document;
    {
        StreamSource source(path);
        document.load(source);
    }
    // Taken after the block, so opening and closing the source are part of the time. VmHWM is the
    // highest resident size so far, so reading it at the end still shows a peak reached during the
    // load.
    const double seconds = watch.seconds();
    std::printf("%lld %lld %.6f\n", static_cast<long long>(processStatusBytes("VmHWM:")),
                static_cast<long long>(document.size().value), seconds);
    return 0;
}

int loadOnlyChild(const std::string& path, bool follow)
{
    Stopwatch watch;
    TextDocument document;
    {
        FileByteSource source(path);
        document.load(source);
    }
    // Stops before the follow, so the seconds cover the first load alone, while the peak printed
    // below covers both.
    const double seconds = watch.seconds();
    if (follow) {
        Writer writer;
        writer.append(path);
        FileByteSource source(path);
        // Ends without printing, which the parent notices by the missing numbers and the status
        // and reports as a failed child.
        if (document.load(source).outcome != textcore::LoadOutcome::Appended)
            return 1;
    }
    std::printf("%lld %lld %.6f\n", static_cast<long long>(processStatusBytes("VmHWM:")),
                static_cast<long long>(document.size().value), seconds);
    return 0;
}

void storeFigures(const Settings& settings, const DataFiles& files, const std::string& folder, const std::string& self,
                  Figures& out)
{
    // files.big is measured here before followTickFigure() appends lines to it for good. The
    // limits differ by kind of log: 0.30 of the file size for the synthetic one, 0.12 for the
    // realistic one.
    kindFigures(settings, "synthetic", files.big, 0.30, self, out);
    kindFigures(settings, "realistic", files.realistic, 0.12, self, out);
    rewrittenHeaderFigure(settings, folder, out);
    followTickFigure(settings, files.big, out);
    lineFeedsFigure(settings, folder, self, out);
    hugeLogFigure(settings, folder, self, out);
    sparseFigure(folder, self, out);
}

} // namespace lorvane::bench
