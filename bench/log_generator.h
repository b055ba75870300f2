#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace lorvane::bench {

// Deterministic log text: timestamp, level, module, message; 80-160 bytes a line,
// some of it UTF-8. The same seed always gives the same bytes.
class LogGenerator {
public:
    explicit LogGenerator(std::uint64_t seed = 1);

    // Appends whole lines to out until it has grown by at least `bytes`.
    void appendLines(std::string& out, std::size_t bytes);
    std::string line();

private:
    std::uint64_t next();
    std::uint64_t state_;
    std::uint64_t lineNumber_ = 0;
};

// Writes what `fill(block, remaining)` appends to an empty block, block after block, to a
// new file at path until it holds at least `bytes`.
void writeInBlocks(const std::string& path, std::uint64_t bytes,
                   const std::function<void(std::string& block, std::uint64_t remaining)>& fill);

// Writes `bytes` (rounded up to whole lines) of generated log to path, in large writes.
void writeLogFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed = 1);
// The same text with every line break turned into a space: one line, no break.
void writeUnbrokenLine(const std::string& path, std::uint64_t bytes, std::uint64_t seed = 1);

} // namespace lorvane::bench
