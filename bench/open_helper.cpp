// The data, the picture poller and the folder writer of bench/open.sh.
// Usage: lorvane_bench_open write <path> <bytes>            a realistic log
//        lorvane_bench_open read <path>                     read() + memchr: wall and CPU seconds, lines
//        lorvane_bench_open drawn <pid> <title> <dialog window> <period ms> <margin px> <timeout s>
//        lorvane_bench_open files <folder> <per second> <seconds>
//        lorvane_bench_open poll <path> <seconds>
// `drawn` presses Return (through xdotool, as a user would in the dialog) and then, every
// period, takes the picture of the window titled <title> (XGetImage) until process <pid>
// has used no CPU worth counting for 2 s and both halves of those 2 s showed the same one
// or two pictures (two when the caret blinks): the settled ones. It prints, in ms from just before the key was sent: when
// the dialog was unmapped, when the window was first found, when its text area (the
// window less <margin> px right and bottom, where the scroll bars are) first showed a
// settled picture, when the whole window did, the process's CPU seconds from the key to
// that, and the mean poll period. LORVANE_BENCH_OPEN_TRACE set: every picture's hashes on
// standard error.
// `files` creates that many empty files a second in the folder, on a fixed schedule.
// `poll` is the least a program that looks at a file's size ten times a second does: open,
// fstat and close every 100 ms, on a fixed schedule; it prints its own CPU seconds.
#include "read_whole.h"
#include "realistic_log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace lorvane::bench;

namespace {

double nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void sleepUntil(double ms)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1e3);
    t.tv_nsec = static_cast<long>((ms - static_cast<double>(t.tv_sec) * 1e3) * 1e6);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

// utime + stime of the process, every thread, ended ones too, in seconds (clock ticks).
double processCpu(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string windowName(Display* display, Window window)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

// A mapped top-level window of that title (without a window manager, a child of the root).
Window findWindow(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            windowName(display, children[i]) == title)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool mapped(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

struct Picture {
    double ms = 0;
    std::uint64_t text = 0;   // the text area
    std::uint64_t whole = 0;  // the whole window
    double cpu = 0;
};

std::uint64_t hashRows(const XImage& image, int width, int height)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image.data) + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
        const int bytes = width * image.bits_per_pixel / 8;
        for (int x = 0; x < bytes; ++x)
            h = (h ^ row[x]) * 1099511628211ull;
    }
    return h ^ (static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint64_t>(height));
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

int drawn(int pid, const std::string& title, Window dialog, double period, int margin, double timeoutS)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    const double cpu0 = processCpu(pid);
    const double start = nowMs();
    const pid_t key = ::fork();
    if (key == 0) {
        ::execlp("xdotool", "xdotool", "key", "Return", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<Picture> pictures;
    double dialogGone = -1;
    double foundAt = -1;
    Window window = 0;
    bool keyDone = false;
    const double settle = 2000;
    const bool trace = std::getenv("LORVANE_BENCH_OPEN_TRACE") != nullptr;
    for (double next = start;; next += period) {
        sleepUntil(next);
        const double at = nowMs();
        if (!keyDone && ::waitpid(key, nullptr, WNOHANG) == key)
            keyDone = true;
        if (at - start > timeoutS * 1e3)
            throw std::runtime_error("the window did not settle in time");
        if (dialogGone < 0 && !mapped(display, dialog))
            dialogGone = at - start;
        if (window == 0) {
            window = findWindow(display, title);
            if (window == 0)
                continue;
            foundAt = at - start;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0)
            throw std::runtime_error("the window went away");
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            continue;
        Picture p;
        p.ms = at - start;
        p.text = hashRows(*image, std::max(1, attributes.width - margin), std::max(1, attributes.height - margin));
        p.whole = hashRows(*image, attributes.width, attributes.height);
        p.cpu = processCpu(pid) - cpu0;
        XDestroyImage(image);
        pictures.push_back(p);
        if (trace)
            std::fprintf(stderr, "%8.1f ms text %016llx whole %016llx cpu %.2f dialog %s\n", p.ms,
                         static_cast<unsigned long long>(p.text), static_cast<unsigned long long>(p.whole), p.cpu,
                         dialogGone < 0 ? "shown" : "gone");
        // Settled: 2 s with at most a clock tick of CPU in every half of it.
        std::size_t first = pictures.size();
        while (first > 0 && pictures[first - 1].ms >= p.ms - settle)
            --first;
        if (first == 0 || pictures[first - 1].ms < p.ms - settle - 2 * period)
            continue;
        const Picture& from = pictures[first];
        const Picture& middle = pictures[(first + pictures.size()) / 2];
        if (p.ms - from.ms < settle - 2 * period || middle.cpu - from.cpu > 0.011 || p.cpu - middle.cpu > 0.011)
            continue;
        // The same one or two pictures (a blinking caret) in both halves of the 2 s.
        std::set<std::uint64_t> text;
        std::set<std::uint64_t> whole;
        std::set<std::uint64_t> laterText;
        std::set<std::uint64_t> laterWhole;
        const std::size_t half = (first + pictures.size()) / 2;
        for (std::size_t i = first; i < pictures.size(); ++i) {
            (i < half ? text : laterText).insert(pictures[i].text);
            (i < half ? whole : laterWhole).insert(pictures[i].whole);
        }
        if (text.size() > 2 || whole.size() > 2 || text != laterText || whole != laterWhole)
            continue;
        const auto firstOf = [&](auto member, const std::set<std::uint64_t>& settled) -> const Picture& {
            for (const Picture& q : pictures) {
                if (settled.count(q.*member) != 0)
                    return q;
            }
            return pictures.back();
        };
        const Picture& textDrawn = firstOf(&Picture::text, text);
        const Picture& wholeDrawn = firstOf(&Picture::whole, whole);
        std::printf("dialog_gone %.1f found %.1f text %.1f whole %.1f cpu %.2f period %.2f\n", dialogGone, foundAt,
                    textDrawn.ms, wholeDrawn.ms, wholeDrawn.cpu,
                    (pictures.back().ms - pictures.front().ms) / static_cast<double>(pictures.size() - 1));
        break;
    }
    if (!keyDone)
        ::waitpid(key, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}

int files(const std::string& folder, int perSecond, double seconds)
{
    const double interval = 1000.0 / perSecond;
    const auto count = static_cast<long>(seconds * perSecond);
    double next = nowMs();
    for (long i = 0; i < count; ++i) {
        const std::string path = folder + "/new-" + std::to_string(i) + ".log";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path);
        ::close(fd);
        next += interval;
        sleepUntil(next);
    }
    return 0;
}

int poll(const std::string& path, double seconds)
{
    const double cpu0 = processCpuSeconds();
    double next = nowMs();
    for (long i = 0; i < static_cast<long>(seconds * 10); ++i) {
        next += 100;
        sleepUntil(next);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0)
            throw std::runtime_error("cannot open " + path);
        ::close(fd);
    }
    std::printf("%.4f\n", processCpuSeconds() - cpu0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
            writeRealisticLogFile(argv[2], std::strtoull(argv[3], nullptr, 10), 1);
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
            const double cpu0 = processCpuSeconds();
            std::size_t lines = 0;
            const double wall = readWhole(argv[2], true, &lines);
            std::printf("%.4f %.4f %zu\n", wall, processCpuSeconds() - cpu0, lines);
            return 0;
        }
        if (argc == 8 && std::strcmp(argv[1], "drawn") == 0)
            return drawn(std::atoi(argv[2]), argv[3], std::strtoul(argv[4], nullptr, 0), std::atof(argv[5]),
                         std::atoi(argv[6]), std::atof(argv[7]));
        if (argc == 4 && std::strcmp(argv[1], "poll") == 0)
            return poll(argv[2], std::atof(argv[3]));
        if (argc == 5 && std::strcmp(argv[1], "files") == 0)
            return files(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s write <path> <bytes> | read <path> | drawn <pid> <title> <dialog> <period ms> <margin px>"
                 " <timeout s> | files <folder> <per second> <seconds> | poll <path> <seconds>\n",
                 argv[0]);
    return 2;
}
