#include "text_document.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

namespace lorvane::textcore {

MemoryBudget MemoryBudget::fromPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return MemoryBudget{ByteCount(std::int64_t{1} << 30)};
    return MemoryBudget{ByteCount(static_cast<std::int64_t>(pages) * pageSize / 2)};
}


TextDocument::TextDocument(MemoryBudget budget, std::size_t blockSize, unsigned workers, LineCount lineLimit)
    : budget_(budget)
    , lineLimit_(lineLimit)
    , blockSize_(std::max<std::size_t>(blockSize, 1))
    , store_(blockSize_, BlockStore::kDefaultCacheBytes, workers)
{
}

TextDocument::~TextDocument() = default;

LoadResult TextDocument::loadFrom(ByteSource& source)
{
    const std::optional<SourceIdentity> identity = source.identity();
    const ByteCount announced = source.size();
    announced_ = announced;
    if (store_.leastHeld(announced) > budget_.limit)
        throw CapacityError("the text does not fit the memory budget");
    // Forgotten until this load completes: after a failure half-way, the next load
    // reads everything.
    const std::optional<SourceIdentity> previous = std::exchange(identity_, std::nullopt);
    LoadResult result;
    if (size().isZero()) {
        // Any byte makes lines that the empty text lacks: nothing to compare.
        const ByteCount consumed = replaceFrom(source, ByteOffset(0), {}, announced);
        result = {consumed.isZero() ? LoadOutcome::Unchanged : LoadOutcome::Replaced, consumed};
        if (result.outcome == LoadOutcome::Replaced)
            changed(TextChange{});
    } else if (std::optional<LoadResult> appended = appendIfGrown(source, announced, identity, previous)) {
        result = *appended;
    } else {
        result = reload(source, announced, identity && previous && *identity == *previous);
    }
    identity_ = identity;
    return result;
}

std::optional<LoadResult> TextDocument::appendIfGrown(ByteSource& source, ByteCount announced,
                                                     const std::optional<SourceIdentity>& identity,
                                                     const std::optional<SourceIdentity>& previous)
{
    if (size().isZero() || !identity || !previous || *identity != *previous || announced <= size())
        return std::nullopt;
    const CheckSpans::Check verified = store_.checkSpans().check(
        source, size(), announced, [this](ByteOffset at, std::span<char> out) { store_.copyOut(at, out); });
    // A piece more of the held blocks is compared on each grown load, in turn, so that a
    // rewrite anywhere is found within as many of them as the text has pieces.
    if (!verified.matches || !nextPieceMatches(source))
        return std::nullopt;
    return appendFrom(source, announced, verified.after);
}

std::optional<LoadResult> TextDocument::loadAppended(ByteSource& source)
{
    struct ReleaseBuffers {
        BlockStore& store;
        ~ReleaseBuffers() { store.releaseBuffers(); }
    } release{store_};
    const std::optional<SourceIdentity> identity = source.identity();
    const ByteCount announced = source.size();
    // A text that could not fit is left to load(), which refuses it.
    if (!identity || !identity_ || *identity != *identity_ || store_.leastHeld(announced) > budget_.limit)
        return std::nullopt;
    announced_ = announced;
    const std::optional<SourceIdentity> previous = std::exchange(identity_, std::nullopt);
    const std::uint64_t revision = revision_;
    std::optional<LoadResult> result;
    try {
        result = appendIfGrown(source, announced, identity, previous);
    } catch (...) {
        if (revision_ == revision)
            changed(TextChange{});
        throw;
    }
    // Not an append: the text is as it was, and so is what it was loaded from.
    identity_ = result ? identity : previous;
    return result;
}

LoadResult TextDocument::load(ByteSource& source, LoadControl* control)
{
    struct EndLoad {
        TextDocument& document;
        ~EndLoad()
        {
            document.store_.releaseBuffers();
            document.control_ = nullptr;
        }
    } end{*this};
    control_ = control;
    const std::uint64_t revision = revision_;
    try {
        return loadFrom(source);
    } catch (...) {
        // What a failed load kept is not worth finding out: it counts as a change of all.
        if (revision_ == revision)
            changed(TextChange{});
        throw;
    }
}

void TextDocument::checkpoint(ByteCount done) const
{
    if (control_ == nullptr)
        return;
    if (control_->cancelled())
        throw LoadCancelled();
    control_->progressed(done, announced_);
}

LoadResult TextDocument::appendFrom(ByteSource& source, ByteCount announced, std::span<const char> alreadyRead)
{
    const ByteOffset held = ByteOffset::after(size());
    assert(!held.isFirst());
    const bool heldEndsWithCr = store_.endsWithCr();
    const LineNumber last = LineNumber::after(lineCount()) - LineCount(1);
    const ByteCount lastLength = lineLength(last);
    // Bytes written after the size was taken are left to the next load: on a file that
    // grows all the time, that saves the read that would find the end.
    const ByteCount consumed = replaceFrom(source, held, alreadyRead, announced, ReadEnd::AtAnnouncedSize);
    const ByteCount added = consumed - held.fromFirst();
    char first = 0;
    if (added == ByteCount(1))
        store_.copyOut(held, {&first, 1});
    // The LF of a CR LF whose CR was held adds no line and changes none.
    const bool sameLines = added.isZero() || (added == ByteCount(1) && heldEndsWithCr && first == '\n');
    if (!sameLines)
        changed({{last, lastLength}, last, {last, lastLength}});
    return {sameLines ? LoadOutcome::Unchanged : LoadOutcome::Appended, consumed};
}

ByteCount TextDocument::replaceFrom(ByteSource& source, ByteOffset from, std::span<const char> alreadyRead,
                                    ByteCount announced, ReadEnd end)
{
    assert(!from.isNegative() && from <= ByteOffset::after(size()));
    store_.truncate(from);
    ByteOffset offset = from;
    const ByteCount blockSize = ByteCount::of(blockSize_);
    const ByteOffset announcedEnd = ByteOffset::after(announced);
    bool spread = source.concurrentReads() && store_.workers() > 0;
    // However the read ends early, the text stays whole: what was read so far, the blocks
    // with the workers taken back; but nothing of a text refused for not fitting (the
    // program ends with it anyway). What fails here is not the failure to report.
    struct Abandon {
        TextDocument& document;
        ByteOffset from;
        int uncaught = std::uncaught_exceptions();
        ~Abandon()
        {
            if (std::uncaught_exceptions() == uncaught)
                return;
            try {
                if (document.refused_) {
                    document.store_.truncate(from);
                    document.store_.releaseIndexSlack();
                } else {
                    document.store_.finishCompression();
                }
            } catch (...) {
            }
        }
    } abandon{*this, from};
    refused_ = false;
    if (!alreadyRead.empty()) {
        takeCopy(alreadyRead);
        offset += ByteCount::of(alreadyRead.size());
    }
    for (;;) {
        if (end == ReadEnd::AtAnnouncedSize && offset >= announcedEnd)
            break;
        checkpoint(offset.fromFirst());
        if (const ByteOffset zerosEnd = holeEnd(source, offset, announced, end); zerosEnd > offset) {
            takeZeros(zerosEnd - offset);
            offset = zerosEnd;
            continue;
        }
        // From a block's start, whole blocks are read by the workers; the rest (the
        // first block's end, the last block, what a file grew by since) here.
        if (spread && (offset.fromFirst() % blockSize).isZero() && offset + blockSize <= announcedEnd) {
            const SpreadReads reads = readBlocks(source, offset, announced);
            offset += reads.taken;
            spread = !reads.ended;
            continue;
        }
        const std::span<char> space = store_.appendSpace();
        const std::size_t got = source.readAt(offset, space.first(std::min(space.size(), blockSize_)));
        if (got == 0)
            break;
        assert(got <= space.size());
        take(got);
        offset += ByteCount::of(got);
    }
    store_.finishCompression();
    assert(ByteOffset::after(size()) == offset);
    return offset.fromFirst();
}

ByteOffset TextDocument::holeEnd(ByteSource& source, ByteOffset offset, ByteCount announced, ReadEnd end)
{
    ByteOffset data = source.nextData(offset);
    if (data <= offset)
        return offset;
    if (end == ReadEnd::AtAnnouncedSize)
        data = std::min(data, ByteOffset::after(announced));
    // Never past the end: zeros there would be bytes the source does not have.
    data = std::min({data, offset + kZeroPiece, ByteOffset::after(source.size())});
    return std::max(data, offset);
}

void TextDocument::take(std::size_t length)
{
    const ByteOffset before = ByteOffset::after(size());
    store_.commit(length);
    refuseIfOver(before);
}

void TextDocument::takeZeros(ByteCount count)
{
    const ByteOffset before = ByteOffset::after(size());
    store_.appendZeros(count);
    refuseIfOver(before);
}

void TextDocument::refuseIfOver(ByteOffset before)
{
    // Decompressed blocks are only a cache: they go before the text is refused.
    if (store_.heldBytes() > budget_.limit)
        store_.releaseCache();
    const char* refusal = nullptr;
    if (store_.lineCount() > lineLimit_)
        refusal = "the text has too many lines";
    else if (store_.heldBytes() > budget_.limit)
        refusal = "the text does not fit the memory budget";
    if (refusal != nullptr) {
        store_.truncate(before);
        refused_ = true;
        throw CapacityError(refusal);
    }
}

void TextDocument::takeCopy(std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const std::span<char> space = store_.appendSpace();
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        take(n);
        bytes = bytes.subspan(n);
    }
}

LineCount TextDocument::listedLines() const { return store_.listedLines(); }
ByteCount TextDocument::size() const { return store_.size(); }
ByteCount TextDocument::heldBytes() const { return store_.heldBytes(); }
ByteCount TextDocument::indexBytes() const { return store_.indexBytes(); }
LineCount TextDocument::lineCount() const { return store_.lineCount(); }
ByteCount TextDocument::longestLine() const { return store_.longestLine(); }

std::string TextDocument::bytes() const
{
    std::string out(size().toSize(), '\0');
    store_.copyOut(ByteOffset(0), {out.data(), out.size()}, true);
    return out;
}

ByteCount TextDocument::lineLength(LineNumber line) const
{
    assert(line.isWithin(lineCount()));
    if (!line.isWithin(lineCount()))
        return ByteCount(0);
    return store_.lineEnd(line) - store_.lineStart(line);
}

bool TextDocument::endsAtLoneCr(LineNumber line) const
{
    // The last line has no break.
    if (!line.isWithin(lineCount() - LineCount(1)))
        return false;
    const ByteOffset end = store_.lineEnd(line);
    if (store_.lineStart(line + LineCount(1)) - end != ByteCount(1))
        return false;
    char byte = 0;
    return store_.copyOut(end, std::span<char>(&byte, 1)) == 1 && byte == '\r';
}

std::size_t TextDocument::readLine(LineNumber line, ByteOffset from, std::span<char> out) const
{
    if (!line.isWithin(lineCount()) || from.isNegative())
        return 0;
    const ByteOffset start = store_.lineStart(line);
    const ByteCount length = store_.lineEnd(line) - start;
    if (!from.isWithin(length))
        return 0;
    const std::size_t n = std::min(out.size(), (length - from.fromFirst()).toSize());
    return store_.copyOut(start + from.fromFirst(), out.first(n));
}

ByteCount TextDocument::knownZeros(LineNumber line, ByteOffset from) const
{
    if (!line.isWithin(lineCount()) || from.isNegative())
        return ByteCount(0);
    const ByteOffset at = store_.lineStart(line) + from.fromFirst();
    const ByteOffset end = store_.lineEnd(line);
    return at < end ? std::min(end, store_.zeroBlocksEnd(at)) - at : ByteCount(0);
}

std::string TextDocument::lineBytes(LineNumber line) const
{
    return textcore::lineBytes(*this, line);
}

} // namespace lorvane::textcore
