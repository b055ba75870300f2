#pragma once

#include "layout_cache.h"
#include "line_layout.h"
#include "line_source.h"
#include "repaint_plan.h"
#include "scroll_state.h"
#include "text_selection.h"
#include "units.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

class QMenu;
class QMouseEvent;
class QPainter;

namespace lorvane::textview {

class SelectionMimeData;

enum class SourceChange {
    Replaced,  // new content: selection cleared, caret back to line 0, column 0
    // Lines added after those held, the last held one possibly grown: selection, caret
    // and the view's place kept, and only what changed on screen painted.
    Appended,
};

// Counters for tests and benchmarks; painting never depends on them.
struct ViewStats {
    std::int64_t frames = 0;        // paint events handled
    std::int64_t paintedRows = 0;   // rows those paint events drew
    std::int64_t decodedBytes = 0;  // line bytes decoded for measuring or layout
    std::int64_t copiedTexts = 0;   // texts made for the clipboard or the PRIMARY selection
    std::int64_t refusedCopies = 0; // copies that gave nothing, with a beep: over the limit or out of memory
};

// A read-only, unwrapped view of a LineSource that lays out and paints only the
// lines in the viewport. Scroll bars count lines (vertical) and pixels (horizontal).
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr ByteCount kDefaultCopyLimit{std::int64_t{256} << 20};

    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // Not owned; nullptr shows an empty text. Call followSource() (a source that counts
    // its changes) or sourceChanged() after every change.
    void setSource(const textcore::LineSource* source);
    // What the change touched is dropped (in the layout cache) and rebuilt lazily.
    void sourceChanged(SourceChange change);
    // Takes the source's changes since the last look (LineSource::revision, lastChange):
    // the layouts from the first line changed on are dropped, and the selection and the
    // caret stay where the bytes they are on did not change.
    void followSource();

    // Relative scroll: whole average-character columns and whole lines, clamped to
    // what the view allows (at most until the last line stands at the bottom).
    void scrollBy(int columns, LineCount lines);
    // Puts line top at the top of the viewport and the view horizontalOffset pixels in,
    // clamped as scrollBy is.
    void scrollTo(LineNumber top, std::int64_t horizontalOffset);

    LineNumber topLine() const;
    std::int64_t horizontalOffset() const;   // pixels
    LineCount pageLines() const;    // lines the viewport shows whole
    TextSelection selection() const;
    TextPosition caret() const;
    bool hasSelection() const;
    QString selectedText() const;   // what Copy puts on the clipboard
    void selectAll();
    void copy();
    // Copying a text of more bytes than this in UTF-8 copies nothing (and beeps); so
    // does a copy there is not the memory to make.
    void setCopyLimit(ByteCount limit);
    ByteCount copyLimit() const;

    // What the view shows, read without changing anything (text_view_reading.cpp): its
    // text (empty while an interim is shown), how many changes of it were taken, where a
    // character is drawn (viewport coordinates, a line's end as a character's width) and
    // which character a viewport point is on.
    const textcore::LineSource& shownText() const { return source(); }
    std::uint64_t textChanges() const { return changes_; }
    QRect characterRect(TextPosition position) const;
    std::optional<TextPosition> characterAt(QPoint viewportPoint) const;
    // Selects as the keys would (caret included) and scrolls the caret into view.
    void setSelection(TextSelection selection);
    // Scrolls as little as shows `position`.
    void scrollToShow(TextPosition position);

    // The menu the context menu event shows: "Copy" and "Select All". Owned by parent.
    QMenu* createContextMenu(QWidget* parent);

    std::size_t lineLayoutCacheSize() const;
    ViewStats stats() const;

    // While the source is being changed elsewhere (loaded on another thread), the view
    // paints `interim` instead (nullptr: nothing), its last lines at the bottom as the
    // view at the end of a text shows them, from column 0, and reads nothing of its own
    // source: copying, the selection offered to other programs, the accessible text and
    // the keys and mouse answer as for an empty text and change nothing, and the caret,
    // the selection and the place in the text stay as they were. Not owned; kept until
    // replaced or until endInterim(), which goes back to the source (call sourceChanged()
    // after it when the source changed).
    void showInterim(const textcore::LineSource* interim);
    void endInterim();
    bool showsInterim() const { return interim_ != nullptr; }
    // How far a load is, drawn over the viewport while an interim is shown: a thin bar
    // along the bottom edge and a line of text in the window's font.
    void showProgress(ByteCount done, ByteCount total);
    // Where the progress is drawn, in viewport coordinates; empty when it is not.
    QRect progressArea() const;

signals:
    // The text changed from line `first` on (taken by sourceChanged or followSource).
    void shownTextChanged(lorvane::LineNumber first);
    // The view moved, or its caret, its selection or what it looks like may have changed.
    void shownPlaceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SelectionMimeData;
    static constexpr int kCaretWidth = 1;

    class EmptySource final : public textcore::LineSource {
    public:
        LineCount lineCount() const override { return LineCount(1); }
        ByteCount lineLength(LineNumber) const override { return ByteCount(0); }
        std::size_t readLine(LineNumber, ByteOffset, std::span<char>) const override { return 0; }
        ByteCount longestLine() const override { return ByteCount(0); }
    };

    enum class Move {
        None, Left, Right, WordLeft, WordRight, Up, Down, PageUp, PageDown,
        LineStart, LineEnd, TextStart, TextEnd,
    };

    const textcore::LineSource& source() const { return source_ && !interim_ ? *source_ : emptySource_; }
    // The selected text in UTF-8 as Copy puts it on the clipboard, or nothing (refused)
    // when it is over the copy limit or there is not the memory to make it.
    std::optional<QByteArray> copiedText() const;
    void refuseCopy() const;
    // Offers a selection just made as the PRIMARY selection, where the platform has one.
    void publishSelection();
    // Lets go of the text made for a PRIMARY paste of a selection that is no longer.
    void dropPrimaryText();
    LineLayout& layoutOf(LineNumber line);
    // Laying out fills the cache only; nothing shown changes.
    LineLayout& measuredLayoutOf(LineNumber line) const { return const_cast<TextView*>(this)->layoutOf(line); }
    void placeCaretLeftByReplacement();
    void remakeMetrics();
    // Paints the rows of `text` that `exposed` touches; `shown` is the real text, with
    // its selection and caret, whose widths are noted.
    void paintRows(QPainter& painter, const QRect& exposed, const textcore::LineSource& text, LayoutCache& layouts,
                   const ScrollState& scroll, bool shown);
    void paintInterim(QPaintEvent* event);
    void placeInterim();
    struct ProgressGeometry {
        QRect bar;
        QRect label;
    };
    ProgressGeometry progressGeometry() const;
    void paintProgress(QPainter& painter);
    void updateGeometryState();
    // Whether the content width changed.
    bool updateContentWidth();
    void noteWidthOf(LineNumber line, const LineLayout& layout);
    void syncScrollBars();
    // Pixels one value of the horizontal scroll bar stands for (its scale): 1 unless the widest line is
    // wider than the bar can count.
    std::int64_t horizontalScale() const;
    // The view moved and nothing else changed: the pixels on screen are moved, and only
    // what they do not show is painted, once the moves made together are done.
    void viewMoved();
    void repaintMoved();
    // The view moved and more changed with it (caret, selection): everything is painted.
    void viewChanged();
    void repaintAll();
    RepaintPlan::Place place() const;
    void applyChange(const textcore::TextChange& change);

    TextPosition positionAt(QPointF viewportPoint, bool onCharacter = false);
    void ensureCaretVisible();
    void setCaret(TextPosition position, bool extend);
    TextPosition moved(TextPosition from, Move move);
    bool isThirdClick(const QMouseEvent& press) const;
    void autoScroll();

    EmptySource emptySource_;
    const textcore::LineSource* source_ = nullptr;
    LayoutMetrics metrics_;
    qreal metricsRatio_;  // the device pixel ratio metrics_ is for
    ScrollState scroll_;
    TextSelection selection_;
    std::optional<qreal> desiredX_;  // kept while moving up and down
    ByteCount copyLimit_ = kDefaultCopyLimit;
    LayoutCache layouts_;
    RepaintPlan repaint_;
    bool repaintQueued_ = false;
    bool syncingScrollBars_ = false;
    bool dragging_ = false;
    QPointF dragPoint_;
    struct Click {
        quint64 timestamp = 0;
        QPointF point;
    };
    std::optional<Click> doubleClick_;  // the last double-click, until the next press
    QTimer autoScrollTimer_;
    int wheelRemainderX_ = 0;
    int wheelRemainderY_ = 0;
    ViewStats stats_;
    mutable std::int64_t copiedTexts_ = 0;
    mutable std::int64_t refusedCopies_ = 0;
    QPointer<SelectionMimeData> primary_;  // what was last offered as the PRIMARY selection
    std::uint64_t replacements_ = 0;  // changes that took the selection's text away
    std::uint64_t seenRevision_ = 0;  // of the source, as last followed
    std::uint64_t changes_ = 0;       // of the source, taken so far
    // Where the text ended when the view last took a change: a caret there, with nothing
    // selected, stays at the end as lines are appended.
    TextPosition textEnd_;
    // The caret a replacement put at the text's start, not moved since: a scroll that
    // leaves it out of view brings it to the start of the last line shown whole, where
    // the keys and a screen reader take it from.
    bool caretLeftByReplacement_ = false;

    struct Interim {
        explicit Interim(std::int64_t* decodedBytes) : layouts(decodedBytes) {}
        const textcore::LineSource* text = nullptr;
        ScrollState scroll;
        LayoutCache layouts;
        bool progressShown = false;
        ByteCount done;
        ByteCount total;
        bool metricsStale = false;  // the font or the screen changed: measured again at the end
    };
    std::unique_ptr<Interim> interim_;
};

// "Reading 4.2 of 14.0 GB": both in the total's scale (binary multiples), one decimal below 100.
QString loadProgressText(ByteCount done, ByteCount total);

} // namespace lorvane::textview
