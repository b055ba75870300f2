#pragma once

#include "byte_source.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lorvane::toolkit {

// Open modes of TFileStream. Reading is the only access the toolkit offers: the
// program never writes a file.
enum TFileMode : unsigned {
    fmOpenRead = 1u << 0,
    fmShareDenyNone = 1u << 8,  // others may read, write, rename or delete meanwhile
};

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream with a read position, which says where a memo's load starts and is left
// after its last byte; the bytes are read at any offset without moving it.
class TStream {
public:
    virtual ~TStream() = default;

    // The current length in bytes; it may change between calls while another
    // process writes.
    virtual std::int64_t Size() const = 0;
    // Reads up to buffer.size() bytes at offset; fewer at the end, 0 past it.
    // Leaves Position() alone. Failures raise EReadError.
    virtual std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) = 0;
    // Which file the stream reads (device and inode), when it reads one: streams with
    // equal identities read the same file, whatever its name.
    virtual std::optional<textcore::SourceIdentity> Identity() const { return std::nullopt; }
    // Where data resumes at or after Offset: Offset itself when it is in data or when
    // the stream knows of no holes; otherwise the end of the hole (the size, for a hole
    // that runs to the end). A hole reads as zeros. Leaves Position() alone.
    virtual std::int64_t NextData(std::int64_t Offset) { return Offset; }
    // Whether ReadAt may be called from several threads at once.
    virtual bool ConcurrentReads() const { return false; }

    std::int64_t Position() const { return position_; }
    // Positions past the end are allowed (reading there gives 0 bytes); a negative
    // one raises EStreamError.
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);

protected:
    TStream() = default;
    TStream(const TStream&) = default;
    TStream& operator=(const TStream&) = default;

private:
    std::int64_t position_ = 0;
};

// A regular file opened for reading. Anything that is not a regular file (a
// directory, a FIFO, a device) is refused with EFOpenError, without blocking. The
// file is closed when the stream is destroyed.
class TFileStream final : public TStream {
public:
    TFileStream(const QString& FileName, unsigned Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Size() const override;
    std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) override;
    // The file system's holes (SEEK_DATA); a file system without them is all data.
    std::int64_t NextData(std::int64_t Offset) override;
    // Reads are preads, which share no position.
    bool ConcurrentReads() const override { return true; }
    // Of the file opened, as it was when opened: a rename or a replacement of the
    // path since does not change it.
    std::optional<textcore::SourceIdentity> Identity() const override { return identity_; }

private:
    // Owns the descriptor from the moment it exists, so a throw in the
    // constructor's checks still closes it.
    struct Descriptor {
        int fd = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    };

    QString fileName_;  // for the messages of failures
    Descriptor descriptor_;
    textcore::SourceIdentity identity_;
};

// A stream over bytes held in memory.
class TStringStream final : public TStream {
public:
    explicit TStringStream(std::string Bytes) : bytes_(std::move(Bytes)) {}

    std::int64_t Size() const override;
    std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) override;
    // The bytes never change.
    bool ConcurrentReads() const override { return true; }

private:
    std::string bytes_;
};

} // namespace lorvane::toolkit
