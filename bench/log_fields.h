#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

// The random source and the field writers the realistic log is made of.
namespace lorvane::bench::detail {

std::uint64_t splitmix64(std::uint64_t& x);

// xoshiro256**: our own, so the bytes never depend on the standard library's version.
class Rng {
public:
    explicit Rng(std::uint64_t seed)
    {
        for (auto& word : s_)
            word = splitmix64(seed);
    }
    std::uint64_t next()
    {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(std::uint64_t perMille) { return below(1000) < perMille; }
    template <class T, std::size_t N>
    const T& of(const std::array<T, N>& items) { return items[below(N)]; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> s_{};
};

// Picks index k with weight 1 / (k + 1 + flat)^1.5: a Zipf-like skew. Only sqrt, which
// IEEE 754 rounds exactly, and integers: the same picks on every machine.
class Skewed {
public:
    explicit Skewed(std::size_t n, std::uint64_t flat = 0);
    std::size_t pick(Rng& rng) const
    {
        const std::uint64_t r = rng.below(cumulative_.back());
        return static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), r) - cumulative_.begin());
    }

private:
    std::vector<std::uint64_t> cumulative_;
};

// Appending fields without a format string's cost. They append a pointer and a count, not
// an iterator range: inlined into the templates, the range form draws a false -Wrestrict
// from GCC 12 at -O3.
inline void put(std::string& out, std::uint64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

inline void putPadded(std::string& out, std::uint64_t value, int width, char fill = '0')
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto n = static_cast<int>(end - digits); n < width; ++n)
        out += fill;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

inline void putHex(std::string& out, std::uint64_t value, int digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 15];
}

// value / 10^decimals with exactly `decimals` digits after the point.
void putFixed(std::string& out, std::uint64_t value, int decimals);
void putIp(std::string& out, std::uint32_t ip);
std::string uuid(Rng& rng);

// Mostly near `typical`, with a long tail, as response times and sizes are.
std::uint64_t heavyTail(Rng& rng, std::uint64_t typical);

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, std::uint64_t& year, std::uint64_t& month, std::uint64_t& day);

} // namespace lorvane::bench::detail
