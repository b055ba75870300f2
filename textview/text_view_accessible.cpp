#include "text_view_accessible.h"

#include "text_motion.h"
#include "text_view.h"

#include <QAccessible>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lorvane::textview {
namespace {

constexpr LineCount kMaxLines{AccessibleTextWindow::kMaxLines};
// A window that moves leaves this many lines beside the ones it must hold, on the side
// they left by, so that it moves again only once most of its reach is used.
constexpr LineCount kMargin = kMaxLines / 8;

QAccessibleInterface* textViewAccessible(const QString& className, QObject* object)
{
    auto* view = qobject_cast<TextView*>(object);
    if (view == nullptr || className != QLatin1String(TextView::staticMetaObject.className()))
        return nullptr;
    return new TextViewAccessible(view);
}

// Whether assistive technology listens, as the platform's bridge last said when one
// started or stopped listening.
struct Listening final : QAccessible::ActivationObserver {
    bool active = QAccessible::isActive();
    void accessibilityActiveChanged(bool nowActive) override { active = nowActive; }
};

Listening& listening()
{
    static Listening state;
    return state;
}

} // namespace

void installTextViewAccessibility()
{
    static const bool installed = (QAccessible::installFactory(textViewAccessible),
                                   QAccessible::installActivationObserver(&listening()), true);
    Q_UNUSED(installed);
}

bool TextViewAccessible::someoneListens()
{
    return listening().active || QAccessible::isActive();
}

TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
    textChanged_ = QObject::connect(view, &TextView::shownTextChanged, view, [this](LineNumber first) {
        stale_ = std::min(stale_, first);
        updateSoon();
    });
    placeChanged_ = QObject::connect(view, &TextView::shownPlaceChanged, view, [this] { updateSoon(); });
    QAccessible::installActivationObserver(this);
    update();
}

TextViewAccessible::~TextViewAccessible()
{
    QAccessible::removeActivationObserver(this);
    QObject::disconnect(textChanged_);
    QObject::disconnect(placeChanged_);
}

TextView& TextViewAccessible::view() const
{
    return *static_cast<TextView*>(widget());
}

bool TextViewAccessible::readable() const
{
    return isValid() && !view().showsInterim();
}

bool TextViewAccessible::current() const
{
    return readable() && placed_ && view().textChanges() == held_.changes;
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
    ViewState state;
    state.changes = textView.textChanges();
    state.lines = textView.shownText().lineCount();
    state.top = textView.topLine();
    state.page = textView.pageLines();
    state.selection = textView.selection();
    return state;
}

void TextViewAccessible::accessibilityActiveChanged(bool active)
{
    if (active)
        update();
}

void TextViewAccessible::updateSoon()
{
    if (updateQueued_ || !someoneListens())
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

std::pair<LineNumber, LineNumber> TextViewAccessible::placement(const ViewState& state) const
{
    const LineNumber lastLine = LineNumber::after(state.lines) - LineCount(1);
    const LineNumber caret = std::clamp(state.selection.caret.line, LineNumber(0), lastLine);
    LineNumber first = window_.firstLine();
    // A window that held the end takes the lines appended within its reach; one that
    // stopped short of it (see readOn()) keeps its extent.
    const bool heldEnd = !placed_ || window_.lastLine() >= LineNumber::after(held_.lines) - LineCount(1);
    const LineNumber reach = heldEnd ? first + kMaxLines - LineCount(1) : window_.lastLine();
    const bool keep = placed_ && first <= lastLine && caret >= first && caret <= reach;
    if (!keep) {
        const LineNumber top = std::clamp(state.top, LineNumber(0), lastLine);
        const LineNumber viewLast = std::min(lastLine, top + std::max(LineCount(0), state.page));
        LineNumber wantFirst = caret;
        LineNumber wantLast = caret;
        if (std::max(viewLast, caret) - std::min(top, caret) < kMaxLines) {
            wantFirst = std::min(top, caret);
            wantLast = std::max(viewLast, caret);
        }
        // Room is left on the side the caret went, so that it moves again only once most
        // of its reach is used: a reader going on (or the end followed) has the window's
        // lines ahead, a move up keeps a few lines below.
        if (placed_ && caret < first)
            first = std::max(LineNumber(0), std::min(wantFirst, wantLast + kMargin - kMaxLines + LineCount(1)));
        else
            first = std::max({LineNumber(0), wantFirst - kMargin, wantLast - kMaxLines + LineCount(1)});
    }
    return {first, std::min(lastLine, keep ? reach : first + kMaxLines - LineCount(1))};
}

void TextViewAccessible::update()
{
    // While the view shows an interim its text is being changed: what was told stands.
    if (!readable())
        return;
    if (!someoneListens()) {
        placed_ = false;
        return;
    }
    const ViewState now = stateOfView();
    const bool changed = now.changes != held_.changes;
    if (placed_ && now == held_)
        return;
    // The first placing is silent: it is made while Qt builds this interface, or when a
    // reader starts listening.
    const bool tell = placed_;
    const auto [first, last] = placement(now);
    const bool moved = !placed_ || first != window_.firstLine();
    const LineNumber stale = !placed_ ? LineNumber(0) : changed ? stale_ : LineNumber(std::numeric_limits<std::int64_t>::max());
    const bool reread = moved || last != window_.lastLine() || stale <= last;
    // A window moved for the caret tells no text; one whose every line changed under the
    // reader (a replacement) tells them.
    const bool textTold = reread && (!moved || (placed_ && stale <= window_.firstLine()));
    QString before;
    if (reread) {
        if (tell && textTold)
            before = window_.joined();
        window_.load(view().shownText(), first, last, stale);
    }
    stale_ = LineNumber(std::numeric_limits<std::int64_t>::max());
    const bool caretMoved = !(now.selection.caret == held_.selection.caret);
    caretFromReader_ = caretFromReader_ && !caretMoved;
    held_ = now;
    placed_ = true;
    const int caretBefore = caret_;
    const std::pair<int, int> selectionBefore = selection_;
    caret_ = window_.offsetOf(now.selection.caret);
    selection_ = toldSelection(now.selection);
    if (!tell)
        return;
    bool caretCarried = false;
    if (textTold) {
        const QString after = window_.joined();
        if (before != after) {
            tellTextChange(before, after);
            // Lines appended at a caret at the end carry it along: the insertion says so,
            // and a caret event besides would have a reader read the line again.
            caretCarried = caretBefore == characterCountOf(before, before.size())
                           && caret_ == window_.characterCount() && after.startsWith(before);
        }
    }
    if (selection_ != selectionBefore || (moved && selection_.first < selection_.second)) {
        QAccessibleTextSelectionEvent event(&view(), selection_.first, selection_.second);
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    }
    // A window that moved shifts every offset: the caret's new one is what tells it.
    if ((caret_ != caretBefore || caretMoved) && !caretCarried) {
        QAccessibleTextCursorEvent event(&view(), caret_);
        QAccessible::updateAccessibility(&event);
    }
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

std::pair<int, int> TextViewAccessible::toldSelection(const TextSelection& selection) const
{
    if (selection.isEmpty())
        return {0, 0};
    return {window_.offsetOf(selection.start()), window_.offsetOf(selection.end())};
}

LineNumber TextViewAccessible::windowFirstLine() const
{
    return window_.firstLine();
}

std::int64_t TextViewAccessible::windowLines() const
{
    return window_.isEmpty() ? 0 : (window_.lastLine() - window_.firstLine()).value + 1;
}

int TextViewAccessible::characterCount() const
{
    return window_.characterCount();
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    return window_.text(startOffset, endOffset);
}

int TextViewAccessible::cursorPosition() const
{
    return caret_;
}

int TextViewAccessible::selectionCount() const
{
    return selection_.first < selection_.second ? 1 : 0;
}

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && selectionCount() == 1)
        std::tie(*startOffset, *endOffset) = selection_;
}

void TextViewAccessible::select(TextSelection selection)
{
    if (!readable())
        return;
    view().setSelection(selection);
    update();
}

void TextViewAccessible::setCursorPosition(int position)
{
    select(TextSelection::at(window_.positionAt(position)));
    caretFromReader_ = current() && selection_.first == selection_.second;
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        select({window_.positionAt(startOffset), window_.positionAt(endOffset)});
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    if (selectionCount() == 0)
        setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && selectionCount() == 1)
        select(TextSelection::at(view().selection().caret));
}

QRect TextViewAccessible::characterRect(int offset) const
{
    if (!current() || offset < 0 || offset > window_.characterCount())
        return {};
    const QRect local = view().characterRect(window_.positionAt(offset));
    return {view().viewport()->mapToGlobal(local.topLeft()), local.size()};
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const
{
    if (!current())
        return -1;
    const std::optional<TextPosition> at = view().characterAt(view().viewport()->mapFromGlobal(point));
    return at && window_.holds(at->line) ? window_.offsetOf(*at) : -1;
}

void TextViewAccessible::scrollToSubstring(int startIndex, int)
{
    // The window stays where it is: the offsets a reader goes on from keep their text.
    if (current())
        view().scrollToShow(window_.positionAt(startIndex));
}

QString TextViewAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    // The text has no attributes: one run, the whole window.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace lorvane::textview
