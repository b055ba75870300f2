#include "text_view_accessible.h"

#include <algorithm>

namespace lorvane::textview {
namespace {

// A plain string with the text interface, for Qt's own word, sentence and character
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
    if (offset < 0 || offset > count || window_.isEmpty())
        return {};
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
    // Words, sentences and characters are found in the line at the offset and the lines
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

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int* startOffset, int* endOffset) const
{
    return textNear(Boundary::Before, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    return textNear(Boundary::At, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const
{
    return textNear(Boundary::After, offset, boundaryType, startOffset, endOffset);
}

} // namespace lorvane::textview
