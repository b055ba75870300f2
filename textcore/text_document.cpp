#include "text_document.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace lorvane::textcore {
namespace {

// Line counts reach scroll bars as int.
constexpr std::size_t kMaxLines = std::numeric_limits<std::int32_t>::max() - 1;
constexpr int kEnd = -1;

std::size_t commonPrefix(const char* a, const char* b, std::size_t length)
{
    constexpr std::size_t kStep = 4096;
    std::size_t same = 0;
    while (same < length) {
        const std::size_t step = std::min(kStep, length - same);
        if (std::memcmp(a + same, b + same, step) != 0)
            break;
        same += step;
    }
    while (same < length && a[same] == b[same])
        ++same;
    return same;
}

// Reads bytes as a stream in which every line break, whatever its kind, is one '\n'.
class BreakFolding {
public:
    explicit BreakFolding(bool afterCr) : afterCr_(afterCr) {}

    // The folded byte, or kEnd when the byte is the LF of a CR LF.
    int fold(char c)
    {
        const bool wasAfterCr = afterCr_;
        afterCr_ = c == '\r';
        if (c == '\r')
            return '\n';
        if (c == '\n' && wasAfterCr)
            return kEnd;
        return static_cast<unsigned char>(c);
    }

private:
    bool afterCr_;
};

} // namespace

MemoryBudget MemoryBudget::fromPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return MemoryBudget{ByteCount(std::int64_t{1} << 30)};
    return MemoryBudget{ByteCount(static_cast<std::int64_t>(pages) * pageSize / 2)};
}

struct TextDocument::Difference {
    bool sameLines = false;
    ByteCount consumed;                 // when sameLines: where the source ended
    ByteOffset first;                   // otherwise: the first byte that differs
    std::unique_ptr<char[]> block;
    std::span<const char> alreadyRead;  // the source's bytes from `first` on, still in block
};

TextDocument::TextDocument(MemoryBudget budget, std::size_t blockSize)
    : budget_(budget), blockSize_(std::max<std::size_t>(blockSize, 1))
{
}

TextDocument::~TextDocument() = default;

struct TextDocument::Verification {
    bool matches = false;
    std::unique_ptr<char[]> block;
    std::span<const char> after;  // source bytes right after the held ones, read with the last window
};

LoadResult TextDocument::load(ByteSource& source)
{
    const std::optional<SourceIdentity> identity = source.identity();
    const ByteCount announced = source.size();
    if (announced > budget_.limit)
        throw CapacityError("the text does not fit the memory budget");
    // Forgotten until this load completes: after a failure half-way, the next load
    // reads everything.
    const std::optional<SourceIdentity> previous = std::exchange(identity_, std::nullopt);
    LoadResult result;
    if (bytes_.size() == 0) {
        // Any byte makes lines that the empty text lacks: nothing to compare.
        const ByteCount consumed = replaceFrom(source, ByteOffset(0), {}, announced);
        result = {consumed.value == 0 ? LoadOutcome::Unchanged : LoadOutcome::Replaced, consumed};
    } else {
        const bool sameSourceGrown = identity && previous && *identity == *previous && announced > size();
        const Verification verified = sameSourceGrown ? verifyWindows(source, announced) : Verification{};
        if (verified.matches) {
            result = appendFrom(source, announced, verified.after);
        } else {
            Difference difference = compareWithHeld(source);
            result = difference.sameLines ? LoadResult{LoadOutcome::Unchanged, difference.consumed}
                                          : LoadResult{LoadOutcome::Replaced,
                                                       replaceFrom(source, difference.first, difference.alreadyRead, announced)};
        }
    }
    identity_ = identity;
    return result;
}

TextDocument::Verification TextDocument::verifyWindows(ByteSource& source, ByteCount announced) const
{
    const std::string_view held = bytes();
    assert(announced.value > static_cast<std::int64_t>(held.size()));
    // Fewer than two windows' worth is compared whole.
    const std::size_t window = held.size() <= 2 * kVerifyWindow ? held.size() : kVerifyWindow;
    const std::size_t ahead =
        std::min(kReadAhead, static_cast<std::size_t>(announced.value - static_cast<std::int64_t>(held.size())));
    Verification result;
    result.block = std::make_unique_for_overwrite<char[]>(window + ahead);
    char* const block = result.block.get();
    // Reads `length` bytes at `from` into the block, fewer only at the source's end.
    const auto readInto = [&](std::size_t from, std::size_t length) {
        std::size_t got = 0;
        while (got < length) {
            const std::size_t n =
                source.readAt(ByteOffset(static_cast<std::int64_t>(from + got)), {block + got, length - got});
            assert(n <= length - got);
            if (n == 0)
                break;
            got += n;
        }
        return got;
    };
    const auto windowMatches = [&](std::size_t from, std::size_t got) {
        return got >= window && std::memcmp(block, held.data() + from, window) == 0;
    };
    if (window < held.size() && !windowMatches(0, readInto(0, window)))
        return result;
    const std::size_t last = held.size() - window;
    const std::size_t got = readInto(last, window + ahead);
    if (!windowMatches(last, got))
        return result;
    result.matches = true;
    result.after = std::span<const char>(block + window, got - window);
    return result;
}

LoadResult TextDocument::appendFrom(ByteSource& source, ByteCount announced, std::span<const char> alreadyRead)
{
    const std::size_t held = bytes_.size();
    assert(held > 0);
    [[maybe_unused]] const char* const heldAt = bytes_.data();
    const bool heldEndsWithCr = endsWithCr();
    assert(!heldEndsWithCr || bytes_.capacity() > held);
    // Bytes written after the size was taken are left to the next load: on a file that
    // grows all the time, that saves the read that would find the end.
    const ByteCount consumed =
        replaceFrom(source, ByteOffset(static_cast<std::int64_t>(held)), alreadyRead, announced, ReadEnd::AtAnnouncedSize);
    const auto added = static_cast<std::size_t>(consumed.value) - held;
    // The LF of a CR LF whose CR was held adds no line and changes none.
    const bool sameLines = added == 0 || (added == 1 && heldEndsWithCr && bytes_.data()[held] == '\n');
    // Views keep pointers into the bytes across such a load.
    assert(!sameLines || bytes_.data() == heldAt);
    return {sameLines ? LoadOutcome::Unchanged : LoadOutcome::Appended, consumed};
}

TextDocument::Difference TextDocument::compareWithHeld(ByteSource& source)
{
    const std::string_view held = bytes();
    Difference result;
    result.block = std::make_unique_for_overwrite<char[]>(blockSize_);
    char* const block = result.block.get();
    std::size_t blockStart = 0;
    std::size_t blockLength = 0;
    const auto read = [&] {
        blockLength = source.readAt(ByteOffset(static_cast<std::int64_t>(blockStart)), {block, blockSize_});
        assert(blockLength <= blockSize_);
    };

    std::size_t inBlock = 0;  // where the first difference is, in the block
    for (;;) {
        read();
        const std::size_t comparable = std::min(blockLength, held.size() - blockStart);
        inBlock = commonPrefix(block, held.data() + blockStart, comparable);
        if (blockLength == 0 || inBlock < blockLength)
            break;
        blockStart += blockLength;
    }
    const std::size_t first = blockStart + inBlock;
    if (blockLength == 0 && first == held.size()) {
        result.sameLines = true;
        result.consumed = ByteCount(static_cast<std::int64_t>(first));
        return result;
    }

    // The bytes before `first` are equal, so both streams start in the same state.
    const bool afterCr = first > 0 && held[first - 1] == '\r';
    BreakFolding heldFolding(afterCr);
    BreakFolding sourceFolding(afterCr);
    std::size_t heldAt = first;
    std::size_t sourceAt = inBlock;
    bool sourceEnded = blockLength == 0;
    bool blockReplaced = false;
    const auto nextHeld = [&] {
        while (heldAt < held.size()) {
            if (const int c = heldFolding.fold(held[heldAt++]); c != kEnd)
                return c;
        }
        return kEnd;
    };
    const auto nextSource = [&] {
        for (;;) {
            while (sourceAt < blockLength) {
                if (const int c = sourceFolding.fold(block[sourceAt++]); c != kEnd)
                    return c;
            }
            if (sourceEnded)
                return kEnd;
            blockStart += blockLength;
            read();
            sourceAt = 0;
            blockReplaced = true;
            sourceEnded = blockLength == 0;
        }
    };
    for (;;) {
        const int fromHeld = nextHeld();
        const int fromSource = nextSource();
        if (fromHeld != fromSource)
            break;
        if (fromHeld == kEnd) {
            assert(sourceEnded);
            result.sameLines = true;
            result.consumed = ByteCount(static_cast<std::int64_t>(blockStart));
            return result;
        }
    }
    result.first = ByteOffset(static_cast<std::int64_t>(first));
    if (!blockReplaced)
        result.alreadyRead = std::span<const char>(block + inBlock, blockLength - inBlock);
    return result;
}

ByteCount TextDocument::replaceFrom(ByteSource& source, ByteOffset from, std::span<const char> alreadyRead,
                                    ByteCount announced, ReadEnd end)
{
    assert(from.value >= 0 && static_cast<std::size_t>(from.value) <= bytes_.size());
    // Only dropped bytes leave written pages past the end: reserved ones take no memory.
    const bool dropsBytes = static_cast<std::size_t>(from.value) < bytes_.size();
    index_.truncate(bytes(), from.value);
    bytes_.truncate(static_cast<std::size_t>(from.value));
    // Room for all of it at once when reading from the start. After held bytes (a file
    // being written, growing tick after tick) the room grows only when new bytes need it,
    // and then geometrically, so that the bytes seldom move, and never for a load whose
    // lines are unchanged.
    if (from.value == 0 && announced.value > static_cast<std::int64_t>(bytes_.capacity()))
        bytes_.reserve(static_cast<std::size_t>(announced.value));

    std::int64_t offset = from.value;
    if (!alreadyRead.empty()) {
        if (static_cast<std::int64_t>(alreadyRead.size()) > room())
            throw CapacityError("the text does not fit the memory budget");
        std::memcpy(bytes_.appendSpace(alreadyRead.size()).data(), alreadyRead.data(), alreadyRead.size());
        append(alreadyRead.size());
        offset += static_cast<std::int64_t>(alreadyRead.size());
    }
    for (;;) {
        if (end == ReadEnd::AtAnnouncedSize && offset >= announced.value)
            break;
        const std::int64_t free = room();
        const std::span<char> spare = bytes_.appendSpace(0);
        if (free <= 0 || spare.empty()) {
            // Whether anything follows, before making room for it: growing may move the
            // bytes, which a load that ends here must not do.
            char probe = 0;
            if (source.readAt(ByteOffset(offset), {&probe, 1}) == 0)
                break;
            if (free <= 0)
                throw CapacityError("the text does not fit the memory budget");
            bytes_.appendSpace(std::min(blockSize_, static_cast<std::size_t>(free)))[0] = probe;
            append(1);
            offset += 1;
            continue;
        }
        const std::size_t wanted = std::min({blockSize_, static_cast<std::size_t>(free), spare.size()});
        const std::size_t got = source.readAt(ByteOffset(offset), spare.first(wanted));
        if (got == 0)
            break;
        assert(got <= wanted);
        append(got);
        offset += static_cast<std::int64_t>(got);
    }
    // Room for the LF that may complete a final CR, so that appending it does not move
    // the bytes: that load changes no line, and views keep pointers into the bytes.
    // (Never reached by that load itself, which leaves an LF at the end.)
    if (endsWithCr() && bytes_.capacity() == bytes_.size())
        bytes_.reserve(bytes_.size() + 1);
    if (dropsBytes) {
        bytes_.releaseUnused();
        index_.releaseUnused();
    }
    assert(static_cast<std::int64_t>(bytes_.size()) == offset && index_.byteLength() == offset);
    return ByteCount(offset);
}

// Takes `length` bytes written after the held ones into the text and indexes them, or
// drops them again if the index would not fit.
void TextDocument::append(std::size_t length)
{
    const std::size_t before = bytes_.size();
    bytes_.commit(length);
    const auto budgetLines =
        static_cast<std::size_t>(std::max<std::int64_t>(0, budget_.limit.value - static_cast<std::int64_t>(bytes_.size()))
                                 / static_cast<std::int64_t>(sizeof(std::int64_t)));
    bool indexed = false;
    try {
        indexed = index_.extend(bytes(), std::min(kMaxLines, budgetLines));
    } catch (...) {
        bytes_.truncate(before);
        throw;
    }
    if (!indexed) {
        bytes_.truncate(before);
        throw CapacityError(budgetLines < kMaxLines ? "the line index does not fit the memory budget"
                                                    : "the text has too many lines");
    }
}

bool TextDocument::endsWithCr() const
{
    return bytes_.size() > 0 && bytes_.data()[bytes_.size() - 1] == '\r';
}

std::int64_t TextDocument::room() const
{
    return budget_.limit.value - static_cast<std::int64_t>(bytes_.size() + index_.indexBytes());
}

LineCount TextDocument::countedLines() const
{
    return LineCount(static_cast<std::int64_t>(index_.countedLines()));
}

ByteCount TextDocument::size() const
{
    return ByteCount(static_cast<std::int64_t>(bytes_.size()));
}

ByteCount TextDocument::indexBytes() const
{
    return ByteCount(static_cast<std::int64_t>(index_.indexBytes()));
}

std::string_view TextDocument::bytes() const
{
    return {bytes_.data(), bytes_.size()};
}

LineCount TextDocument::lineCount() const
{
    return LineCount(static_cast<std::int64_t>(index_.lineCount()));
}

std::string_view TextDocument::lineBytes(LineNumber line) const
{
    assert(line.value >= 0 && static_cast<std::size_t>(line.value) < index_.lineCount());
    if (line.value < 0 || static_cast<std::size_t>(line.value) >= index_.lineCount())
        return {};
    return index_.lineBytes(bytes(), static_cast<std::size_t>(line.value));
}

ByteCount TextDocument::longestLine() const
{
    return ByteCount(index_.longestLine(bytes()));
}

} // namespace lorvane::textcore
