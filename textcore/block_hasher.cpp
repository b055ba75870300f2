#include "block_hasher.h"

#include <xxhash.h>

#include <new>

namespace lorvane::textcore {

struct BlockHasher::State {
    XXH3_state_t* xxh = nullptr;
};

BlockHasher::BlockHasher()
    : state_(std::make_unique<State>())
{
    state_->xxh = XXH3_createState();
    if (state_->xxh == nullptr)
        throw std::bad_alloc();
    restart();
}

BlockHasher::~BlockHasher()
{
    XXH3_freeState(state_->xxh);
}

void BlockHasher::restart()
{
    XXH3_64bits_reset(state_->xxh);
}

void BlockHasher::add(std::span<const char> bytes)
{
    // In the build's own instructions, not blockHash's AVX2: a piece is hashed on a
    // follow tick, and after AVX2 code the rest of the tick on that core ran a fifth
    // slower, far more than the wider unit saves on 64 KiB (bench/README.md).
    XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
}

std::uint64_t BlockHasher::hash() const
{
    return XXH3_64bits_digest(state_->xxh);
}

} // namespace lorvane::textcore
