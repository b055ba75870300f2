/*
 * Serves a file's size, bytes and identity through one read-only descriptor, held from constructor
 * to destructor, asking the system afresh at each call.
 */
#pragma once

#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace lorvane::bench {

// A file read with pread, its identity from fstat: what the program's own file
// stream gives the document, without the widgets around it.
class FileByteSource final : public textcore::ByteSource {
public:
    explicit FileByteSource(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~FileByteSource() override { ::close(fd_); }
    // A copy would close the same descriptor twice.
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    ByteCount size() override { return ByteCount(status().st_size); }

    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
        for (;;) {
            // May return fewer bytes than asked for, and 0 at the end of the file; an interrupted
            // call is repeated with the same arguments.
            const ssize_t n = ::pread(fd_, out.data(), out.size(), offset.value);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                throw std::runtime_error("read failed");
        }
    }

    // pread takes its offset as an argument and leaves the descriptor's own position alone, so
    // parallel reads do not disturb each other.
    bool concurrentReads() const override { return true; }

    std::optional<textcore::SourceIdentity> identity() const override
    {
        // Taken from the open descriptor, not the path, so it stays the same if the path is
        // renamed or replaced.
        const struct stat s = status();
        return textcore::SourceIdentity{static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
    }

private:
    struct stat status() const
    {
        struct stat s {};
        if (::fstat(fd_, &s) != 0)
            throw std::runtime_error("fstat failed");
        return s;
    }

    int fd_;
};

} // namespace lorvane::bench
