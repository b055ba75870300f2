// The toolkit's own share of the follow figure: a window as big as the program's text
// area that paints nothing but its background, repainted ten times a second as the text
// area is on every tick that finds lines. Prints its CPU seconds (user + system, every
// thread) over the time given, counted from its first repaint once it is shown.
// With a file, the idle figure's floor instead: the same window, repainted never, whose
// timer opens the file, asks its size and closes it ten times a second, the least a tick
// of the watch does.
// Usage: lorvane_bench_blank <width> <height> <seconds> [<file>], on an X display.
#include "measure.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using lorvane::bench::processCpuSeconds;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <width> <height> <seconds> [<file>]\n", argv[0]);
        return 2;
    }
    const char* const watched = argc == 5 ? argv[4] : nullptr;
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int repaints = static_cast<int>(std::atof(argv[3]) * 10);
    QApplication application(argc, argv);
    QWidget blank;
    blank.setAutoFillBackground(true);
    blank.setBackgroundRole(QPalette::Base);
    blank.resize(width, height);
    blank.show();

    QTimer timer;
    int repainted = -10;  // a second to settle after showing
    double start = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (repainted == 0)
            start = processCpuSeconds();
        if (repainted == repaints) {
            std::printf("%.4f\n", processCpuSeconds() - start);
            QApplication::quit();
            return;
        }
        ++repainted;
        if (!watched) {
            blank.update();
            return;
        }
        const int fd = ::open(watched, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            std::perror(watched);
        if (fd >= 0)
            ::close(fd);
    });
    timer.start(100);
    return QApplication::exec();
}
