#pragma once

#include "units.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lorvane::textcore {

// Which file a source reads (device and inode, for a file): two sources with equal
// identities read the same file, whatever its name.
struct SourceIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const SourceIdentity& a, const SourceIdentity& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const SourceIdentity& a, const SourceIdentity& b) { return !(a == b); }
};

// Random-access reading of the bytes a text is loaded from (a file, in the program;
// memory, in tests). Offsets are from the start of what is to be loaded.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The current length; it may change between calls while another process writes.
    virtual ByteCount size() = 0;
    // Reads up to out.size() bytes at offset into out and returns how many were read;
    // 0 means the end. Failures throw.
    virtual std::size_t readAt(ByteOffset offset, std::span<char> out) = 0;
    // What is read, when the source knows; without it every load reads everything.
    virtual std::optional<SourceIdentity> identity() const { return std::nullopt; }
    // Where bytes that may not be zeros resume, at or after `from`: `from` itself when it
    // is in data or nothing is known (the default), the end of the hole holding it
    // otherwise (the source's size, for a hole that runs to the end). The bytes of a hole
    // read as zeros; a load takes them as such without reading them.
    virtual ByteOffset nextData(ByteOffset from) { return from; }
    // Whether readAt may be called from several threads at once (a file's pread may),
    // beside the loading thread's other calls: a load then has its workers read blocks of
    // their own. Every other call stays on the loading thread.
    virtual bool concurrentReads() const { return false; }
};

} // namespace lorvane::textcore
