#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvane::bench {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// The process's CPU time so far, user + system, every thread.
inline double processCpuSeconds()
{
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        throw std::runtime_error("getrusage failed");
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Pair {
    double subject = 0;
    double baseline = 0;
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs subject and baseline alternately, `samples` times each after one warm-up of
// each, so that both see the same machine; each call times its own measured part
// (setting up and tearing down stay outside) and returns the seconds. Medians.
template <class Subject, class Baseline>
Pair interleaved(int samples, Subject&& subject, Baseline&& baseline)
{
    subject();
    baseline();
    std::vector<double> s;
    std::vector<double> b;
    for (int i = 0; i < samples; ++i) {
        if (i % 2 == 0) {
            s.push_back(subject());
            b.push_back(baseline());
        } else {
            b.push_back(baseline());
            s.push_back(subject());
        }
    }
    return {median(s), median(b)};
}

// A size field of /proc/self/status ("VmHWM:", "VmRSS:"), in bytes; 0 if absent.
inline std::int64_t processStatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix(field);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::atoll(line.c_str() + prefix.size()) * 1024;
    }
    return 0;
}

inline std::string formatSeconds(double seconds)
{
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

inline std::string formatBytes(double bytes)
{
    char text[32];
    if (bytes >= double(1 << 30))
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / double(1 << 30));
    else if (bytes >= double(1 << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / double(1 << 20));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
}

} // namespace lorvane::bench
