#pragma once
// A screen reader's say all, as Orca 43 walks a text: the text's length is taken once as
// it begins; from the caret the sentence (or line) at the offset is read and the walk goes
// on from its end, the caret placed there once it is spoken; an answer that ends where the
// one before did is stepped over a character at a time.

#include <QAccessible>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace lorvane::testing {

// What is read, piece by piece; at most `most` pieces.
inline QStringList sayAll(QAccessibleTextInterface* text, QAccessible::TextBoundaryType by, int most = 1 << 20)
{
    QStringList read;
    const int length = text->characterCount();
    int offset = text->cursorPosition();
    int lastEnd = -1;
    while (offset < length && read.size() < most) {
        int start = 0;
        int end = 0;
        QString piece = text->textAtOffset(offset, by, &start, &end);
        if (piece.isEmpty())
            piece = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        end = std::min(end, text->characterCount());
        if (end == lastEnd) {
            offset = std::max(offset + 1, lastEnd + 1);
            continue;
        }
        // A window's last line is told without its break: when the next piece does not
        // go on from it (a window moved between them), that line ended there.
        if (!read.isEmpty() && start != lastEnd && !read.last().endsWith('\n'))
            read.last().append('\n');
        lastEnd = end;
        offset = end;
        read.append(piece);
        text->setCursorPosition(end);
        QCoreApplication::processEvents();
    }
    return read;
}

} // namespace lorvane::testing
