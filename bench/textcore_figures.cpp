#include "figures.h"
#include "file_byte_source.h"
#include "growing_file.h"
#include "measure.h"
#include "text_document.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace lorvane::bench {
namespace {

using textcore::TextDocument;

// A load of what a writer appended since the last one: the document alone, over the
// file with its identity, as the tick's memo does it.
double appendedLoad(TextDocument& document, Writer& writer, const std::string& path, bool append = true)
{
    if (append)
        writer.append(path);
    Stopwatch watch;
    FileByteSource source(path);
    const textcore::LoadOutcome outcome = document.load(source).outcome;
    const double seconds = watch.seconds();
    if (outcome != textcore::LoadOutcome::Appended)
        throw std::runtime_error("an append was not read as one");
    return seconds;
}

// Appends that walk the held text over a block edge, over and over: the one that fills
// the tail seals it (its compression is part of that load), and the next one checks
// its last check span in the block just sealed.
struct SealCycle {
    double plain = 0;
    double sealing = 0;
    double afterSeal = 0;
};

SealCycle sealCycle(const Settings& settings, TextDocument& document, Writer& writer, const std::string& path)
{
    std::vector<double> plain;
    std::vector<double> sealing;
    std::vector<double> afterSeal;
    const auto block = static_cast<std::int64_t>(document.store().blockSize());
    for (int i = 0; i < settings.tickSamples; ++i) {
        const std::int64_t size = fileSize(path);
        // To 1 KiB past the next block edge, so the new tail is shorter than a window.
        const std::int64_t toEdge = block - size % block + 1024;
        writer.append(path, static_cast<std::size_t>(toEdge));
        sealing.push_back(appendedLoad(document, writer, path, false));
        afterSeal.push_back(appendedLoad(document, writer, path));
        plain.push_back(appendedLoad(document, writer, path));
    }
    return {median(plain), median(sealing), median(afterSeal)};
}

} // namespace

void textcoreFigures(const Settings& settings, const DataFiles& files, Figures& out)
{
    const std::string sizeName = formatBytes(static_cast<double>(fileSize(files.big)));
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

    const SealCycle cycle = sealCycle(settings, big, writer, files.big);
    out.push_back({"document load that fills the tail and seals a block (compressing it)", formatSeconds(cycle.sealing),
                   formatSeconds(cycle.plain), "a load of 10 KiB appended within the tail", cycle.sealing / cycle.plain,
                   std::nullopt, "no widgets"});
    out.push_back({"document load of 10 KiB appended right after a seal (the last window decompressed)",
                   formatSeconds(cycle.afterSeal), formatSeconds(cycle.plain),
                   "a load of 10 KiB appended within the tail", cycle.afterSeal / cycle.plain, std::nullopt,
                   "no widgets"});
}

} // namespace lorvane::bench
