/*
 * Owns decompressed blocks in a list ordered by recency, with a map from block number to list
 * position; the two change together, so a held block is in both. find() and insert() put an entry
 * at the front, and evictions take from the back. bytes_ is a running sum of costOf(), so starts
 * may grow only between insert() and startsFound().
 */
#include "block_cache.h"

#include <cassert>

namespace lorvane::textcore {

std::size_t BlockCache::costOf(const Entry& entry, std::size_t blockSize)
{
    constexpr std::size_t kOverhead = sizeof(Entry) + 4 * sizeof(void*);
    return blockSize + entry.starts.capacity() * sizeof(LineStart) + kOverhead;
}

BlockCache::Entry* BlockCache::find(std::size_t block)
{
    const auto found = index_.find(block);
    if (found == index_.end())
        return nullptr;
    // splice() relinks the node without moving the entry, so the iterators in index_ and pointers
    // handed out earlier stay good.
    order_.splice(order_.begin(), order_, found->second);
    return &*found->second;
}

void BlockCache::evictFor(std::size_t cost, std::size_t kept)
{
    while (order_.size() > kept && bytes_ + cost > capacity_) {
        Entry& victim = order_.back();
        bytes_ -= costOf(victim, blockSize_);
        spare_ = std::move(victim.bytes);
        index_.erase(victim.block);
        order_.pop_back();
    }
}

BlockCache::Entry& BlockCache::insert(std::size_t block, std::size_t blockSize)
{
    assert(index_.find(block) == index_.end());
    if (blockSize != blockSize_) {
        clear();
        blockSize_ = blockSize;
    }
    Entry entry;
    entry.block = block;
    const std::size_t cost = costOf(entry, blockSize);
    // A block that costs more than the whole capacity empties the cache and is then held alone,
    // above the bound.
    evictFor(cost, 0);
    entry.bytes = spare_ ? std::move(spare_) : std::make_unique_for_overwrite<char[]>(blockSize);
    order_.push_front(std::move(entry));
    index_.emplace(block, order_.begin());
    bytes_ += cost;
    return order_.front();
}

// The entry must be the front one, straight from find() or insert(), because the eviction below
// spares just that one.
void BlockCache::startsFound(Entry& entry)
{
    assert(!entry.startsKnown);
    entry.startsKnown = true;
    const std::size_t added = entry.starts.capacity() * sizeof(LineStart);
    bytes_ += added;
    // The entry just used stays; older ones make room.
    evictFor(0, 1);
}

void BlockCache::erase(std::size_t block)
{
    const auto found = index_.find(block);
    if (found == index_.end())
        return;
    bytes_ -= costOf(*found->second, blockSize_);
    order_.erase(found->second);
    index_.erase(found);
}

void BlockCache::eraseFrom(std::size_t block)
{
    for (auto it = order_.begin(); it != order_.end();) {
        if (it->block >= block) {
            bytes_ -= costOf(*it, blockSize_);
            index_.erase(it->block);
            it = order_.erase(it);
        } else {
            ++it;
        }
    }
}

void BlockCache::clear()
{
    order_.clear();
    index_.clear();
    bytes_ = 0;
    spare_.reset();
}

} // namespace lorvane::textcore
