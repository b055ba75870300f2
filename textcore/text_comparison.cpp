// Comparing the held text with what a source now has: the whole path of a load.
#include "text_document.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

namespace lorvane::textcore {
namespace {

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

// Reads the held text from a byte on, a block at a time, without filling the cache.
class TextDocument::HeldReader {
public:
    HeldReader(const BlockStore& store, std::size_t from, std::size_t chunk)
        : store_(store), at_(from), chunk_(std::make_unique_for_overwrite<char[]>(chunk)), chunkSize_(chunk)
    {
    }
    int next()
    {
        if (index_ == length_) {
            length_ = store_.copyOut(ByteOffset(static_cast<std::int64_t>(at_)), {chunk_.get(), chunkSize_}, true);
            at_ += length_;
            index_ = 0;
            if (length_ == 0)
                return kEnd;
        }
        return static_cast<unsigned char>(chunk_[index_++]);
    }

private:
    const BlockStore& store_;
    std::size_t at_;
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkSize_;
    std::size_t index_ = 0;
    std::size_t length_ = 0;
};

TextDocument::Difference TextDocument::compareWithHeld(ByteSource& source)
{
    const auto held = static_cast<std::size_t>(size().value);
    Difference result;
    result.block = std::make_unique_for_overwrite<char[]>(blockSize_);
    const auto heldBlock = std::make_unique_for_overwrite<char[]>(blockSize_);
    char* const block = result.block.get();
    std::size_t blockStart = 0;
    std::size_t blockLength = 0;
    const auto read = [&] {
        checkpoint(ByteCount(static_cast<std::int64_t>(blockStart)));
        blockLength = source.readAt(ByteOffset(static_cast<std::int64_t>(blockStart)), {block, blockSize_});
        assert(blockLength <= blockSize_);
    };

    std::size_t inBlock = 0;  // where the first difference is, in the block
    for (;;) {
        read();
        const std::size_t comparable = std::min(blockLength, held - blockStart);
        store_.copyOut(ByteOffset(static_cast<std::int64_t>(blockStart)), {heldBlock.get(), comparable}, true);
        inBlock = commonPrefix(block, heldBlock.get(), comparable);
        if (blockLength == 0 || inBlock < blockLength)
            break;
        blockStart += blockLength;
    }
    const std::size_t first = blockStart + inBlock;
    if (blockLength == 0 && first == held) {
        result.sameLines = true;
        result.consumed = ByteCount(static_cast<std::int64_t>(first));
        return result;
    }

    // The bytes before `first` are equal, so both streams start in the same state.
    char before = 0;
    if (first > 0)
        store_.copyOut(ByteOffset(static_cast<std::int64_t>(first - 1)), {&before, 1}, true);
    const bool afterCr = before == '\r';
    BreakFolding heldFolding(afterCr);
    BreakFolding sourceFolding(afterCr);
    HeldReader heldBytes(store_, first, blockSize_);
    std::size_t sourceAt = inBlock;
    bool sourceEnded = blockLength == 0;
    bool blockReplaced = false;
    const auto nextHeld = [&] {
        for (int c = heldBytes.next(); c != kEnd; c = heldBytes.next()) {
            if (const int folded = heldFolding.fold(static_cast<char>(c)); folded != kEnd)
                return folded;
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

} // namespace lorvane::textcore
