#pragma once
// CONTRACT (to be implemented in textview/): the text area widget.

#include "line_source.h"
#include "units.h"

#include <QAbstractScrollArea>

namespace lorvane::textview {

enum class SourceChange {
    Replaced,  // new content: selection cleared, caret and view back to line 0, column 0
};

// A read-only, unwrapped view of a LineSource that lays out and paints only the
// lines in the viewport. Scroll bars count lines (vertical) and pixels (horizontal).
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // Not owned; nullptr shows an empty text. Call sourceChanged() after every change.
    void setSource(const textcore::LineSource* source);
    // The one invalidation point: every cache is dropped here and rebuilt lazily.
    void sourceChanged(SourceChange change);

    // Relative scroll: whole average-character columns and whole lines, clamped to
    // what the view allows (at most until the last line stands at the bottom).
    void scrollBy(int columns, LineCount lines);

    LineNumber topLine() const;
    bool hasSelection() const;
    QString selectedText() const;   // what Copy puts on the clipboard
    void selectAll();
    void copy();
    // Copying more selected bytes than this copies nothing (and beeps).
    void setCopyLimit(ByteCount limit);
};

} // namespace lorvane::textview
