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

// The layout of one line, built lazily segment by segment. Segments are cut near every
// kSegmentBytes, counted from the line start, where no cluster and, where possible, no
// run of other than ASCII text is split; where the walk stands at each segment start is
// kept once known, so that a view far into a long line lays out only the segments it
// shows, with tab stops still measured from the line start. Segments are laid out in
// stretches: a stretch ends at a cut next to an ASCII letter (where neither direction,
// joining nor a cluster goes on), between two controls, or after kMaxStretchSegments, so that text is shaped and
// ordered across the cuts inside it. The line's bytes are read through a bounded read-ahead as
// segments are measured or laid out; a line no longer than the read-ahead is read whole, once.
class LineLayout {
public:
    static constexpr std::size_t kSegmentBytes = 2048;
    static constexpr std::size_t kMaxStretchSegments = 8;
    // What one request lays out at most, however thin the glyphs.
    static constexpr std::size_t kMaxSegmentsPerRequest = 32;
    // Segments of no width one request may pass over besides (32 MiB of marks).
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
    // Drops laid-out runs and the bytes read, and keeps the measured segment starts.
    void dropRuns();
    // Stretches laid out and kept.
    std::size_t cachedSegments() const { return stretches_.size(); }

private:
    struct Stretch;

    qreal endX();
    const CaretMap& caretMap(const Stretch& laidOut, std::size_t run);

    std::size_t segmentCount() const;
    ByteOffset segmentBegin(std::size_t segment) const;
    std::size_t segmentHolding(ByteOffset byte);
    std::size_t segmentAtX(qreal x);
    bool complete() const { return measured() > segmentCount(); }
    PieceEnd pieceEndingAt(ByteOffset to) const;
    qreal breakBoxWidth() const;
    // Segment starts known: those held, and those of the elided run.
    std::size_t measured() const { return segmentX_.size() + elided_; }
    bool isElided(std::size_t segment) const { return segment >= elidedFrom_ && segment < elidedFrom_ + elided_; }
    std::size_t slot(std::size_t segment) const { return segment < elidedFrom_ ? segment : segment - elided_; }
    qreal xOf(std::size_t segment) const;
    WalkState stateOf(std::size_t segment) const;
    ByteOffset startOf(std::size_t segment) const;
    bool startsStretch(std::size_t segment) const { return isElided(segment) || stretchStarts_[slot(segment)]; }
    // How many of the line's bytes from `from` on are known zeros.
    ByteCount zerosFrom(ByteOffset from);
    // Measures segments of zeros without reading them; false when the next segment is not one.
    bool measureZeroSegments();
    void measureNextSegment();
    void measureThrough(std::size_t segment);
    std::size_t stretchBegin(std::size_t segment) const;
    const Stretch& stretch(std::size_t segment);
    std::unique_ptr<Stretch> layOutStretch(std::size_t first);
    std::string_view segmentBytes(ByteOffset from, ByteOffset to);
    // Where segment index ends; the walk at its start is known.
    ByteOffset cutAfter(std::size_t index, bool* hard);
    void noteSegment(std::size_t index, ByteOffset end, bool hard, const WalkState& state);
    bool evenIndicatorsBefore(std::string_view bytes, std::size_t p, ByteOffset bytesFrom, std::size_t index);

    mutable LineReader reader_;  // a cache of the line's bytes: finding a segment start reads it
    const LayoutMetrics& metrics_;
    std::int64_t* decodedBytes_;
    std::vector<qreal> segmentX_;  // x at the start of each segment measured so far; the last entry may be the line's end
    std::vector<WalkState> states_;  // per entry of segmentX_: the walk there
    std::vector<ByteOffset> starts_;  // per entry of segmentX_: the byte it stands at
    std::vector<bool> stretchStarts_; // per entry of segmentX_: whether a stretch starts there
    std::vector<std::unique_ptr<Stretch>> stretches_;
    // One long run of zero bytes (a hole) keeps no entries for the segments inside it:
    // segment i of [elidedFrom_, elidedFrom_ + elided_) starts at i * kSegmentBytes, and x
    // grows by a segment of NUL marks from the segment before them.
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
