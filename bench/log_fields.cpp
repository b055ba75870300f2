/*
 * Turns random draws into log fields: skewed picks, fixed-point numbers, addresses, ids, durations
 * and dates. The put functions append to the caller's string. Each draw advances the caller's Rng,
 * so the order of calls decides the values that follow.
 */
#include "log_fields.h"

#include <cmath>

namespace lorvane::bench::detail {

std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Skewed::Skewed(std::size_t n, std::uint64_t flat)
{
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = static_cast<double>(k + 1 + flat);
        // Scaling by 2^40 keeps small weights useful as integers: with flat 0, index 0 adds 2^40
        // and index 1 about 2^38.5. pick reads the last total, so n must be at least 1.
        total += static_cast<std::uint64_t>(static_cast<double>(std::uint64_t{1} << 40) / (x * std::sqrt(x)));
        cumulative_.push_back(total);
    }
}

void putFixed(std::string& out, std::uint64_t value, int decimals)
{
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    put(out, value / scale);
    out += '.';
    // Padding keeps leading zeros: 1005 with three decimals gives 1.005, not 1.5.
    putPadded(out, value % scale, decimals);
}

void putIp(std::string& out, std::uint32_t ip)
{
    put(out, ip >> 24);
    out += '.';
    put(out, (ip >> 16) & 255);
    out += '.';
    put(out, (ip >> 8) & 255);
    out += '.';
    put(out, ip & 255);
}

std::string uuid(Rng& rng)
{
    std::string s;
    const std::uint64_t a = rng.next();
    const std::uint64_t b = rng.next();
    putHex(s, a >> 32, 8);
    s += '-';
    putHex(s, (a >> 16) & 0xFFFF, 4);
    s += "-4";
    putHex(s, a & 0xFFF, 3);
    s += '-';
    // The top two bits are fixed to binary 10, the UUID variant, so this group starts with 8, 9, a
    // or b.
    putHex(s, 0x8000 | ((b >> 48) & 0x3FFF), 4);
    s += '-';
    putHex(s, b & 0xFFFFFFFFFFFFull, 12);
    return s;
}

std::uint64_t heavyTail(Rng& rng, std::uint64_t typical)
{
    typical = std::max<std::uint64_t>(typical, 2);
    const std::uint64_t r = rng.below(1000);
    // For typical 22 the bands are 6-33, 33-110, 110-660 and 660-6600, drawn 70, 25, 4.5 and 0.5
    // percent of the time.
    if (r < 700)
        return rng.between(typical * 3 / 10, typical * 3 / 2);
    if (r < 950)
        return rng.between(typical * 3 / 2, typical * 5);
    if (r < 995)
        return rng.between(typical * 5, typical * 30);
    return rng.between(typical * 30, typical * 300);
}

void civilFromDays(std::int64_t z, std::uint64_t& year, std::uint64_t& month, std::uint64_t& day)
{
    // Counting from 0000-03-01 puts the leap day at the end of its year; z = 0 gives mp 10 and so
    // January 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::uint64_t>(static_cast<std::int64_t>(yoe) + era * 400) + (month <= 2 ? 1 : 0);
}

} // namespace lorvane::bench::detail
