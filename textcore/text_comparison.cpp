// Comparing the held text with what a source now has, as lines: whether a text whose
// bytes differ still reads as the same lines.
#include "text_document.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <optional>

namespace lorvane::textcore {
namespace {

constexpr int kEnd = -1;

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
    // Where the next byte is.
    std::size_t position() const { return at_ - length_ + index_; }
    void skipTo(std::size_t at)
    {
        at_ = at;
        index_ = length_ = 0;
    }

private:
    const BlockStore& store_;
    std::size_t at_;
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkSize_;
    std::size_t index_ = 0;
    std::size_t length_ = 0;
};

std::optional<ByteCount> TextDocument::sameLinesFrom(ByteSource& source, ByteOffset first,
                                                    std::span<const char> alreadyRead)
{
    // The bytes before `first` are equal, so both streams start in the same state.
    char before = 0;
    if (first > ByteOffset(0))
        store_.copyOut(first - ByteCount(1), {&before, 1}, true);
    const bool afterCr = before == '\r';
    BreakFolding heldFolding(afterCr);
    BreakFolding sourceFolding(afterCr);
    HeldReader heldBytes(store_, first.index(), blockSize_);
    std::unique_ptr<char[]> block;
    std::span<const char> bytes = alreadyRead;
    ByteOffset next = first + ByteCount::of(alreadyRead.size());
    std::size_t sourceAt = 0;
    bool sourceEnded = false;
    const auto nextHeld = [&] {
        for (int c = heldBytes.next(); c != kEnd; c = heldBytes.next()) {
            if (const int folded = heldFolding.fold(static_cast<char>(c)); folded != kEnd)
                return folded;
        }
        return kEnd;
    };
    const auto nextSource = [&] {
        for (;;) {
            while (sourceAt < bytes.size()) {
                if (const int c = sourceFolding.fold(bytes[sourceAt++]); c != kEnd)
                    return c;
            }
            if (sourceEnded)
                return kEnd;
            if (!block)
                block = std::make_unique_for_overwrite<char[]>(blockSize_);
            checkpoint(next.fromFirst());
            const std::size_t got = source.readAt(next, {block.get(), blockSize_});
            assert(got <= blockSize_);
            bytes = {block.get(), got};
            next += ByteCount::of(got);
            sourceAt = 0;
            sourceEnded = got == 0;
        }
    };
    for (;;) {
        const int fromHeld = nextHeld();
        const int fromSource = nextSource();
        if (fromHeld != fromSource)
            return std::nullopt;
        if (fromHeld == kEnd) {
            assert(sourceEnded);
            return next.fromFirst();
        }
        // Zero blocks held where the source has a hole are equal without a read: a run
        // of zeros after a change of line breaks costs no more than a byte.
        if (const std::size_t at = heldBytes.position(); fromHeld == 0 && at % blockSize_ == 0 && store_.zeroBlock(at / blockSize_)) {
            const ByteOffset sourcePosition = next - ByteCount::of(bytes.size() - sourceAt);
            const ByteCount hole = source.nextData(sourcePosition) - sourcePosition;
            if (hole.isPositive()) {
                const ByteOffset heldAt = ByteOffset::of(at);
                const ByteCount skip = std::min(hole, store_.zeroBlocksEnd(heldAt) - heldAt);
                heldBytes.skipTo(at + skip.toSize());
                bytes = {};
                sourceAt = 0;
                next = sourcePosition + skip;
            }
        }
    }
}

} // namespace lorvane::textcore
