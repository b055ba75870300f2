#pragma once

#include "units.h"

#include <stdexcept>

namespace lorvane::textcore {

// Thrown by a load whose control asked it to stop. The document then holds a
// consistent text, as after any other failure.
class LoadCancelled : public std::runtime_error {
public:
    LoadCancelled() : std::runtime_error("the load was cancelled") {}
};

// What a load reports while it runs, and how it is stopped. A load that runs on a
// worker thread calls both from that thread; an implementation makes them safe to
// call there.
class LoadControl {
public:
    virtual ~LoadControl() = default;
    // Asked between reads; true ends the load with LoadCancelled.
    virtual bool cancelled() const = 0;
    // Of the bytes the source announced, how many the load has dealt with so far.
    virtual void progressed(ByteCount done, ByteCount total) = 0;
};

} // namespace lorvane::textcore
