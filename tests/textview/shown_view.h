/*
 * Puts a text view on screen with its viewport sized in whole lines, so that tests can reckon in
 * rows and pages. Shown owns both source and view, waits for the window to be exposed and only
 * then sizes it; its methods turn a line and byte into a viewport point and send mouse moves. Key
 * presses go through a short notation that works on any widget.
 */
#pragma once
// A text view shown over a fake source, and keys pressed on it.

#include "fake_line_source.h"
#include "line_layout.h"
#include "text_view.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lorvane::testing {

inline constexpr int kPageLines = 10;

inline std::vector<std::string> toLines(const QByteArrayList& lines)
{
    std::vector<std::string> out;
    // Built with the size, so a zero byte inside a line does not cut it short.
    for (const QByteArray& line : lines)
        out.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
    return out;
}

inline std::string numbered(std::int64_t line)
{
    return "line " + std::to_string(line) + " of the log";
}

// A shown view whose viewport holds exactly kPageLines whole lines.
struct Shown {
    explicit Shown(std::unique_ptr<FakeLineSource> text)
        : source(std::move(text))
    {
        // Both bars stay on, so the viewport does not change size with the length or width of the
        // text.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(400, 300);
        view.setSource(source.get());
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("view not exposed");
        resizeToLines(kPageLines);
    }
    explicit Shown(const QByteArrayList& lines)
        : Shown(std::make_unique<FakeLineSource>(toLines(lines))) {}

    int lineHeight() const { return textview::LayoutMetrics(view.font()).lineHeight(); }
    void resizeToLines(int lines)
    {
        const int chrome = view.height() - view.viewport()->height();
        view.resize(view.width(), lines * lineHeight() + lineHeight() / 2 + chrome);
        QCoreApplication::processEvents();
        if (view.pageLines() != LineCount(lines))
            qFatal("viewport does not hold %d lines", lines);
    }
    // Just right of the boundary before byte, so that it is the nearest one.
    QPoint pointOf(std::int64_t line, std::int64_t byte) const
    {
        const textview::LayoutMetrics metrics(view.font());
        textview::LineLayout layout(*source, LineNumber(line), metrics);
        const qreal x = layout.xAt(ByteOffset(byte)) - qreal(view.horizontalOffset()) + 1;
        const auto row = static_cast<int>(line - view.topLine().value);
        return QPoint(static_cast<int>(x), row * lineHeight() + lineHeight() / 2);
    }
    void drag(QPoint to)
    {
        // No button causes a move, so the left one is given only as held. No press or release is
        // sent here.
        QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }
    std::int64_t frames() const { return view.stats().frames; }
    std::int64_t decoded() const { return view.stats().decodedBytes; }

    std::unique_ptr<FakeLineSource> source;
    textview::TextView view;
};

// Keys as "Right S+End C+A CS+Home": S is Shift, C is Ctrl.
inline void press(QWidget& widget, const QString& keys)
{
    static const QHash<QString, Qt::Key> names{
        {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down},
        {"Home", Qt::Key_Home}, {"End", Qt::Key_End}, {"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown},
        {"A", Qt::Key_A}, {"C", Qt::Key_C}, {"Ins", Qt::Key_Insert},
    };
    for (const QString& token : keys.split(' ', Qt::SkipEmptyParts)) {
        Qt::KeyboardModifiers modifiers;
        QString name = token;
        // Only what stands before the plus is searched for modifiers, so "C+C" is Ctrl with the C
        // key and a bare "C" has none.
        if (const auto plus = token.indexOf('+'); plus > 0) {
            if (token.left(plus).contains('S'))
                modifiers |= Qt::ShiftModifier;
            if (token.left(plus).contains('C'))
                modifiers |= Qt::ControlModifier;
            name = token.mid(plus + 1);
        }
        if (!names.contains(name))
            qFatal("unknown key %s", qPrintable(name));
        QTest::keyClick(&widget, names.value(name), modifiers);
    }
}

} // namespace lorvane::testing
