#pragma once

#include "accessible_text_window.h"
#include "text_selection.h"
#include "units.h"

#include <QAccessibleWidget>

#include <cstdint>
#include <limits>
#include <utility>

namespace lorvane::textview {

class TextView;

// What a screen reader reads of a TextView, and the changes it is told of, through the
// view's public reading interface alone.
//
// The text it is given is a window of the view's lines (see AccessibleTextWindow): at most
// AccessibleTextWindow::kMaxLines lines, each cut after kLineCharacters decoded characters, and
// offsets count characters from the window's first line. The window always holds the caret's
// line, so that the caret told is the view's own; it moves only when the caret leaves it (or
// the text under it is replaced), and then also takes the lines in view when they fit beside
// the caret's. A move is told as the caret's new offset, lines appended within its reach as
// text inserted at its end. A selection is told clamped to the window.
//
// Answering a question changes nothing and tells nothing: what is told is brought up to
// date once the view's changes are done (update()), or at once after the reader acts.
// One question is the exception: say all, reading on from a caret it placed, asks for the
// line (or sentence) at it; asked near the window's end, the window moves ahead first
// (readOn()), so that one say all reads across windows to the end of the text.
// While no assistive technology listens nothing is kept up to date: following a log
// would read the window's lines again at every tick for no one. It is placed afresh,
// silently, when one starts listening.
class TextViewAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessible::ActivationObserver {
public:
    explicit TextViewAccessible(TextView* view);
    ~TextViewAccessible() override;

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    // The text area is one node: the viewport and the scroll bars are its own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The first line the window holds, and how many.
    LineNumber windowFirstLine() const;
    std::int64_t windowLines() const;

    // Brings the window, caret and selection up to date with the view, and tells a
    // listening screen reader what changed; nothing when nothing did.
    void update();

    void accessibilityActiveChanged(bool active) override;
    // Whether a screen reader (or other assistive technology) listens.
    static bool someoneListens();

private:
    // What the told text, caret and selection follow.
    struct ViewState {
        std::uint64_t changes = 0;
        LineCount lines;
        LineNumber top;
        LineCount page;
        TextSelection selection;
        bool operator==(const ViewState&) const = default;
    };

    enum class Boundary { Before, At, After };
    QString textNear(Boundary where, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                     int* endOffset) const;
    TextView& view() const;
    // Whether the view's text may be read now (not while it shows an interim).
    bool readable() const;
    // Whether the text told is still the view's, so that places in it are on screen.
    bool current() const;
    ViewState stateOfView() const;
    // An update after the events being handled, so that what changes together (a reload,
    // the view's reset and its scroll to the end) is told once.
    void updateSoon();
    // The lines the window holds for state.
    std::pair<LineNumber, LineNumber> placement(const ViewState& state) const;
    void tellTextChange(const QString& before, const QString& after);
    // The offset a reader's question at offset is answered at: the caret's in a window
    // moved ahead, when say all's walk nears the window's end.
    int readOn(int offset, QAccessible::TextBoundaryType type);
    std::pair<int, int> toldSelection(const TextSelection& selection) const;
    // Shows a selection the reader made, and tells it at once.
    void select(TextSelection selection);

    AccessibleTextWindow window_;
    ViewState held_;
    bool placed_ = false;
    int caret_ = 0;                   // as last told
    bool caretFromReader_ = false;    // placed by the reader, and not moved since
    std::pair<int, int> selection_;  // as last told; empty: none
    // The first line changed since the window was last placed.
    LineNumber stale_{std::numeric_limits<std::int64_t>::max()};
    bool updateQueued_ = false;
    QMetaObject::Connection textChanged_;
    QMetaObject::Connection placeChanged_;
};

// Makes QAccessible give every TextView a TextViewAccessible.
void installTextViewAccessibility();

} // namespace lorvane::textview
