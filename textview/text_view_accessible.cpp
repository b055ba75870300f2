#include "text_view_accessible.h"

#include "text_motion.h"
#include "text_view.h"

#include <QAccessible>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lorvane::textview {
namespace {

constexpr std::int64_t kMaxLines = AccessibleTextWindow::kMaxLines;
// A window that moves leaves this many lines beside the ones it must hold, on the side
// they left by, so that it moves again only once most of its reach is used.
constexpr std::int64_t kMargin = kMaxLines / 8;

QAccessibleInterface* textViewAccessible(const QString& className, QObject* object)
{
    auto* view = qobject_cast<TextView*>(object);
    if (view == nullptr || className != QLatin1String(TextView::staticMetaObject.className()))
        return nullptr;
    return new TextViewAccessible(view);
}

} // namespace

void installTextViewAccessibility()
{
    static const bool installed = (QAccessible::installFactory(textViewAccessible), true);
    Q_UNUSED(installed);
}

void TextView::updateAccessible()
{
    // While no screen reader listens nothing is worked out; an interface made later, or
    // asked later, reads the view as it is then.
    if (!QAccessible::isActive())
        return;
    if (auto* accessible = dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(this)))
        accessible->updateSoon();
}

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
    update();
}

TextView& TextViewAccessible::view() const
{
    return *static_cast<TextView*>(widget());
}

bool TextViewAccessible::readable() const
{
    return isValid() && !view().showsInterim();
}

QAccessible::Role TextViewAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text t) const
{
    // The value of a text area would be its whole text.
    return t == QAccessible::Value ? QString() : QAccessibleWidget::text(t);
}

void* TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

TextViewAccessible::ViewState TextViewAccessible::stateOfView() const
{
    const TextView& textView = view();
    const textcore::LineSource& source = textView.source();
    ViewState state;
    state.changes = textView.changes_;
    state.lines = source.lineCount();
    state.lastLineLength = source.lineLength(LineNumber(state.lines.value - 1));
    state.top = textView.topLine();
    state.page = textView.pageLines();
    state.selection = textView.selection();
    return state;
}

void TextViewAccessible::updateSoon()
{
    if (updateQueued_)
        return;
    updateQueued_ = true;
    QMetaObject::invokeMethod(
        &view(),
        [target = &view()] {
            if (auto* self = dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(target))) {
                self->updateQueued_ = false;
                self->update();
            }
        },
        Qt::QueuedConnection);
}

void TextViewAccessible::update()
{
    // While the view shows an interim its text is being changed: what was told stands.
    if (!readable())
        return;
    const ViewState now = stateOfView();
    if (placed_ && now == held_)
        return;
    // The first placing is silent: it is made while Qt builds this interface.
    const bool tell = placed_ && QAccessible::isActive();
    QString before;
    const bool loaded = place(now, tell ? &before : nullptr);
    held_ = now;
    placed_ = true;
    const int caretBefore = caret_;
    const std::pair<int, int> selectionBefore = selection_;
    caret_ = toldCaret();
    selection_ = toldSelection();
    if (!tell)
        return;
    bool textChanged = false;
    if (loaded) {
        const QString after = window_.joined();
        textChanged = before != after;
        if (textChanged)
            tellTextChange(before, after);
    }
    if (selection_ != selectionBefore) {
        QAccessibleTextSelectionEvent event(&view(), selection_.first, selection_.second);
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    }
    // Qt's bridge drops the caret that a text event carries: a reload tells it here.
    if (caret_ != caretBefore || textChanged) {
        QAccessibleTextCursorEvent event(&view(), caret_);
        QAccessible::updateAccessibility(&event);
    }
}

bool TextViewAccessible::place(const ViewState& state, QString* before)
{
    const std::int64_t lines = state.lines.value;
    const std::int64_t top = std::clamp<std::int64_t>(state.top.value, 0, lines - 1);
    std::int64_t wantFirst = top;
    std::int64_t wantLast = std::min({lines - 1, top + std::max<std::int64_t>(0, state.page.value), top + kMaxLines - 1});
    const std::int64_t caret = std::clamp<std::int64_t>(state.selection.caret.line.value, 0, lines - 1);
    if (std::max(wantLast, caret) - std::min(wantFirst, caret) < kMaxLines) {
        wantFirst = std::min(wantFirst, caret);
        wantLast = std::max(wantLast, caret);
    }
    std::int64_t first = window_.firstLine().value;
    if (!placed_ || wantFirst < first || wantLast >= first + kMaxLines) {
        if (placed_ && wantFirst < first)
            first = std::max<std::int64_t>(0, std::min(wantFirst, wantLast + kMargin - kMaxLines + 1));
        else
            first = std::max({std::int64_t{0}, wantFirst - kMargin, wantLast - kMaxLines + 1});
    }
    const std::int64_t last = std::min(lines - 1, first + kMaxLines - 1);
    // The lines from the first one the view saw change on are read again.
    LineNumber stale(lines);
    if (!placed_)
        stale = LineNumber(0);
    else if (state.changes != held_.changes)
        stale = std::min(stale, view().unreadChange_);
    view().unreadChange_ = LineNumber(std::numeric_limits<std::int64_t>::max());
    if (placed_ && first == window_.firstLine().value && last == window_.lastLine().value && stale.value > last)
        return false;
    if (before != nullptr)
        *before = window_.joined();
    window_.load(view().source(), LineNumber(first), LineNumber(last), stale);
    return true;
}

void TextViewAccessible::tellTextChange(const QString& before, const QString& after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = std::mismatch(before.begin(), before.begin() + shorter, after.begin()).first - before.begin();
    if (prefix > 0 && before.at(prefix - 1).isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before.at(before.size() - suffix - 1) == after.at(after.size() - suffix - 1))
        ++suffix;
    if (suffix > 0 && before.at(before.size() - suffix).isLowSurrogate())
        --suffix;
    const QString removed = before.mid(prefix, before.size() - suffix - prefix);
    const QString inserted = after.mid(prefix, after.size() - suffix - prefix);
    const int position = characterCountOf(before, prefix);
    if (removed.isEmpty()) {
        QAccessibleTextInsertEvent event(&view(), position, inserted);
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    } else if (inserted.isEmpty()) {
        QAccessibleTextRemoveEvent event(&view(), position, removed);
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(&view(), position, removed, inserted);
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    }
}

int TextViewAccessible::toldCaret() const
{
    const textcore::LineSource& source = view().source();
    const TextSelection& selection = held_.selection;
    if (window_.holds(selection.caret.line))
        return window_.offsetOf(source, selection.caret);
    if (selection.isEmpty()) {
        const LineNumber top(std::clamp<std::int64_t>(held_.top.value, 0, held_.lines.value - 1));
        return window_.offsetOf(source, TextPosition{top, ByteOffset(0)});
    }
    return selection.caret.line < window_.firstLine() ? 0 : window_.characterCount();
}

std::pair<int, int> TextViewAccessible::toldSelection() const
{
    const TextSelection& selection = held_.selection;
    if (selection.isEmpty())
        return {0, 0};
    const textcore::LineSource& source = view().source();
    return {window_.offsetOf(source, selection.start()), window_.offsetOf(source, selection.end())};
}

LineNumber TextViewAccessible::windowFirstLine() const
{
    const_cast<TextViewAccessible*>(this)->update();
    return window_.firstLine();
}

std::int64_t TextViewAccessible::windowLines() const
{
    const_cast<TextViewAccessible*>(this)->update();
    return window_.isEmpty() ? 0 : (window_.lastLine() - window_.firstLine()).value + 1;
}

int TextViewAccessible::characterCount() const
{
    const_cast<TextViewAccessible*>(this)->update();
    return window_.characterCount();
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const_cast<TextViewAccessible*>(this)->update();
    return window_.text(startOffset, endOffset);
}

int TextViewAccessible::cursorPosition() const
{
    const_cast<TextViewAccessible*>(this)->update();
    return caret_;
}

int TextViewAccessible::selectionCount() const
{
    const_cast<TextViewAccessible*>(this)->update();
    return selection_.first < selection_.second ? 1 : 0;
}

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1)
        std::tie(*startOffset, *endOffset) = selection_;
}

void TextViewAccessible::showSelection(TextSelection selection)
{
    if (!readable())
        return;
    TextView& textView = view();
    textView.selection_ = selection.clampedTo(textView.source());
    textView.desiredX_.reset();
    textView.publishSelection();
    textView.ensureCaretVisible();
    textView.viewChanged();
    update();
}

void TextViewAccessible::setCursorPosition(int position)
{
    update();
    if (readable())
        showSelection(TextSelection::at(window_.positionAt(view().source(), position)));
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    update();
    if (selectionIndex != 0 || !readable())
        return;
    const textcore::LineSource& source = view().source();
    showSelection({window_.positionAt(source, startOffset), window_.positionAt(source, endOffset)});
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    if (selectionCount() == 0)
        setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && selectionCount() == 1)
        showSelection(TextSelection::at(view().selection().caret));
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const_cast<TextViewAccessible*>(this)->update();
    if (!readable())
        return {};
    TextView& textView = view();
    const TextPosition at = window_.positionAt(textView.source(), offset);
    LineLayout& layout = textView.layoutOf(at.line);
    const qreal left = layout.xAt(at.byte);
    const TextPosition next = clusterRight(textView.source(), at);
    const qreal right = next.line == at.line && next.byte > at.byte ? layout.xAt(next.byte)
                                                                    : left + textView.metrics_.averageCharWidth();
    const int lineHeight = textView.metrics_.lineHeight();
    // The window's lines are near the view: the row is small.
    const auto row = static_cast<int>(std::clamp<std::int64_t>((at.line - textView.topLine()).value, -kMaxLines, kMaxLines));
    const QPoint topLeft(static_cast<int>(std::floor(left)) - static_cast<int>(textView.horizontalOffset()), row * lineHeight);
    return {textView.viewport()->mapToGlobal(topLeft), QSize(std::max(1, static_cast<int>(std::ceil(right - left))), lineHeight)};
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    const_cast<TextViewAccessible*>(this)->update();
    if (!readable())
        return -1;
    TextView& textView = view();
    const QPoint local = textView.viewport()->mapFromGlobal(point);
    if (!textView.viewport()->rect().contains(local))
        return -1;
    const TextPosition at = textView.positionAt(local, true);
    return window_.holds(at.line) ? window_.offsetOf(textView.source(), at) : -1;
}

void TextViewAccessible::scrollToSubstring(int startIndex, int)
{
    update();
    if (!readable())
        return;
    TextView& textView = view();
    const TextPosition at = window_.positionAt(textView.source(), startIndex);
    const auto left = static_cast<std::int64_t>(std::floor(textView.layoutOf(at.line).xAt(at.byte)));
    textView.scroll_.ensureVisible(at.line, left, left + 1);
    textView.viewMoved();
    update();
}

QString TextViewAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    // The text has no attributes: one run, the whole window.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace lorvane::textview
