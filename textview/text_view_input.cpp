/*
 * Turns key, mouse, wheel and focus events into changes of the selection and the scroll position,
 * then asks for a repaint. Keys go through moved(), which finds the target of a move, while mouse
 * handlers map a point with positionAt(); both hand the result to setCaret(). dragging_,
 * dragPoint_ and autoScrollTimer_ carry a drag from press to release, and doubleClick_ carries a
 * double-click over to the press after it. While interim_ is set, keys, presses, moves, wheel and
 * context menu do nothing, but a release still ends a drag.
 */
#include "text_view.h"

#include "text_motion.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lorvane::textview {
namespace {

// With a wheel setting of 3 lines, one notch sideways moves 3 * 2 = 6 columns.
constexpr int kWheelColumnsPerLine = 2;
// Qt gives wheel angles in eighths of a degree; a common wheel turns 15 degrees a notch, hence
// 120.
constexpr int kWheelNotch = 120;

} // namespace

// Finds the target without moving the caret. A vertical move fills desiredX_ if it is unset and
// later ones reuse it, so passing through a short line does not lose the column. Callers must
// therefore reset desiredX_ whenever the caret moves in another way.
TextPosition TextView::moved(TextPosition from, Move move)
{
    const textcore::LineSource& text = source();
    const LineNumber lastLine = LineNumber::after(text.lineCount()) - LineCount(1);
    const auto verticalTo = [&](LineNumber line) {
        if (!desiredX_)
            desiredX_ = layoutOf(from.line).xAt(from.byte);
        const LineNumber target = std::clamp(line, LineNumber(0), lastLine);
        return TextPosition{target, layoutOf(target).byteAt(*desiredX_)};
    };
    switch (move) {
    case Move::None:
        return from;
    case Move::Left:
        return clusterLeft(text, from);
    case Move::Right:
        return clusterRight(text, from);
    case Move::WordLeft:
        return wordEdge(text, from, false);
    case Move::WordRight:
        return wordEdge(text, from, true);
    case Move::Up:
        // On the first line the caret stays at its byte, and desiredX_ is not touched.
        return from.line.isFirst() ? from : verticalTo(from.line - LineCount(1));
    case Move::Down:
        return from.line == lastLine ? from : verticalTo(from.line + LineCount(1));
    case Move::PageUp:
        return verticalTo(from.line - scroll_.pageLines());
    case Move::PageDown:
        return verticalTo(from.line + scroll_.pageLines());
    case Move::LineStart:
        return {from.line, {}};
    case Move::LineEnd:
        return {from.line, lineEnd(text, from.line)};
    case Move::TextStart:
        return {};
    case Move::TextEnd:
        return {lastLine, lineEnd(text, lastLine)};
    }
    return from;
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    if (interim_)
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const int key = event->key();
    // Ctrl+Shift+C is not taken here: it finds no move below and is ignored. The Copy key works
    // with any modifiers.
    if ((ctrl && !shift && (key == Qt::Key_C || key == Qt::Key_Insert)) || key == Qt::Key_Copy) {
        copy();
        return;
    }
    if (ctrl && !shift && key == Qt::Key_A) {
        selectAll();
        return;
    }
    Move move = Move::None;
    switch (key) {
    case Qt::Key_Left: move = ctrl ? Move::WordLeft : Move::Left; break;
    case Qt::Key_Right: move = ctrl ? Move::WordRight : Move::Right; break;
    case Qt::Key_Up: move = Move::Up; break;
    case Qt::Key_Down: move = Move::Down; break;
    case Qt::Key_PageUp: move = Move::PageUp; break;
    case Qt::Key_PageDown: move = Move::PageDown; break;
    case Qt::Key_Home: move = ctrl ? Move::TextStart : Move::LineStart; break;
    case Qt::Key_End: move = ctrl ? Move::TextEnd : Move::LineEnd; break;
    default: break;
    }
    // An ignored key event goes on to the parent widget, so Alt and Meta combinations stay free
    // for others, even with an arrow key.
    if (move == Move::None || modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    // The keys act from the caret wherever the view is, and bring it back into view, as in
    // an editor; a reload's caret is already in view (see placeCaretLeftByReplacement).
    const bool vertical = move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    // The next Up or Down then measures its column from where this move leaves the caret.
    if (!vertical)
        desiredX_.reset();
    TextPosition target = moved(selection_.caret, move);
    // A plain Left or Right drops a selection at its edge instead of stepping from the caret: with
    // bytes 3 to 8 selected, Left goes to 3 and Right to 8. Word moves still start from the caret.
    if (!shift && !selection_.isEmpty() && (move == Move::Left || move == Move::Right))
        target = move == Move::Left ? selection_.start() : selection_.end();
    // The view moves by the same page as the caret, so the caret keeps its row unless an end of
    // the text is reached.
    if (move == Move::PageUp || move == Move::PageDown) {
        const LineCount page = scroll_.pageLines();
        scroll_.scrollBy(0, move == Move::PageUp ? LineCount(0) - page : page);
    }
    setCaret(target, shift);
    if (shift)
        publishSelection();
    ensureCaretVisible();
    viewChanged();
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (interim_)
        return;
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // With Shift held, a third press extends the selection as any other would. Both paths clear
    // doubleClick_, so no further press counts as a third until another double-click.
    if (isThirdClick(*event) && !shift) {
        // A third press soon after a double-click, near it: the whole line.
        doubleClick_.reset();
        const TextPosition position = positionAt(event->position());
        setCaret(position, false);
        selection_ = lineAt(source(), position.line);
        desiredX_.reset();
        // Moves with the button still down must not replace the whole line with a dragged range.
        dragging_ = false;
        publishSelection();
        repaintAll();
        return;
    }
    doubleClick_.reset();
    const TextPosition position = positionAt(event->position());
    setCaret(position, shift);
    desiredX_.reset();
    // No publishing yet: mouseReleaseEvent() does it once the range has settled.
    dragging_ = true;
    dragPoint_ = event->position();
    repaintAll();
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (interim_)
        return;
    if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    dragPoint_ = event->position();
    setCaret(positionAt(dragPoint_), true);
    // The timer runs while the pointer is outside. It is started only when idle, since starting an
    // active timer begins its interval anew and steady movement could hold off every tick.
    if (viewport()->rect().contains(dragPoint_.toPoint()))
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start();
    repaintAll();
}

// Has no check for interim_, so a drag begun before the interim does not outlast its button.
void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    autoScrollTimer_.stop();
    publishSelection();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (interim_)
        return;
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selection_ = wordAt(source(), positionAt(event->position(), true));
    // Qt delivers the third click as an ordinary press; isThirdClick() compares it with this time
    // and place.
    doubleClick_ = Click{event->timestamp(), event->position()};
    desiredX_.reset();
    dragging_ = false;
    publishSelection();
    repaintAll();
}

// Both limits are inclusive and the distance is taken per axis: with a distance of 5, a shift of
// (5, -5) still counts and (6, 0) does not.
bool TextView::isThirdClick(const QMouseEvent& press) const
{
    if (!doubleClick_)
        return false;
    const QPointF moved = press.position() - doubleClick_->point;
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    return press.timestamp() - doubleClick_->timestamp <= static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval())
        && std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance;
}

// Carries a drag on while the pointer rests outside the viewport and sends no moves, working from
// the last dragPoint_.
void TextView::autoScroll()
{
    if (interim_)
        return;
    if (!dragging_) {
        autoScrollTimer_.stop();
        return;
    }
    const QRect area = viewport()->rect();
    const int lineHeight = metrics_.lineHeight();
    const qreal y = dragPoint_.y();
    const qreal x = dragPoint_.x();
    // Faster the farther the pointer is from the viewport.
    std::int64_t lines = 0;
    if (y < 0)
        lines = -1 - static_cast<std::int64_t>(-y / lineHeight);
    else if (y >= area.height())
        lines = 1 + static_cast<std::int64_t>((y - area.height()) / lineHeight);
    int columns = 0;
    if (x < 0)
        columns = -1 - static_cast<int>(-x / metrics_.averageCharWidth());
    else if (x >= area.width())
        columns = 1 + static_cast<int>((x - area.width()) / metrics_.averageCharWidth());
    scrollBy(columns, LineCount(lines));
    // Only after the scroll: the same viewport point now lies over other text, and that is what
    // extends the selection.
    setCaret(positionAt(dragPoint_), true);
    repaintAll();
}

void TextView::wheelEvent(QWheelEvent* event)
{
    if (interim_)
        return;
    const QPoint angle = event->angleDelta();
    const bool horizontal = event->modifiers().testFlag(Qt::ShiftModifier) || std::abs(angle.x()) > std::abs(angle.y());
    const int lineStep = QApplication::wheelScrollLines();
    if (horizontal) {
        // With Shift, an upright wheel reports only y, which then serves as the sideways angle.
        wheelRemainderX_ += angle.x() != 0 ? angle.x() : angle.y();
        const int notches = wheelRemainderX_ / kWheelNotch;
        wheelRemainderX_ -= notches * kWheelNotch;
        scrollBy(-notches * lineStep * kWheelColumnsPerLine, LineCount(0));
    } else {
        wheelRemainderY_ += angle.y();
        // Fine wheels send parts of a notch, so the rest is kept: three events of 50 add up to
        // 150, which scrolls one notch and leaves 30. Division truncates toward zero, so the other
        // direction behaves alike.
        const int notches = wheelRemainderY_ / kWheelNotch;
        wheelRemainderY_ -= notches * kWheelNotch;
        scrollBy(0, LineCount(-std::int64_t{notches} * lineStep));
    }
    // Accepted even when less than a notch has gathered, so that no parent scrolls on the same
    // event.
    event->accept();
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    if (interim_)
        return;
    // The menu has no parent to delete it, so it is owned here; exec() returns only once it has
    // closed.
    std::unique_ptr<QMenu> menu(createContextMenu(nullptr));
    menu->exec(event->globalPos());
}

// The caret is painted only with focus, so gaining or losing it needs a repaint.
void TextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    repaintAll();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    repaintAll();
}

} // namespace lorvane::textview
