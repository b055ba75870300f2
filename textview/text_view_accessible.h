#pragma once

#include "accessible_text_window.h"
#include "text_selection.h"
#include "units.h"

#include <QAccessibleWidget>

#include <cstdint>

namespace lorvane::textview {

class TextView;

// What a screen reader reads of a TextView, and the changes it is told of.
//
// The text it is given is a window of the view's lines (see AccessibleTextWindow): at most
// AccessibleTextWindow::kMaxLines lines, each cut after kLineCharacters characters, and
// offsets count characters from the window's first line. The window holds the lines in
// view and, when both fit, the caret's line. It stays where it is while those stay inside
// its reach, so that lines appended at its end are told as text inserted there; when they
// leave its reach it moves, and the change is told as an update of the text.
//
// The caret, when its line is outside the window, is told where a key would act: at the
// start of the top line in view when nothing is selected (see TextView::keyPressEvent),
// otherwise at the window's edge on its side. A selection is told clamped to the window.
class TextViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextViewAccessible(TextView* view);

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
    // listening screen reader what changed. Every question asked does it first.
    void update();
    // An update after the events being handled, so that what changes together (a reload,
    // the view's reset and its scroll to the end) is told once.
    void updateSoon();

private:
    // What the told text, caret and selection follow.
    struct ViewState {
        std::uint64_t changes = 0;
        LineCount lines;
        ByteCount lastLineLength;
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
    ViewState stateOfView() const;
    // Moves the window where state needs it and reads the lines that changed; whether it
    // did, and what it told before then in *before (when given).
    bool place(const ViewState& state, QString* before);
    void tellTextChange(const QString& before, const QString& after);
    int toldCaret() const;
    std::pair<int, int> toldSelection() const;
    void showSelection(TextSelection selection);

    AccessibleTextWindow window_;
    ViewState held_;
    bool placed_ = false;
    int caret_ = 0;                   // as last told
    std::pair<int, int> selection_;  // as last told; empty: none
    bool updateQueued_ = false;
};

// Makes QAccessible give every TextView a TextViewAccessible.
void installTextViewAccessibility();

} // namespace lorvane::textview
