#pragma once

#include "measure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace lorvane::bench {

// Reads the whole file with read() into one fresh buffer; with countLines, then counts
// its LFs with memchr. Freeing the buffer is not timed, as the document's is not.
inline double readWhole(const std::string& path, bool countLines, std::size_t* lines = nullptr)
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
    if (countLines) {
        const char* const end = buffer.get() + got;
        for (const char* at = buffer.get(); const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(end - at));) {
            ++count;
            at = static_cast<const char*>(hit) + 1;
        }
    }
    const double seconds = watch.seconds();
    if (lines != nullptr)
        *lines = count;
    return seconds;
}

} // namespace lorvane::bench
