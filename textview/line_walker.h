#pragma once

#include "layout_metrics.h"
#include "line_runs.h"
#include "units.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace lorvane::textview {

// Where walking a line stands between two decoded characters.
struct WalkState {
    std::int64_t x = 0;   // in subpixels (LayoutMetrics) from the line start
    int extenders = 0;    // cluster extenders just before (they count toward an overlong cluster)
    int indicators = 0;   // 1 after an odd number of regional indicators in a row: a flag's second half is next
    std::int64_t collapsed = 0;  // extenders of an overlong cluster past the most it shows, so far
};

// Collects the runs of a stretch of a line as a walk passes over it, a piece at a time;
// text runs go on across pieces, so that a stretch is shaped, joined and ordered whole.
class RunRecorder {
public:
    RunRecorder(const LayoutMetrics& metrics, std::vector<GlyphRun>& out) : metrics_(metrics), out_(out) {}

    // The piece the next calls are about: its bytes, from base in the line.
    void setPiece(std::string_view bytes, ByteOffset base)
    {
        bytes_ = bytes;
        base_ = base;
    }
    // Ends the runs at x, where the walk of the stretch ended.
    void finish(std::int64_t x);
    // The line's text ended at x (its break's box, if any, is after it and no run's).
    void lineEnd(std::int64_t x) { flushText(x); }

    // What the walker reports, at offsets into the piece, each at the x it starts at (a
    // decoded character inside a word of shaped text is told the word's x).
    void ascii(std::size_t at, std::size_t count, std::int64_t x);
    void text(std::size_t at, int length, char32_t shown, std::int32_t subpixels, bool shaped, std::int64_t x);
    void box(std::size_t at, int length, std::int32_t subpixels, std::int64_t x);
    void tab(std::size_t at, std::int64_t from, std::int64_t to);
    void collapsed(std::size_t at, int length, std::int64_t x);
    // The overlong cluster's rest ended at bytes[at], at x, its box before x.
    void closeCollapsed(std::size_t at, BoxRef box, std::int64_t x);
    // A word of text ended at x: a place shaped text may be cut.
    void wordEnd(std::int64_t x);

private:
    // A decoded character of the run under way, at its place and with its advance.
    struct RecordedChar {
        ByteOffset at;
        std::int32_t subpixels = 0;
        char32_t shown = 0;
        std::int32_t box = -1;  // index into boxes_, or none
        std::int8_t length = 1;
    };

    void add(const RecordedChar& recorded, bool shaped, std::int64_t x);
    void flushText(std::int64_t x);
    GlyphRun& begin(RunKind kind, ByteOffset from, ByteOffset to, std::int64_t x);
    void makeShaped(std::size_t from, std::size_t to, std::int64_t x, std::int64_t endX);
    void makeGlyphs(std::size_t from, std::size_t to, std::int64_t x);

    const LayoutMetrics& metrics_;
    std::vector<GlyphRun>& out_;
    std::string_view bytes_;
    ByteOffset base_;
    std::vector<RecordedChar> chars_;  // the text run under way, boxes among it
    std::vector<BoxRef> boxes_;  // the boxes among chars_
    std::int64_t textX_ = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> cuts_;  // word ends: an index into chars_, and x
    bool shaped_ = false;
    bool collapsing_ = false;
    ByteOffset collapsedFrom_;
    ByteOffset collapsedTo_;
    std::int64_t collapsedX_ = 0;
};

// Where a piece of a line ends: inside the line, or at its end, which ends a cluster that
// goes on to it; a CR alone as the break shows as its box after the line's text, which
// the line's width counts (the view scrolls to it), though no caret stands past the text.
enum class PieceEnd : std::uint8_t { InsideLine, LineEnd, LineEndAtLoneCr };

// Walks a piece of a line from a decoded character start, from state, to its end: its decoded
// characters' advances, tab stops, boxes and overlong clusters, and each word of text that needs the shaper at its width
// shaped alone. Measuring passes no recorder; laying out passes one, and gets the same x.
WalkState measureChars(std::string_view bytes, WalkState state, PieceEnd end, const LayoutMetrics& metrics);
WalkState recordChars(std::string_view bytes, WalkState state, PieceEnd end, const LayoutMetrics& metrics,
                      RunRecorder& recorder);

inline void appendCharacter(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(static_cast<char16_t>(c)));
    }
}

} // namespace lorvane::textview
