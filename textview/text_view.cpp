#include "text_view.h"

#include "quiet_scroll_bar.h"
#include "text_motion.h"
#include "text_view_accessible.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace lorvane::textview {
namespace {

constexpr int kAutoScrollIntervalMs = 50;
// Widths beyond this are not exact in a qreal; no line of a text we may hold gets near.
constexpr qreal kMaxContentWidth = qreal(std::int64_t{1} << 52);
// The most a scroll bar counts. A wider range is counted at a coarser scale, so that every
// pixel offset stays within reach of the bar, and the keys reach every byte.
constexpr std::int64_t kMaxBarRange = std::numeric_limits<int>::max() / 2;

// Scroll bars hold ints; the line counts reaching them are kept within int by the
// text's own line limit.
int toScrollBar(std::int64_t value)
{
    assert(value >= 0);
    return checkedTo<int>(value);
}

// The scroll area lays itself out again on every range change, which repaints the whole
// view; it needs to only when a bar shown as needed comes or goes.
void setRangeQuietly(QScrollBar* bar, int maximum)
{
    const QSignalBlocker quiet((bar->maximum() > 0) == (maximum > 0) ? bar : nullptr);
    bar->setRange(0, maximum);
}

std::int64_t toPixels(qreal x)
{
    return static_cast<std::int64_t>(std::clamp<qreal>(std::floor(x), -kMaxContentWidth, kMaxContentWidth));
}

} // namespace

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , metrics_(font(), devicePixelRatioF())
    , metricsRatio_(devicePixelRatioF())
    , layouts_(&stats_.decodedBytes)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setVerticalScrollBar(new QuietScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new QuietScrollBar(Qt::Horizontal, this));
    autoScrollTimer_.setInterval(kAutoScrollIntervalMs);
    connect(&autoScrollTimer_, &QTimer::timeout, this, &TextView::autoScroll);
    updateGeometryState();
    installTextViewAccessibility();
}

TextView::~TextView() = default;

void TextView::setSource(const textcore::LineSource* source)
{
    source_ = source;
    sourceChanged(SourceChange::Replaced);
}

void TextView::sourceChanged(SourceChange change)
{
    seenRevision_ = source().revision();
    if (change == SourceChange::Replaced) {
        applyChange(textcore::TextChange{});
        return;
    }
    // The last line held may have grown; the lines before it read as they did.
    const LineNumber grown = std::max(LineNumber(0), LineNumber::after(scroll_.lineCount()) - LineCount(1));
    const textcore::TextChange::Place kept{grown, ByteCount(std::numeric_limits<std::int64_t>::max())};
    applyChange({kept, grown, kept});
}

void TextView::followSource()
{
    const std::uint64_t revision = source().revision();
    if (revision == seenRevision_)
        return;
    // Of several changes, only the last one's places are known.
    const textcore::TextChange change = revision == seenRevision_ + 1 ? source().lastChange() : textcore::TextChange{};
    seenRevision_ = revision;
    applyChange(change);
}

void TextView::applyChange(const textcore::TextChange& change)
{
    assert(source().lineCount() >= LineCount(1));
    ++changes_;
    const LineNumber from = std::min(change.first.line, LineNumber(0) + source().lineCount() - LineCount(1));
    layouts_.invalidateFrom(from, source());
    const TextPosition start = selection_.start();
    const TextPosition end = selection_.end();
    const bool kept = !change.everything() && change.keepsAll(start.line, end.line, end.byte);
    const bool caretAtEnd = selection_.isEmpty() && selection_.caret == textEnd_;
    const LineNumber lastLine = LineNumber(0) + source().lineCount() - LineCount(1);
    textEnd_ = {lastLine, lineEnd(source(), lastLine)};
    scroll_.setLineCount(source().lineCount());
    if (kept) {
        caretLeftByReplacement_ = false;
        // A held line end that split a character may now fall inside it.
        if (const TextSelection clamped = selection_.clampedTo(source()); !(clamped == selection_)) {
            selection_ = clamped;
            dropPrimaryText();
        }
        // A caret at the end stays there as the text grows, as it does in an editor that
        // is appended to.
        if (caretAtEnd)
            selection_ = TextSelection::at(textEnd_);
        updateContentWidth();
        repaint_.linesChanged(from);
        emit shownTextChanged(from);
        viewMoved();
        return;
    }
    ++replacements_;
    // What was selected is gone; a paste of it must not give the new text's bytes.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); !selection_.isEmpty() && clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
    dropPrimaryText();
    const TextPosition at = clampedTo(TextPosition{from, ByteOffset(0) + change.first.kept}, source());
    selection_ = {at, at};
    caretLeftByReplacement_ = change.everything();
    desiredX_.reset();
    updateContentWidth();
    syncScrollBars();
    emit shownTextChanged(from);
    repaintAll();
}

void TextView::scrollTo(LineNumber top, std::int64_t horizontalOffset)
{
    scroll_.setTopLine(top);
    scroll_.setHorizontalOffset(horizontalOffset);
    placeCaretLeftByReplacement();
    viewMoved();
}

void TextView::scrollBy(int columns, LineCount lines)
{
    const LineNumber top = scroll_.topLine();
    const std::int64_t x = scroll_.horizontalOffset();
    scroll_.scrollBy(toPixels(std::round(columns * metrics_.averageCharWidth())), lines);
    if (scroll_.topLine() != top || scroll_.horizontalOffset() != x) {
        placeCaretLeftByReplacement();
        viewMoved();
    }
}

void TextView::placeCaretLeftByReplacement()
{
    if (!caretLeftByReplacement_ || scroll_.isLineFullyVisible(selection_.caret.line))
        return;
    caretLeftByReplacement_ = false;
    const LineCount shownWhole = std::max(LineCount(1), scroll_.pageLines());
    const LineNumber line = std::min(scroll_.topLine() + shownWhole, LineNumber::after(scroll_.lineCount())) - LineCount(1);
    selection_ = TextSelection::at(TextPosition{line, ByteOffset(0)});
    desiredX_.reset();
}

LineNumber TextView::topLine() const { return scroll_.topLine(); }
std::int64_t TextView::horizontalOffset() const { return scroll_.horizontalOffset(); }
LineCount TextView::pageLines() const { return scroll_.pageLines(); }
TextSelection TextView::selection() const { return selection_; }
TextPosition TextView::caret() const { return selection_.caret; }
bool TextView::hasSelection() const { return !selection_.isEmpty(); }
void TextView::setCopyLimit(ByteCount limit) { copyLimit_ = limit; }
ByteCount TextView::copyLimit() const { return copyLimit_; }
std::size_t TextView::lineLayoutCacheSize() const { return layouts_.size(); }

ViewStats TextView::stats() const
{
    ViewStats out = stats_;
    out.copiedTexts = copiedTexts_;
    out.refusedCopies = refusedCopies_;
    return out;
}

LineLayout& TextView::layoutOf(LineNumber line)
{
    return layouts_.layoutOf(source(), line, metrics_);
}

void TextView::noteWidthOf(LineNumber line, const LineLayout& layout)
{
    layouts_.noteWidthOf(line, layout, source(), metrics_.averageCharWidth());
}

void TextView::updateGeometryState()
{
    scroll_.setViewport(viewport()->width(), viewport()->height(), metrics_.lineHeight());
    updateContentWidth();
    syncScrollBars();
}

bool TextView::updateContentWidth()
{
    const qreal margin = 2 * metrics_.averageCharWidth() + kCaretWidth;
    const qreal width = layouts_.widest(source(), metrics_.averageCharWidth()) + margin;
    const std::int64_t before = scroll_.contentWidth();
    scroll_.setContentWidth(static_cast<std::int64_t>(std::min<qreal>(std::ceil(width), kMaxContentWidth)));
    return scroll_.contentWidth() != before;
}

void TextView::syncScrollBars()
{
    syncingScrollBars_ = true;
    QScrollBar* vertical = verticalScrollBar();
    setRangeQuietly(vertical, scroll_.maxTopLine().checked<int>());
    vertical->setPageStep(scroll_.pageLines().checked<int>());
    vertical->setSingleStep(1);
    vertical->setValue(scroll_.topLine().checked<int>());
    QScrollBar* horizontal = horizontalScrollBar();
    const std::int64_t scale = horizontalScale();
    setRangeQuietly(horizontal, toScrollBar((scroll_.maxHorizontalOffset() + scale - 1) / scale));
    horizontal->setPageStep(toScrollBar(std::max<std::int64_t>(1, scroll_.viewportWidth() / scale)));
    horizontal->setSingleStep(
        toScrollBar(std::max<std::int64_t>(1, std::llround(metrics_.averageCharWidth()) / scale)));
    horizontal->setValue(toScrollBar(scroll_.horizontalOffset() / scale));
    syncingScrollBars_ = false;
}

std::int64_t TextView::horizontalScale() const
{
    return std::max<std::int64_t>(1, (scroll_.maxHorizontalOffset() + kMaxBarRange - 1) / kMaxBarRange);
}

void TextView::viewMoved()
{
    syncScrollBars();
    emit shownPlaceChanged();
    if (repaintQueued_)
        return;
    // Moves made together (the reset to the top and the scroll to the end of a reload)
    // are drawn as one.
    repaintQueued_ = true;
    QMetaObject::invokeMethod(this, &TextView::repaintMoved, Qt::QueuedConnection);
}

void TextView::repaintMoved()
{
    repaintQueued_ = false;
    const int lineHeight = metrics_.lineHeight();
    const int rows = (viewport()->height() + lineHeight - 1) / lineHeight;
    const RepaintPlan::Steps steps = repaint_.take(place(), rows);
    if (steps.everything) {
        viewport()->update();
        return;
    }
    if (steps.scrollLines != 0)
        viewport()->scroll(0, static_cast<int>(-steps.scrollLines * lineHeight));
    for (const auto& [first, end] : steps.rows)
        viewport()->update(QRect(0, static_cast<int>(first * lineHeight), viewport()->width(),
                                 static_cast<int>((end - first) * lineHeight)));
}

void TextView::repaintAll()
{
    emit shownPlaceChanged();
    repaint_.reset(place());
    viewport()->update();
}

RepaintPlan::Place TextView::place() const
{
    return {scroll_.topLine(), scroll_.horizontalOffset()};
}

void TextView::viewChanged()
{
    syncScrollBars();
    repaintAll();
}

void TextView::scrollContentsBy(int, int)
{
    // The bars stand for the text, which an interim is not.
    if (syncingScrollBars_ || interim_)
        return;
    scroll_.setTopLine(LineNumber(verticalScrollBar()->value()));
    // The bar counts in steps of horizontalScale() pixels: an offset between two of its
    // steps stays where it is until the bar itself moves.
    const std::int64_t scale = horizontalScale();
    const QScrollBar* horizontal = horizontalScrollBar();
    if (horizontal->value() != scroll_.horizontalOffset() / scale)
        scroll_.setHorizontalOffset(horizontal->value() == horizontal->maximum() ? scroll_.maxHorizontalOffset()
                                                                                 : horizontal->value() * scale);
    viewMoved();
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (interim_) {
        // The text's own place is worked out again when the interim ends.
        placeInterim();
        viewport()->update();
        return;
    }
    updateGeometryState();
    repaintAll();
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    if (interim_)
        interim_->metricsStale = true;
    else
        remakeMetrics();
}

void TextView::remakeMetrics()
{
    layouts_.invalidateFrom(LineNumber(0), source());  // layouts refer to the metrics replaced here
    metricsRatio_ = devicePixelRatioF();
    metrics_ = LayoutMetrics(font(), metricsRatio_);
    desiredX_.reset();
    updateGeometryState();
    repaintAll();
}

TextPosition TextView::positionAt(QPointF point, bool onCharacter)
{
    const textcore::LineSource& text = source();
    const auto row = static_cast<std::int64_t>(std::floor(point.y() / metrics_.lineHeight()));
    const LineNumber line = std::clamp(saturatingAdd(scroll_.topLine(), LineCount(row)), LineNumber(0),
                                       LineNumber::after(text.lineCount()) - LineCount(1));
    LineLayout& layout = layoutOf(line);
    const qreal x = point.x() + static_cast<qreal>(scroll_.horizontalOffset());
    // The cluster drawn under x, or the boundary nearest to it.
    return {line, onCharacter ? layout.clusterAt(x) : layout.byteAt(x)};
}

void TextView::ensureCaretVisible()
{
    LineLayout& layout = layoutOf(selection_.caret.line);
    const qreal x = layout.xAt(selection_.caret.byte);
    noteWidthOf(selection_.caret.line, layout);
    updateContentWidth();
    const std::int64_t caretLeft = toPixels(x);
    scroll_.ensureVisible(selection_.caret.line, caretLeft, caretLeft + kCaretWidth);
}

void TextView::setCaret(TextPosition position, bool extend)
{
    const TextSelection before = selection_;
    caretLeftByReplacement_ = false;
    selection_.caret = clampedTo(position, source());
    if (!extend)
        selection_.anchor = selection_.caret;
    if (!(selection_ == before))
        dropPrimaryText();
}

} // namespace lorvane::textview
