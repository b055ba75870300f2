#pragma once

#include "units.h"

#include <cstddef>
#include <span>

namespace lorvane::textcore {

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
};

} // namespace lorvane::textcore
