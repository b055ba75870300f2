#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>

namespace lorvane::textview {

// What is known of each character met so far, found the first time it is asked for: the
// Basic Multilingual Plane in pages, filled as characters are met; the rest in a map,
// dropped when a text uses `kMaxOthers` distinct ones.
template <typename T>
class CharacterTable {
public:
    static constexpr std::size_t kMaxOthers = std::size_t{1} << 16;

    // A reference that lasts until the next call.
    template <typename Find>
    const T& get(char32_t c, Find find)
    {
        if (c < 0x10000) {
            auto& page = pages_[c / kPageSize];
            if (!page)
                page = std::make_unique<Page>();
            std::optional<T>& slot = (*page)[c % kPageSize];
            if (!slot)
                slot = find(c);
            return *slot;
        }
        if (const auto found = others_.find(c); found != others_.end())
            return found->second;
        if (others_.size() >= kMaxOthers)
            others_.clear();
        return others_.emplace(c, find(c)).first->second;
    }

private:
    static constexpr std::size_t kPageSize = 256;
    using Page = std::array<std::optional<T>, kPageSize>;

    std::array<std::unique_ptr<Page>, 0x10000 / kPageSize> pages_;
    std::unordered_map<char32_t, T> others_;
};

} // namespace lorvane::textview
