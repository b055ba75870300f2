#include "figures.h"
#include "file_byte_source.h"
#include "growing_file.h"
#include "measure.h"
#include "text_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace lorvane::bench {
namespace {

using textcore::TextDocument;

// The floor for a whole load: one read() into one fresh buffer, then counting LFs.
double readAndCount(const std::string& path, std::size_t& lines)
{
    std::unique_ptr<char[]> buffer;
    Stopwatch watch;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat s {};
    if (fd < 0 || ::fstat(fd, &s) != 0)
        throw std::runtime_error("cannot open " + path);
    const auto size = static_cast<std::size_t>(s.st_size);
    buffer = std::make_unique_for_overwrite<char[]>(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer.get() + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::size_t count = 0;
    for (const char* at = buffer.get(); const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(buffer.get() + got - at));) {
        ++count;
        at = static_cast<const char*>(hit) + 1;
    }
    const double seconds = watch.seconds();
    lines = count;
    return seconds;  // freeing the buffer is not timed, as the document's is not
}

double wholeLoad(const std::string& path, std::unique_ptr<TextDocument>& keep)
{
    keep.reset();
    Stopwatch watch;
    auto document = std::make_unique<TextDocument>();
    FileByteSource source(path);
    document->load(source);
    const double seconds = watch.seconds();
    keep = std::move(document);
    return seconds;
}

// A load of what a writer appended since the last one: the document alone, over the
// file with its identity, as the tick's memo does it.
double appendedLoad(TextDocument& document, Writer& writer, const std::string& path)
{
    writer.append(path);
    Stopwatch watch;
    FileByteSource source(path);
    const textcore::LoadOutcome outcome = document.load(source).outcome;
    const double seconds = watch.seconds();
    if (outcome != textcore::LoadOutcome::Appended)
        throw std::runtime_error("an append was not read as one");
    return seconds;
}

std::string formatRatio(double r)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
}

} // namespace

int loadOnlyChild(const std::string& path)
{
    TextDocument document;
    FileByteSource source(path);
    document.load(source);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            const long long kib = std::atoll(line.c_str() + 6);
            std::printf("%lld %lld\n", kib * 1024, static_cast<long long>(document.size().value));
            return 0;
        }
    }
    return 1;
}

void textcoreFigures(const Settings& settings, const DataFiles& files, const std::string& self, Figures& out)
{
    const std::int64_t size = fileSize(files.big);
    const std::string sizeName = formatBytes(static_cast<double>(size));

    {
        std::unique_ptr<TextDocument> document;
        std::size_t lfs = 0;
        const Pair pair = interleaved(
            settings.loadSamples, [&] { return wholeLoad(files.big, document); },
            [&] {
                document.reset();  // the baseline's buffer should not share the machine with the last load's
                return readAndCount(files.big, lfs);
            });
        wholeLoad(files.big, document);
        if (document->countedLines().value != static_cast<std::int64_t>(lfs))
            throw std::runtime_error("the document's lines do not match the file's LFs");
        out.push_back({"whole load of a " + sizeName + " log into the document", formatSeconds(pair.subject),
                       formatSeconds(pair.baseline), "read() into one buffer + memchr count of LF",
                       pair.subject / pair.baseline, 1.5, ""});

        const double lines = static_cast<double>(document->lineCount().value);
        const double perLine = static_cast<double>(document->indexBytes().value) / lines;
        out.push_back({"index size", formatBytes(static_cast<double>(document->indexBytes().value)),
                       formatRatio(lines / 1e6) + " M lines", "lines", perLine, 8.0, "bytes a line"});
    }

    {
        TextDocument big;
        TextDocument small;
        FileByteSource bigSource(files.big);
        FileByteSource smallSource(files.small);
        big.load(bigSource);
        small.load(smallSource);
        Writer writer;
        const Pair sizes = interleaved(
            settings.tickSamples, [&] { return appendedLoad(big, writer, files.big); },
            [&] { return appendedLoad(small, writer, files.small); });
        out.push_back({"document load of 10 KiB appended to a " + sizeName + " log", formatSeconds(sizes.subject),
                       formatSeconds(sizes.baseline), "the same on a 1 MiB log", sizes.subject / sizes.baseline, 1.2,
                       "no widgets"});
        const Pair bare = interleaved(
            settings.tickSamples, [&] { return appendedLoad(big, writer, files.big); },
            [&] { return bareOpenStatReadClose(files.big, true); });
        out.push_back({"document load of 10 KiB appended", formatSeconds(bare.subject), formatSeconds(bare.baseline),
                       "open + fstat + pread 10 KiB + close", bare.subject / bare.baseline, 3.0, "no widgets"});
    }

    // Peak resident size of a process that does nothing but load, so that nothing
    // else this program holds is counted.
    const std::int64_t loaded = fileSize(files.big);
    const std::string command = "'" + self + "' --load-only '" + files.big + "'";
    std::FILE* child = ::popen(command.c_str(), "r");
    long long peak = 0;
    long long held = 0;
    if (child == nullptr || std::fscanf(child, "%lld %lld", &peak, &held) != 2 || ::pclose(child) != 0 || held != loaded)
        throw std::runtime_error("the loading child failed");
    const double allowance = 1.1 + double(64 << 20) / static_cast<double>(loaded);
    out.push_back({"peak RSS after loading a " + sizeName + " log (VmHWM of a child that only loads)",
                   formatBytes(static_cast<double>(peak)), formatBytes(static_cast<double>(loaded)), "file size",
                   static_cast<double>(peak) / static_cast<double>(loaded), allowance, "1.1 + 64 MiB"});
}

} // namespace lorvane::bench
