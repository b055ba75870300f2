#pragma once

#include "display_text.h"
#include "layout_metrics.h"
#include "line_reader.h"
#include "line_runs.h"
#include "line_source.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lorvane::textview {

// The layout of one line, built lazily block by block. Blocks are cut near every
// kBlockBytes, counted from the line start, where no cluster and, where possible, no
// run of other than ASCII text is split; the x at each block start is kept once known, so that a view far into a long line lays out only the
// blocks it shows, with tab stops still measured from the line start. The line's
// bytes are read a window at a time as blocks are measured or laid out; a line no
// longer than the window is read whole, once.
class LineLayout {
public:
    static constexpr std::size_t kBlockBytes = 2048;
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

    // x of a unit start or of the line end.
    qreal xAt(ByteOffset byte);
    // The unit boundary nearest to x.
    ByteOffset byteAt(qreal x);
    // The runs that meet [left, right), left to right. The pointers stay valid until
    // the next call on this layout.
    std::vector<const GlyphRun*> runsIn(qreal left, qreal right);

    // The line's width once it has been measured to the end.
    std::optional<qreal> width() const;
    // How far the line is known to reach: its width, or less while not measured whole.
    qreal knownWidth() const { return blockX_.back(); }
    // The width found so far plus perByte for every byte not yet measured.
    qreal estimatedWidth(qreal perByte) const;
    // Drops laid-out runs and the bytes read, and keeps the measured block starts.
    void dropRuns();
    std::size_t cachedBlocks() const { return blocks_.size(); }

private:
    struct Block;

    std::size_t blockCount() const;
    ByteOffset blockBegin(std::size_t block) const;
    std::size_t blockHolding(ByteOffset byte) const;
    std::size_t blockAtX(qreal x);
    bool complete() const { return blockX_.size() > blockCount(); }
    void measureNextBlock();
    const Block& block(std::size_t index);
    std::unique_ptr<Block> layOutBlock(std::size_t index);
    std::string_view blockBytes(ByteOffset from, ByteOffset to);
    ByteOffset cutNear(ByteOffset cut) const;

    mutable LineReader reader_;  // a cache of the line's bytes: finding a block start reads it
    const LayoutMetrics& metrics_;
    std::int64_t* decodedBytes_;
    std::vector<qreal> blockX_;  // x at the start of each block measured so far; the last entry may be the line's end
    std::vector<int> extenders_;  // per entry of blockX_: cluster extenders just before it
    std::vector<ByteOffset> starts_;  // per entry of blockX_: the byte it stands at
    std::vector<std::unique_ptr<Block>> blocks_;
};

} // namespace lorvane::textview
