#include "text_view_accessible.h"

#include "text_view.h"

#include <QAccessible>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

namespace lorvane::textview {
namespace {

// Say all moves the window on once fewer lines than this are ahead of the caret.
constexpr LineCount kReadAhead{AccessibleTextWindow::kMaxLines / 8};

// A plain string with the text interface, for Qt's own sentence and character
// boundaries, which ask nothing of it but its text.
class StringText final : public QAccessibleTextInterface {
public:
    explicit StringText(QString text) : text_(std::move(text)) {}

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override { return text_.mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString text_;
};

} // namespace

QString TextViewAccessible::textNear(Boundary where, int offset, QAccessible::TextBoundaryType type,
                                     int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = -1;
    const int count = window_.characterCount();
    if (offset < 0 || window_.isEmpty())
        return {};
    // Past the end is at the end: say all, which took the length of a window it has
    // since moved past, steps on over it to that length without going back.
    offset = std::min(offset, count);
    const int lines = static_cast<int>(windowLines());
    const int index = window_.indexAt(offset);
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        // A line of a log is its paragraph; it is told with the break that ends it.
        const int line = index + (where == Boundary::Before ? -1 : where == Boundary::After ? 1 : 0);
        if (line < 0 || line >= lines)
            return {};
        *startOffset = window_.lineOffset(line);
        *endOffset = *startOffset + window_.lineLength(line) + (line + 1 < lines ? 1 : 0);
        return window_.text(*startOffset, *endOffset);
    }
    if (type == QAccessible::WordBoundary) {
        // The words a word move steps over, so that a reader told of a move hears the word
        // it crossed.
        std::pair<int, int> word = window_.wordAt(offset);
        if (where == Boundary::Before)
            word = word.first > 0 ? window_.wordAt(word.first - 1) : std::pair<int, int>{0, 0};
        else if (where == Boundary::After)
            word = word.second < count ? window_.wordAt(word.second) : std::pair<int, int>{count, count};
        std::tie(*startOffset, *endOffset) = word;
        return window_.text(word.first, word.second);
    }
    // Sentences and characters are found in the line at the offset and the lines
    // beside it, with Qt's own rules.
    const bool whole = type == QAccessible::NoBoundary;
    const int from = whole ? 0 : window_.lineOffset(std::max(0, index - 1));
    const int lastLine = whole ? lines - 1 : std::min(lines - 1, index + 1);
    const int to = window_.lineOffset(lastLine) + window_.lineLength(lastLine);
    const QString context = window_.text(from, to);
    const StringText plain(context);
    const auto local = static_cast<int>(utf16Index(context, offset - from));
    // Qt's own finder never ends on a boundary at the very end of the string (it loops).
    if (where != Boundary::Before && local >= context.size()) {
        *startOffset = *endOffset = offset;
        return {};
    }
    int start = -1;
    int end = -1;
    QString found;
    switch (where) {
    case Boundary::Before: found = plain.textBeforeOffset(local, type, &start, &end); break;
    case Boundary::At: found = plain.textAtOffset(local, type, &start, &end); break;
    case Boundary::After: found = plain.textAfterOffset(local, type, &start, &end); break;
    }
    if (start < 0 || end < 0)
        return found;
    *startOffset = from + characterCountOf(context, start);
    *endOffset = from + characterCountOf(context, end);
    return found;
}

int TextViewAccessible::readOn(int offset, QAccessible::TextBoundaryType type)
{
    // Say all reads on from the caret it placed, asking for the text at it, up to the
    // text's length as it was when it began. Near the window's end the window moves
    // ahead, the caret's line first and holding no more characters than before, so
    // that all of it lies within that length; the answer's offsets are the moved
    // window's, and the reader goes on from them.
    if (!caretFromReader_ || offset != caret_ || !current())
        return offset;
    const TextPosition caret = held_.selection.caret;
    const int budget = window_.characterCount();
    // At the end of the window's last line, whose break is not told, reading on is
    // reading the next line.
    const bool atEnd = offset == budget;
    if (window_.lastLine() >= LineNumber::after(held_.lines) - LineCount(1) || (caret.line <= window_.firstLine() && !atEnd)
        || window_.lastLine() - caret.line >= kReadAhead || offset < budget / 2)
        return offset;
    const AccessibleTextWindow before = window_;
    const TextPosition next{caret.line + LineCount(1), ByteOffset(0)};
    // An answer that ends where the one before did is stepped over, as a toolkit's
    // repeat: then the line before goes first, past the budget if the line read next
    // would not fit (the reader may stop in that window short of its end, rather than
    // at this one's).
    const std::pair<LineNumber, int> tries[] = {
        {caret.line, budget}, {caret.line - LineCount(1), budget}, {caret.line - LineCount(1), 2 * budget}};
    for (const auto& [first, characters] : tries) {
        window_.loadAhead(view().shownText(), first, characters);
        if (atEnd && !window_.holds(next.line))
            continue;
        const int at = window_.offsetOf(atEnd ? next : caret);
        int start = 0;
        int end = 0;
        textNear(Boundary::At, at, type, &start, &end);
        if (end == offset)
            continue;
        caret_ = window_.offsetOf(caret);
        // Only the offsets changed: told as the caret's new one, which a reader in say
        // all keeps without reading anything.
        if (someoneListens()) {
            QAccessibleTextCursorEvent event(&view(), caret_);
            QAccessible::updateAccessibility(&event);
        }
        return at;
    }
    window_ = before;
    return offset;
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    return textNear(Boundary::Before, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    // Qt's interface asks this of a const interface; the window moved is this one's own.
    if (boundaryType == QAccessible::SentenceBoundary || boundaryType == QAccessible::LineBoundary)
        offset = const_cast<TextViewAccessible*>(this)->readOn(offset, boundaryType);
    return textNear(Boundary::At, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const
{
    return textNear(Boundary::After, offset, boundaryType, startOffset, endOffset);
}

} // namespace lorvane::textview
