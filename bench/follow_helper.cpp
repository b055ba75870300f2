// The data, the writer and the CPU meter of bench/follow.sh.
// Usage: lorvane_bench_follow write <path> <bytes>
//        lorvane_bench_follow append <path> <lines> <interval ms> <seconds>
//        lorvane_bench_follow cpu <file> <command> [arguments...]
// `append` writes `lines` whole lines every interval, on a fixed schedule from its start
// (a late write does not push the later ones back), and prints the writes and bytes.
// `cpu` runs the command until it ends or this is sent SIGTERM (passed on to it), then
// writes the command's user + system seconds to the file, to the microsecond.
#include "growing_file.h"
#include "log_generator.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <exception>

using namespace lorvane::bench;

namespace {

timespec later(timespec t, long nanoseconds)
{
    t.tv_nsec += nanoseconds;
    t.tv_sec += t.tv_nsec / 1'000'000'000;
    t.tv_nsec %= 1'000'000'000;
    return t;
}

int append(const std::string& path, int lines, long intervalMs, double seconds)
{
    Writer writer;
    const long writes = static_cast<long>(seconds * 1000 / static_cast<double>(intervalMs));
    std::size_t bytes = 0;
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < writes; ++i) {
        bytes += writer.appendLines(path, lines);
        next = later(next, intervalMs * 1'000'000);
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
    }
    std::printf("%ld %zu\n", writes, bytes);
    return 0;
}

volatile sig_atomic_t child = 0;

void passOn(int signal)
{
    if (child > 0)
        ::kill(child, signal);
}

int cpu(const char* file, char** command)
{
    struct sigaction action {};
    action.sa_handler = passOn;
    ::sigaction(SIGTERM, &action, nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(command[0], command);
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    child = pid;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for the command");
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + std::string(file));
    std::fprintf(out, "%.6f\n", seconds(usage.ru_utime) + seconds(usage.ru_stime));
    std::fclose(out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
            writeLogFile(argv[2], std::strtoull(argv[3], nullptr, 10), 1);
            return 0;
        }
        if (argc == 6 && std::strcmp(argv[1], "append") == 0)
            return append(argv[2], std::atoi(argv[3]), std::atol(argv[4]), std::atof(argv[5]));
        if (argc >= 4 && std::strcmp(argv[1], "cpu") == 0)
            return cpu(argv[2], argv + 3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s write <path> <bytes> | append <path> <lines> <interval ms> <seconds>"
                 " | cpu <file> <command> [arguments...]\n",
                 argv[0]);
    return 2;
}
