#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lorvane::bench {

namespace detail {
struct GeneratorState;
}

// Deterministic log text shaped like what a collector gathers from a small fleet: web
// access lines, services' INFO/WARN/ERROR messages, query timings, sessions, cron and
// init lines, GC pauses, retries, and now and then a Java or Python stack trace. Every
// entry starts with a time stamp (ms, never going back), a host and a program; templates,
// hosts, users and addresses are picked with a skew, and the fields that vary (ids,
// durations, sizes) carry the entropy, so it compresses about as real logs do. The same
// seed always gives the same bytes.
class RealisticLogGenerator {
public:
    explicit RealisticLogGenerator(std::uint64_t seed = 1);
    ~RealisticLogGenerator();
    RealisticLogGenerator(RealisticLogGenerator&&) noexcept;
    RealisticLogGenerator& operator=(RealisticLogGenerator&&) noexcept;

    // Appends whole entries (a stack trace stays with its message) until out has grown
    // by at least `bytes`.
    void appendEntries(std::string& out, std::size_t bytes);

private:
    std::unique_ptr<detail::GeneratorState> state_;
};

// `bytes` (rounded up to a whole entry) of realistic log, in memory.
std::string realisticLog(std::size_t bytes, std::uint64_t seed = 1);
// The same text written to path, in large writes.
void writeRealisticLogFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed = 1);

} // namespace lorvane::bench
