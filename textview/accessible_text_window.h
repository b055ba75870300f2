#pragma once

#include "line_source.h"
#include "text_selection.h"
#include "units.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lorvane::textview {

// The stretch of a source that a screen reader is told: consecutive whole lines, each cut after
// its first kLineCharacters decoded characters, joined with '\n'. A decoded character shown as
// a box (a control or invisible character) is told as the box's name, set apart by spaces from
// letters and digits beside it; any other decoded character as its character. An offset counts
// characters (code points, as AT-SPI counts them) from the start of the window's first line, so
// that what an offset costs depends on the window alone, never on the size of the text. The
// window keeps the bytes it tells: its offsets and positions map without the source, which may
// have changed since.
class AccessibleTextWindow {
public:
    static constexpr std::int64_t kMaxLines = 256;
    static constexpr int kLineCharacters = 2048;

    // Holds lines [first, last] of source (at most kMaxLines, within the source). Lines
    // held before, below `stale`, are kept as they are; the others are read again.
    void load(const textcore::LineSource& source, LineNumber first, LineNumber last, LineNumber stale);

    // Holds lines from `from` on, as many as fit in `characters` (from's at least), and when
    // the source ends first, lines before it too, as many as fit.
    void loadAhead(const textcore::LineSource& source, LineNumber from, int characters);

    LineNumber firstLine() const { return first_; }
    LineNumber lastLine() const { return first_ + LineCount(static_cast<std::int64_t>(lines_.size()) - 1); }
    bool isEmpty() const { return lines_.empty(); }
    bool holds(LineNumber line) const;
    int characterCount() const;
    // The whole text of the window.
    QString joined() const;

    // The index (from the window's first line) of the line that holds offset, clamped to
    // the window; the offset of a line break belongs to the line it ends.
    int indexAt(int offset) const;
    int lineOffset(int index) const { return lines_[static_cast<std::size_t>(index)].offset; }
    int lineLength(int index) const { return lines_[static_cast<std::size_t>(index)].characters; }
    // The characters [from, to), clamped to the window.
    QString text(int from, int to) const;

    // The word told around offset, [start, end): what a word move steps over (wordEdge),
    // a run of word characters or of other marks with the spaces after it, or the spaces a
    // line starts with; a line break is a word of its own. Empty at the window's end.
    std::pair<int, int> wordAt(int offset) const;

    // Where a position is told: a line before the window at 0, one after it at the end,
    // a place past a line's cut at the cut, a place inside a decoded character at its start.
    int offsetOf(TextPosition position) const;
    // The decoded character start told at offset; an offset inside a mark's name is the mark's.
    TextPosition positionAt(int offset) const;

private:
    struct Line {
        QString text;         // the characters told, before the cut
        int characters = 0;
        int offset = 0;       // of its first character
        std::string bytes;    // the line's bytes before the cut
    };

    Line readLine(const textcore::LineSource& source, LineNumber line) const;

    LineNumber first_{0};
    std::vector<Line> lines_;
};

// Where `count` characters from a string's start end in it, in UTF-16 code units; clamped.
qsizetype utf16Index(const QString& text, int count);
// The characters (code points) in text's first `codeUnits` UTF-16 code units.
int characterCountOf(const QString& text, qsizetype codeUnits);

} // namespace lorvane::textview
