// The benchmark suite: every figure is a ratio against a baseline measured in the same
// run, interleaved with it. Usage: lorvane_bench [--quick] [--frames]
// (--frames: only the frames, on the large log, the long line and the ordinary log)
#include "figure_table.h"
#include "figures.h"
#include "log_generator.h"
#include "measure.h"
#include "realistic_log.h"
#include "temporary_folder.h"

#include <QApplication>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

using namespace lorvane::bench;

int main(int argc, char** argv)
{
    // The three child modes take one argument and return before any settings or data files are
    // made. They have to be tested ahead of the option loop, which would reject them with the
    // usage text.
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0)
        return loadOnlyChild(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--load-and-follow") == 0)
        return loadOnlyChild(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--load-stream") == 0)
        return loadStreamChild(argv[2]);

    Settings settings;
    bool framesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.quick = true;
        } else if (std::strcmp(argv[i], "--frames") == 0) {
            framesOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--frames]\n", argv[0]);
            return 2;
        }
    }
    // Shifting by 20 counts in MiB: quick mode uses 64 MiB in place of 1 GiB. The operands are
    // 64-bit before the shift.
    settings.bigBytes = settings.quick ? std::uint64_t{64} << 20 : std::uint64_t{1} << 30;
    settings.smallBytes = std::uint64_t{1} << 20;
    settings.lineBytes = settings.quick ? std::uint64_t{8} << 20 : std::uint64_t{100} << 20;
    settings.rewrittenBytes = settings.quick ? std::uint64_t{32} << 20 : std::uint64_t{500} << 20;
    settings.lineFeedBytes = settings.quick ? std::uint64_t{96} << 20 : std::uint64_t{1536} << 20;
    settings.copyBytes = settings.quick ? std::uint64_t{8} << 20 : std::uint64_t{64} << 20;
    settings.huge = !settings.quick;
    // The sample counts are odd, so that median() returns a true middle value: of 7 sorted samples
    // it takes index 3.
    settings.loadSamples = settings.quick ? 5 : 7;
    settings.tickSamples = settings.quick ? 21 : 41;
    settings.frameSamples = settings.quick ? 7 : 15;

    try {
        // Declared first in the block, so it outlives the figures and the application that work
        // with its files.
        TemporaryFolder folder;
        const DataFiles files{folder.file("big.log"), folder.file("small.log"), folder.file("line.log"),
                              folder.file("realistic.log")};
        std::printf("generating %s, %s, a %s line and %s of realistic log into a temporary folder...\n",
                    formatBytes(static_cast<double>(settings.bigBytes)).c_str(),
                    formatBytes(static_cast<double>(settings.smallBytes)).c_str(),
                    formatBytes(static_cast<double>(settings.lineBytes)).c_str(),
                    formatBytes(framesOnly ? 0.0 : static_cast<double>(settings.bigBytes)).c_str());
        cpu_set_t cores;
        CPU_ZERO(&cores);
        // Counts the cores in the process's affinity mask, which can be fewer than the machine
        // has. If the call fails, the line is just left out.
        if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
            std::printf("on %d cores (those this process may use)\n", CPU_COUNT(&cores));
        // Output to a pipe is buffered, so without this the message could appear only after the
        // long file generation.
        std::fflush(stdout);
        // First, so that its write-back is well under way before anything is measured.
        if (!framesOnly)
            writeRealisticLogFile(files.realistic, settings.bigBytes, 4);
        writeLogFile(files.big, settings.bigBytes, 1);
        writeLogFile(files.small, settings.smallBytes, 2);
        writeUnbrokenLine(files.line, settings.lineBytes, 3);

        Figures figures;
        if (!framesOnly) {
            // The link gives the path of the running executable even when argv[0] is relative or
            // was found through PATH.
            storeFigures(settings, files, folder.path(), std::filesystem::read_symlink("/proc/self/exe").string(),
                         figures);
            textcoreFigures(settings, files, figures);
        }

        // Widgets without a display: the figures paint into images.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt sees only the program name, not the benchmark's options. QApplication keeps a
        // reference to this variable, so it must live as long as the application. The platform is
        // read on construction, so the environment variable has to be set before.
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        if (!framesOnly)
            tickFigures(settings, files, figures);
        frameFigures(settings, files, figures);
        jumpAndCopyFigures(settings, files, folder.path(), figures);
        scriptFrameFigures(settings, files.small, folder.path(), figures);
        // The table is printed once everything has run, so an exception on the way leaves only the
        // error message and exit code 1; wrong usage returns 2.
        printFigures(figures);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
