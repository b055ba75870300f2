#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace lorvane::textcore {

// blockHash of a block taken in pieces, one call to add() for each, as they are read:
// the pieces hashed so far are kept from call to call, so a block can be compared a
// piece at a time, at intervals.
class BlockHasher {
public:
    BlockHasher();
    ~BlockHasher();
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    // Starts a block again.
    void restart();
    void add(std::span<const char> bytes);
    // blockHash of the bytes added since restart().
    std::uint64_t hash() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace lorvane::textcore
