#pragma once
// The text a memo holds.

#include "block_hasher.h"
#include "block_store.h"
#include "byte_source.h"
#include "line_source.h"
#include "load_control.h"
#include "units.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace lorvane::textcore {

// Thrown when a load would not fit the memory budget (or the line limit).
class CapacityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How much memory the held text may take: its compressed blocks, the blocks being
// compressed, the raw tail, the line index and the cache of decompressed blocks.
struct MemoryBudget {
    ByteCount limit;
    // About half of the machine's physical memory.
    static MemoryBudget fromPhysicalMemory();
};

enum class LoadOutcome {
    Unchanged,  // the bytes form the same lines as those held: nothing changed, nothing to repaint
    Appended,   // the held lines are the first lines of the new text; the last held line may have grown
    Replaced,   // lines changed elsewhere than at the end (lastChange() says from where on)
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::Unchanged;
    ByteCount consumed;  // bytes read from the source, from offset 0 to where reading ended
};

// A text held compressed in blocks, with a line index. Every CR LF pair, lone CR and
// lone LF ends a line.
class TextDocument final : public LineSource {
public:
    static constexpr std::size_t kDefaultBlockSize = std::size_t{512} << 10;
    // Holes of the source (nextData) are taken as zeros without being read, and a block
    // of zeros is held as a flag: a sparse file costs what its data costs. Zeros that are
    // really in the file are read like any other bytes. A hole is taken this much at a
    // time, the control asked in between.
    static constexpr ByteCount kZeroPiece{std::int64_t{64} << 20};
    // Each load of a grown file (beyond its check spans, CheckSpans) also compares this
    // much more of the sealed blocks with
    // the source, in turn, from the first block to the last and again: a block's hash is
    // taken over as many loads as it has pieces, and a rewrite anywhere is found within
    // (size / kComparedPerLoad) loads. A whole block a load cost several times the 5 % of
    // a follow tick this is to cost at most (bench/README.md).
    static constexpr std::size_t kComparedPerLoad = std::size_t{64} << 10;

    // The most lines a text may have (the view's lines: the empty one after a final
    // break counts): line counts reach scroll bars as int.
    static constexpr LineCount kLineLimit{std::numeric_limits<std::int32_t>::max() - 1};

    // blockSize: the size of a held block, and the most one read asks the source for.
    // workers: the threads that compress sealed blocks (0: the loading thread does).
    // lineLimit: a text with more lines is refused as one over the budget is.
    explicit TextDocument(MemoryBudget budget = MemoryBudget::fromPhysicalMemory(),
                          std::size_t blockSize = kDefaultBlockSize,
                          unsigned workers = CompressionPool::defaultWorkers(), LineCount lineLimit = kLineLimit);
    ~TextDocument() override;
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;

    // Reads the source from offset 0 until a read returns 0. If the bytes form the
    // same lines as those held (line breaks of any kind being equal), nothing changes
    // and the outcome is Unchanged; otherwise the content becomes exactly those
    // bytes, kept from the first byte that differs on. Never holds two copies of the
    // text. Throws CapacityError when the held text would exceed the budget (at once when
    // the announced size could not fit even as zeros) or have too many lines; I/O
    // failures from the source
    // propagate. After a throw the document still holds a consistent text: a prefix of
    // what it held or of what it read.
    //
    // When the source has the identity of the last load's source, is longer than the
    // held text, and matches it in the check spans (CheckSpans), only the
    // bytes after the held ones are read, up to the size announced (or fewer, if a read
    // ends before it): the outcome is Appended, or Unchanged if the one new byte is the
    // LF of a held final CR.
    //
    // A control, when given, is told how far the load is and may stop it (LoadCancelled).
    LoadResult load(ByteSource& source, LoadControl* control = nullptr);
    // Loads the source only when load() would take it as the last load's source grown
    // (the same identity, longer, equal where it is checked), reading just the new
    // bytes; otherwise reads no more than those checks and changes nothing (nullopt).
    // What a caller that must not wait for a whole comparison tries first.
    std::optional<LoadResult> loadAppended(ByteSource& source);

    // The lines a line list lists (what Lines->Count reports): unlike lineCount(), the empty
    // line after a final break is not one, and no text has none.
    LineCount listedLines() const;

    ByteCount size() const;         // bytes of text
    ByteCount heldBytes() const;    // what holding them takes (see MemoryBudget)
    ByteCount indexBytes() const;   // what finding a line takes
    const BlockStore& store() const { return store_; }
    // Copies, for tests and tools: the whole text, one line without its break.
    std::string bytes() const;
    std::string lineBytes(LineNumber line) const;

    // LineSource
    LineCount lineCount() const override;
    ByteCount lineLength(LineNumber line) const override;
    std::size_t readLine(LineNumber line, ByteOffset from, std::span<char> out) const override;
    ByteCount longestLine() const override;
    // Every load that changes the text counts, and one that fails; lastChange() is in the
    // line numbers of the text before the last of them.
    std::uint64_t revision() const override { return revision_; }
    TextChange lastChange() const override { return lastChange_; }
    ByteCount knownZeros(LineNumber line, ByteOffset from) const override;
    bool endsAtLoneCr(LineNumber line) const override;

private:
    LoadResult loadFrom(ByteSource& source);
    // The held text, when the source is the last one grown and still holds it where it is
    // checked: the new bytes taken. Otherwise nothing changes (nullopt).
    std::optional<LoadResult> appendIfGrown(ByteSource& source, ByteCount announced,
                                            const std::optional<SourceIdentity>& identity,
                                            const std::optional<SourceIdentity>& previous);
    // Throws LoadCancelled when the control asks; reports `done` of the announced size.
    void checkpoint(ByteCount done) const;
    // Reads `out.size()` bytes at `at` unless the source ends first; returns how many.
    std::size_t readFull(ByteSource& source, ByteOffset at, std::span<char> out);
    // Whether, from `first` on (the bytes before it being equal), the source's bytes form
    // the same lines as the held ones: then where the source ended. `alreadyRead` are the
    // source's bytes from `first` on, read while comparing.
    std::optional<ByteCount> sameLinesFrom(ByteSource& source, ByteOffset first, std::span<const char> alreadyRead);
    // Compares the source with the held text block by block (text_reload.cpp): the sealed
    // blocks by their hashes, so that only those that differ are read again, then the tail.
    // The bytes of another source than the last load's are a new text, whatever they
    // share with the held ones: the change is then one of everything.
    LoadResult reload(ByteSource& source, ByteCount announced, bool sameSource);
    // Whether the next piece in turn of the sealed blocks (kComparedPerLoad, what a grown
    // source is checked in beyond the check spans) leaves its block's hash that of the held
    // bytes: false once a block's last piece makes another.
    bool nextPieceMatches(ByteSource& source);
    void changed(const TextChange& change);
    // The place of a byte, in the line index as it is.
    TextChange::Place placeOf(ByteOffset at) const;
    class HeldReader;
    LoadResult appendFrom(ByteSource& source, ByteCount announced, std::span<const char> alreadyRead);
    // Keeps the first `from` bytes and reads the rest of the source after them;
    // `alreadyRead` are the source's bytes from `from` on, read while comparing.
    enum class ReadEnd { AtZeroRead, AtAnnouncedSize };
    ByteCount replaceFrom(ByteSource& source, ByteOffset from, std::span<const char> alreadyRead,
                          ByteCount announced, ReadEnd end = ReadEnd::AtZeroRead);
    // Takes `length` bytes written into the store's append space into the text, or
    // drops them again if the text would no longer fit.
    void take(std::size_t length);
    // Takes `count` zero bytes into the text, read or not.
    void takeZeros(ByteCount count);
    // Drops what was taken after `before` and throws if the text no longer fits.
    void refuseIfOver(ByteOffset before);
    // Reads whole blocks from `offset` on (the tail being empty) with the workers, each
    // reading its own (text_spread_reads.cpp), while the source has data there and the
    // announced size covers them. `ended`: a block came back short, the source's end.
    struct SpreadReads {
        ByteCount taken;
        bool ended = false;
    };
    SpreadReads readBlocks(ByteSource& source, ByteOffset offset, ByteCount announced);
    // Where the hole holding `offset` ends, within what is to be read; `offset` when
    // it is in data.
    ByteOffset holeEnd(ByteSource& source, ByteOffset offset, ByteCount announced, ReadEnd end);
    void takeCopy(std::span<const char> bytes);

    MemoryBudget budget_;
    LineCount lineLimit_;
    std::size_t blockSize_;
    BlockStore store_;
    // The identity of the source of the last load that completed.
    std::optional<SourceIdentity> identity_;
    // The control of the load running, if any.
    LoadControl* control_ = nullptr;
    ByteCount announced_;
    // A block's worth of the source, for a reload's comparisons.
    std::unique_ptr<char[]> blockBuffer_;
    // The piece compared in turn: its block, the bytes of the block hashed so far, and
    // their hash; kept from load to load.
    std::unique_ptr<char[]> pieceBuffer_;
    std::size_t comparedBlock_ = 0;
    std::size_t comparedBytes_ = 0;
    BlockHasher comparedHash_;
    std::uint64_t revision_ = 0;
    TextChange lastChange_;
    // Set by refuseIfOver, cleared as replaceFrom starts: a read of replaceFrom's that was
    // refused keeps none of it.
    bool refused_ = false;
};

} // namespace lorvane::textcore
