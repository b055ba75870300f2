#include "block_hasher.h"

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#endif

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
#if defined(__x86_64__) || defined(__i386__)
    // The same vector unit as blockHash's comparisons (the hash is the same in any).
    XXH3_64bits_update_dispatch(state_->xxh, bytes.data(), bytes.size());
#else
    XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
#endif
}

std::uint64_t BlockHasher::hash() const
{
    return XXH3_64bits_digest(state_->xxh);
}

} // namespace lorvane::textcore
