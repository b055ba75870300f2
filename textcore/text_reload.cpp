// Loading a source whose bytes may differ anywhere from the held ones: the held blocks
// are compared with it by their hashes, so that a text rewritten here and there is read
// once and only the blocks that differ are taken again.
#include "text_document.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

namespace lorvane::textcore {
namespace {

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

} // namespace

std::size_t TextDocument::readFull(ByteSource& source, ByteOffset at, std::span<char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = source.readAt(at + ByteCount(static_cast<std::int64_t>(got)), out.subspan(got));
        assert(n <= out.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void TextDocument::changed(const TextChange& change)
{
    ++revision_;
    lastChange_ = change;
}

TextChange::Place TextDocument::placeOf(ByteOffset at) const
{
    const LineNumber line = store_.lineAt(at);
    return {line, at - store_.lineStart(line)};
}

bool TextDocument::nextPieceMatches(ByteSource& source)
{
    const std::size_t sealed = store_.sealedBlocks();
    if (sealed == 0)
        return true;
    if (comparedBlock_ >= sealed) {
        comparedBlock_ = 0;
        comparedBytes_ = 0;
    }
    const std::size_t block = comparedBlock_;
    const ByteOffset start(static_cast<std::int64_t>(block * blockSize_));
    const auto nextBlock = [&] {
        ++comparedBlock_;
        comparedBytes_ = 0;
    };
    if (comparedBytes_ == 0) {
        if (store_.zeroBlock(block) && source.nextData(start) >= start + ByteCount(static_cast<std::int64_t>(blockSize_))) {
            nextBlock();
            return true;
        }
        comparedHash_.restart();
    }
    const std::size_t length = std::min(kComparedPerLoad, blockSize_ - comparedBytes_);
    if (!pieceBuffer_)
        pieceBuffer_ = std::make_unique_for_overwrite<char[]>(std::min(kComparedPerLoad, blockSize_));
    const std::span<char> bytes(pieceBuffer_.get(), length);
    if (readFull(source, start + ByteCount(static_cast<std::int64_t>(comparedBytes_)), bytes) != length) {
        nextBlock();
        return false;
    }
    comparedHash_.add(bytes);
    comparedBytes_ += length;
    if (comparedBytes_ < blockSize_)
        return true;
    nextBlock();
    return comparedHash_.hash() == store_.sealedHash(block);
}

LoadResult TextDocument::reload(ByteSource& source, ByteCount announced, bool sameSource)
{
    const std::size_t sealed = store_.sealedBlocks();
    const ByteOffset held = ByteOffset(0) + size();
    // The block compared in turn may be replaced here: its pieces are compared again.
    comparedBytes_ = 0;
    if (!blockBuffer_)
        blockBuffer_ = std::make_unique_for_overwrite<char[]>(blockSize_);
    char* const fresh = blockBuffer_.get();
    std::unique_ptr<char[]> heldBytes;
    const auto heldPrefix = [&](ByteOffset start, std::size_t length) {
        if (!heldBytes)
            heldBytes = std::make_unique_for_overwrite<char[]>(blockSize_);
        const std::size_t n = store_.copyOut(start, {heldBytes.get(), length}, true);
        return commonPrefix(fresh, heldBytes.get(), n);
    };
    // Where the first byte that differs is, once the lines are known to differ there.
    std::optional<ByteOffset> first;
    TextChange change;
    const LineCount heldLines = lineCount();
    const auto firstDifference = [&](ByteOffset at, std::span<const char> alreadyRead) -> std::optional<ByteCount> {
        if (std::optional<ByteCount> consumed = sameLinesFrom(source, at, alreadyRead))
            return consumed;
        change.first = placeOf(at);
        first = at;
        return std::nullopt;
    };
    // One past the last byte that differs in the blocks replaced.
    ByteOffset changedEnd;

    std::size_t firstReplaced = SIZE_MAX;
    std::size_t block = 0;
    ByteOffset cut;                     // the held bytes are kept up to here, the source's read after it
    std::span<const char> alreadyRead;  // the source's bytes from `cut` on, read while comparing
    ByteOffset holeEnd;  // the source has a hole up to here, from where it was last asked
    try {
        bool previousReplaced = false;
        for (; block < sealed; ++block) {
            const ByteOffset start(static_cast<std::int64_t>(block * blockSize_));
            checkpoint(start - ByteOffset(0));
            // A zero block held where the source has a hole is equal without a read.
            if (store_.zeroBlock(block)) {
                const ByteOffset end = start + ByteCount(static_cast<std::int64_t>(blockSize_));
                if (holeEnd < end)
                    holeEnd = source.nextData(start);
                if (holeEnd >= end) {
                    previousReplaced = false;
                    continue;
                }
            }
            const std::size_t got = readFull(source, start, {fresh, blockSize_});
            const bool whole = got == blockSize_;
            if (whole && blockHash({fresh, blockSize_}) == store_.sealedHash(block)) {
                previousReplaced = false;
                continue;
            }
            const std::size_t same = heldPrefix(start, got);
            if (!first) {
                const ByteOffset at = start + ByteCount(static_cast<std::int64_t>(same));
                if (const std::optional<ByteCount> consumed = firstDifference(at, {fresh + same, got - same}))
                    return {LoadOutcome::Unchanged, *consumed};
            }
            // Two blocks in a row that differ: what follows has most likely moved (a
            // line inserted or removed) and is read again as a whole, with the workers.
            if (!whole || previousReplaced) {
                cut = start + ByteCount::of(same);
                alreadyRead = {fresh + same, got - same};
                break;
            }
            std::size_t sameEnd = 0;
            while (sameEnd < blockSize_ - same && fresh[blockSize_ - 1 - sameEnd] == heldBytes[blockSize_ - 1 - sameEnd])
                ++sameEnd;
            changedEnd = start + ByteCount(static_cast<std::int64_t>(blockSize_ - sameEnd));
            store_.replaceBlock(block, {fresh, blockSize_});
            firstReplaced = std::min(firstReplaced, block);
            previousReplaced = true;
        }
        if (block == sealed) {
            const ByteOffset start = ByteOffset::of(sealed * blockSize_);
            checkpoint(start.fromFirst());
            const std::size_t got = readFull(source, start, {fresh, blockSize_});
            const std::size_t same = heldPrefix(start, std::min(got, (held - start).toSize()));
            cut = start + ByteCount::of(same);
            alreadyRead = {fresh + same, got - same};
        }
    } catch (...) {
        if (firstReplaced != SIZE_MAX) {
            // Every block before this one now holds the source's bytes: they are kept.
            try {
                store_.reindexFrom(firstReplaced);
                store_.truncate(ByteOffset(static_cast<std::int64_t>(block * blockSize_)));
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (firstReplaced != SIZE_MAX) {
        store_.reindexFrom(firstReplaced);
        // Blocks rewritten in place may hold more lines, as well as take more room.
        refuseIfOver(*first);
    }
    if (!first) {
        if (const std::optional<ByteCount> consumed = firstDifference(cut, alreadyRead))
            return {LoadOutcome::Unchanged, *consumed};
    }
    // Between the blocks replaced and the bytes read again, the lines are as they were,
    // and at the same numbers if the blocks replaced hold as many.
    change.last = placeOf(cut);
    change.resumes = change.last.line;
    if (firstReplaced != SIZE_MAX)
        change.resumes = lineCount() == heldLines ? store_.lineAt(changedEnd) + LineCount(1) : TextChange{}.resumes;
    changed(sameSource ? change : TextChange{});
    ByteCount consumed;
    try {
        consumed = replaceFrom(source, cut, alreadyRead, announced);
    } catch (const CapacityError&) {
        // Nothing of a text that does not fit is kept, the blocks replaced neither.
        if (firstReplaced != SIZE_MAX) {
            store_.truncate(*first);
        }
        throw;
    }
    return {LoadOutcome::Replaced, consumed};
}

} // namespace lorvane::textcore
