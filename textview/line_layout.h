#pragma once

#include "caret_x.h"
#include "display_text.h"
#include "layout_metrics.h"
#include "line_reader.h"
#include "line_runs.h"
#include "line_source.h"
#include "line_walker.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lorvane::textview {

// The layout of one line, built lazily block by block. Blocks are cut near every
// kBlockBytes, counted from the line start, where no cluster and, where possible, no
// run of other than ASCII text is split; where the walk stands at each block start is
// kept once known, so that a view far into a long line lays out only the blocks it
// shows, with tab stops still measured from the line start. Blocks are laid out in
// stretches: a stretch ends at a cut next to an ASCII letter (where neither direction,
// joining nor a cluster goes on), between two controls, or after kMaxStretchBlocks, so that text is shaped and
// ordered across the cuts inside it. The line's bytes are read a window at a time as
// blocks are measured or laid out; a line no longer than the window is read whole, once.
class LineLayout {
public:
    static constexpr std::size_t kBlockBytes = 2048;
    static constexpr std::size_t kMaxStretchBlocks = 8;
    // What one request lays out at most, however thin the glyphs.
    static constexpr std::size_t kMaxBlocksPerRequest = 32;
    // Blocks of no width one request may pass over besides (32 MiB of marks).
    static constexpr std::size_t kMaxMeasuredOnlyPerRequest = 16384;

    // The source must stay unchanged for the life of the layout. decodedBytes, if
    // given, counts every byte this layout decodes.
    LineLayout(const textcore::LineSource& source, LineNumber line, const LayoutMetrics& metrics,
               std::int64_t* decodedBytes = nullptr);
    ~LineLayout();
    LineLayout(const LineLayout&) = delete;
    LineLayout& operator=(const LineLayout&) = delete;

    ByteCount length() const { return reader_.length(); }
    // Whether the line's break is a CR alone, as the source said when the layout was made.
    bool endsAtLoneCr() const { return endsAtLoneCr_; }

    // x of the caret at a cluster boundary, as drawn: past the cluster before it, on the
    // side its direction ends on; at the line's end, where the line's drawing ends.
    qreal xAt(ByteOffset byte);
    // The cluster boundary whose caret is nearest to x.
    ByteOffset byteAt(qreal x);
    // The first byte of the cluster drawn under x.
    ByteOffset clusterAt(qreal x);
    // The runs that meet [left, right), left to right. The pointers stay valid until
    // the next call on this layout.
    std::vector<const GlyphRun*> runsIn(qreal left, qreal right);

    // The line's width, measured to the end without laying the line out.
    qreal measuredWidth();
    // The line's width once it has been measured to the end, the box of a CR alone as its
    // break included.
    std::optional<qreal> width() const;
    // Where the line's text ends (its break's box after it), once measured to the end.
    std::optional<qreal> textWidth() const;
    // The width found so far plus perByte for every byte not yet measured.
    qreal estimatedWidth(qreal perByte) const;
    // Drops laid-out runs and the bytes read, and keeps the measured block starts.
    void dropRuns();
    // Stretches laid out and kept.
    std::size_t cachedBlocks() const { return stretches_.size(); }

private:
    struct Stretch;

    qreal endX();
    const CaretMap& caretMap(const Stretch& laidOut, std::size_t run);

    std::size_t blockCount() const;
    ByteOffset blockBegin(std::size_t block) const;
    std::size_t blockHolding(ByteOffset byte);
    std::size_t blockAtX(qreal x);
    bool complete() const { return measured() > blockCount(); }
    PieceEnd pieceEndingAt(ByteOffset to) const;
    qreal breakBoxWidth() const;
    // Block starts known: those held, and those of the elided run.
    std::size_t measured() const { return blockX_.size() + elided_; }
    bool isElided(std::size_t block) const { return block >= elidedFrom_ && block < elidedFrom_ + elided_; }
    std::size_t slot(std::size_t block) const { return block < elidedFrom_ ? block : block - elided_; }
    qreal xOf(std::size_t block) const;
    WalkState stateOf(std::size_t block) const;
    ByteOffset startOf(std::size_t block) const;
    bool startsStretch(std::size_t block) const { return isElided(block) || stretchStarts_[slot(block)]; }
    // How many of the line's bytes from `from` on are known zeros.
    ByteCount zerosFrom(ByteOffset from);
    // Measures blocks of zeros without reading them; false when the next block is not one.
    bool measureZeroBlocks();
    void measureNextBlock();
    void measureThrough(std::size_t block);
    std::size_t stretchBegin(std::size_t block) const;
    const Stretch& stretch(std::size_t block);
    std::unique_ptr<Stretch> layOutStretch(std::size_t first);
    std::string_view blockBytes(ByteOffset from, ByteOffset to);
    // Where block index ends; the walk at its start is known.
    ByteOffset cutAfter(std::size_t index, bool* hard);
    void noteBlock(std::size_t index, ByteOffset end, bool hard, const WalkState& state);
    bool evenIndicatorsBefore(std::string_view bytes, std::size_t p, ByteOffset bytesFrom, std::size_t index);

    mutable LineReader reader_;  // a cache of the line's bytes: finding a block start reads it
    const LayoutMetrics& metrics_;
    std::int64_t* decodedBytes_;
    std::vector<qreal> blockX_;  // x at the start of each block measured so far; the last entry may be the line's end
    std::vector<WalkState> states_;  // per entry of blockX_: the walk there
    std::vector<ByteOffset> starts_;  // per entry of blockX_: the byte it stands at
    std::vector<bool> stretchStarts_; // per entry of blockX_: whether a stretch starts there
    std::vector<std::unique_ptr<Stretch>> stretches_;
    // One long run of zero bytes (a hole) keeps no entries for the blocks inside it:
    // block i of [elidedFrom_, elidedFrom_ + elided_) starts at i * kBlockBytes, and x
    // grows by a block of NUL marks from the block before them.
    const textcore::LineSource& source_;
    LineNumber line_;
    const bool endsAtLoneCr_;
    std::size_t elidedFrom_ = 0;
    std::size_t elided_ = 0;
    ByteOffset zerosBegin_;  // known zeros of the line, as last asked
    ByteOffset zerosEnd_;
    std::int64_t nulSubpixels_ = 0;
};

} // namespace lorvane::textview
