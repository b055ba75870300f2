/*
 * Builds simple synthetic log lines and writes them to a file in large blocks. The two public
 * writers share one helper, which keeps a single generator alive across blocks so that the line
 * count and random state carry on from one block to the next. writeInBlocks owns the file handle
 * and reports failures by throwing; it knows nothing of what the blocks contain.
 */
#include "log_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace lorvane::bench {
namespace {

// INFO is listed twice to be drawn two times in five; the padding keeps the module column aligned.
constexpr std::array<std::string_view, 5> kLevels{"DEBUG", "INFO ", "INFO ", "WARN ", "ERROR"};
constexpr std::array<std::string_view, 8> kModules{
    "net.http", "db.pool", "auth", "scheduler", "cache", "storage.blob", "api.v2", "metrics"};
constexpr std::array<std::string_view, 12> kWords{
    "request", "completed", "in", "ms", "user", "session", "renewed", "connection",
    "größe", "überschritten", "пакет", "タイムアウト"};

} // namespace

LogGenerator::LogGenerator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

std::uint64_t LogGenerator::next()
{
    // splitmix64: fast, and identical on every platform
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string LogGenerator::line()
{
    const std::uint64_t n = lineNumber_++;
    char stamp[64];
    const auto ms = n * 7;
    std::snprintf(stamp, sizeof stamp, "2026-12-18 %02u:%02u:%02u.%03u ",
                  static_cast<unsigned>((ms / 3600000) % 24), static_cast<unsigned>((ms / 60000) % 60),
                  static_cast<unsigned>((ms / 1000) % 60), static_cast<unsigned>(ms % 1000));
    std::string s = stamp;
    s += kLevels[next() % kLevels.size()];
    s += " [";
    s += kModules[next() % kModules.size()];
    s += "] ";
    const std::size_t target = 80 + next() % 81;  // 80..160 bytes including the break
    // The extra 1 reserves room for the line break. The words may overshoot the target here, and
    // the next loop trims them.
    while (s.size() + 1 < target) {
        s += kWords[next() % kWords.size()];
        s += ' ';
    }
    // Cut back to the target on a character boundary.
    while (s.size() + 1 > target) {
        std::size_t cut = s.size() - 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so this steps back to its first
        // byte and drops the character whole. Removing a three-byte one can end up to two bytes
        // under the target.
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut;
        s.resize(cut);
    }
    s += '\n';
    return s;
}

void LogGenerator::appendLines(std::string& out, std::size_t bytes)
{
    const std::size_t goal = out.size() + bytes;
    while (out.size() < goal)
        out += line();
}

void writeInBlocks(const std::string& path, std::uint64_t bytes,
                   const std::function<void(std::string& block, std::uint64_t remaining)>& fill)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    std::string block;
    std::uint64_t written = 0;
    while (written < bytes) {
        block.clear();
        fill(block, bytes - written);
        // An empty block counts as a failure, because written would never grow and the loop would
        // not end.
        if (block.empty() || std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
            std::fclose(f);
            throw std::runtime_error("cannot write " + path);
        }
        written += block.size();
    }
    // Closing flushes buffered data, so a full disk may only show up here.
    if (std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

namespace {

void writeGenerated(const std::string& path, std::uint64_t bytes, std::uint64_t seed, bool breaks)
{
    LogGenerator gen(seed);
    writeInBlocks(path, bytes, [&](std::string& block, std::uint64_t) {
        // Each block is at least 4 MiB whatever remains, so even a request for one byte writes a
        // whole block.
        gen.appendLines(block, 4u << 20);
        // Swapping one byte for another keeps the size equal to that of the file with breaks.
        if (!breaks)
            std::replace(block.begin(), block.end(), '\n', ' ');
    });
}

} // namespace

void writeLogFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed)
{
    writeGenerated(path, bytes, seed, true);
}

void writeUnbrokenLine(const std::string& path, std::uint64_t bytes, std::uint64_t seed)
{
    writeGenerated(path, bytes, seed, false);
}

} // namespace lorvane::bench
