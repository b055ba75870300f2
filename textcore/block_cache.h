#pragma once

#include "line_scan.h"

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lorvane::textcore {

// Decompressed sealed blocks, the least recently used given up first, within a bound
// in bytes (their bytes and their line starts).
class BlockCache {
public:
    struct Entry {
        std::size_t block = 0;
        std::unique_ptr<char[]> bytes;
        std::size_t length = 0;
        std::vector<LineStart> starts;  // found when first asked for
        bool startsKnown = false;
    };

    explicit BlockCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The entry of a block, now the most recently used; null when not held.
    Entry* find(std::size_t block);
    // A new entry for a block, most recently used, its bytes `blockSize` long and not
    // filled yet; the least recently used entries go to make room.
    Entry& insert(std::size_t block, std::size_t blockSize);
    // Records that an entry's line starts were found.
    void startsFound(Entry& entry);
    void erase(std::size_t block);
    // Forgets every block from `block` on.
    void eraseFrom(std::size_t block);
    void clear();

    std::size_t bytes() const { return bytes_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t entries() const { return index_.size(); }

private:
    static std::size_t costOf(const Entry& entry, std::size_t blockSize);
    // Gives up the least recently used entries until `cost` more bytes fit, keeping the
    // `kept` most recently used whatever they cost.
    void evictFor(std::size_t cost, std::size_t kept);

    std::size_t capacity_;
    std::size_t bytes_ = 0;
    std::size_t blockSize_ = 0;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::size_t, std::list<Entry>::iterator> index_;
    std::unique_ptr<char[]> spare_;  // an evicted entry's bytes, for the next one
};

} // namespace lorvane::textcore
