#pragma once

#include "log_generator.h"
#include "measure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lorvane::bench {

constexpr std::size_t kAppended = 10 << 10;

inline std::int64_t fileSize(const std::string& path)
{
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0)
        throw std::runtime_error("cannot stat " + path);
    return s.st_size;
}

// What a writer does between two ticks: appends 10 KiB of log, or as much as asked
// for (cut mid-line, as a writer's buffer flush may leave it), or whole lines.
class Writer {
public:
    void append(const std::string& path, std::size_t bytes = kAppended)
    {
        std::string chunk;
        generator_.appendLines(chunk, bytes);
        chunk.resize(bytes);
        write(path, chunk);
    }

    // In one write, as a logger's flush leaves them; returns the bytes written.
    std::size_t appendLines(const std::string& path, int lines)
    {
        std::string chunk;
        for (int i = 0; i < lines; ++i)
            chunk += generator_.line();
        write(path, chunk);
        return chunk.size();
    }

private:
    static void write(const std::string& path, const std::string& chunk)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
        if (fd >= 0)
            ::close(fd);
        if (!written)
            throw std::runtime_error("cannot append to " + path);
    }

    LogGenerator generator_{7};
};

inline double bareOpenStatReadClose(const std::string& path, bool read)
{
    char buffer[kAppended];
    Stopwatch watch;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat s {};
    if (fd < 0 || ::fstat(fd, &s) != 0)
        throw std::runtime_error("cannot open " + path);
    if (read && ::pread(fd, buffer, sizeof buffer, s.st_size - static_cast<off_t>(sizeof buffer)) < 0)
        throw std::runtime_error("cannot read " + path);
    ::close(fd);
    return watch.seconds();
}

} // namespace lorvane::bench
