#include "text_view.h"

#include "display_text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace lorvane::textview {
namespace {

using textcore::GlyphKind;

constexpr int kCaretWidth = 1;
constexpr int kAutoScrollIntervalMs = 50;
constexpr int kWheelColumnsPerLine = 2;
constexpr int kWheelNotch = 120;
constexpr std::size_t kRetainedLongLines = 64;
constexpr int kMaxContentWidth = std::numeric_limits<int>::max() / 2;

// Scroll bars hold ints; the line counts reaching them are kept within int by the
// text's own line limit.
int toScrollBar(std::int64_t value)
{
    assert(value >= 0 && value <= std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

int toPixels(qreal x)
{
    return static_cast<int>(std::clamp<qreal>(std::floor(x), std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

QColor mixed(const QColor& a, const QColor& b, qreal weightOfA)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * weightOfA + b.redF() * (1 - weightOfA)),
                            static_cast<float>(a.greenF() * weightOfA + b.greenF() * (1 - weightOfA)),
                            static_cast<float>(a.blueF() * weightOfA + b.blueF() * (1 - weightOfA)));
}

ByteOffset lineEnd(std::string_view bytes)
{
    return ByteOffset(static_cast<std::int64_t>(bytes.size()));
}

ByteOffset previousUnit(std::string_view bytes, ByteOffset at)
{
    assert(at.value > 0);
    return ByteOffset(static_cast<std::int64_t>(textcore::unitStartAtOrBefore(bytes, static_cast<std::size_t>(at.value - 1))));
}

textcore::Unit unitAt(std::string_view bytes, ByteOffset at)
{
    return textcore::decodeUnit(bytes, static_cast<std::size_t>(at.value));
}

struct GlyphColors {
    QColor text;
    QColor selected;
};

struct Span {
    qreal left;  // the viewport, in x from the line start
    qreal right;
    qreal baseline;
};

// Draws the glyphs of run that the viewport may show, each at its own x; bytes in
// [selBegin, selEnd) in the selected colour.
void drawGlyphs(QPainter& painter, const LayoutMetrics& metrics, const GlyphRun& run, Span span,
                const GlyphColors& colors, ByteOffset selBegin, ByteOffset selEnd)
{
    assert(run.glyphX.size() == run.shown.size() + 1);
    // Glyphs may reach a little beyond their advance.
    const qreal slack = 2 * metrics.averageCharWidth();
    const auto glyphsEnd = run.glyphX.end() - 1;
    const auto firstAfter = std::upper_bound(run.glyphX.begin(), glyphsEnd, span.left - slack);
    const auto first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, firstAfter - run.glyphX.begin() - 1));
    const auto last = static_cast<std::size_t>(std::lower_bound(run.glyphX.begin(), glyphsEnd, span.right + slack) - run.glyphX.begin());

    QList<quint32> indexes;
    QList<QPointF> positions;
    int font = -1;
    bool selected = false;
    const auto flush = [&] {
        if (indexes.isEmpty())
            return;
        QGlyphRun glyphs;
        glyphs.setRawFont(metrics.fonts()[static_cast<std::size_t>(font)]);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        painter.setPen(selected ? colors.selected : colors.text);
        painter.drawGlyphRun(QPointF(0, 0), glyphs);
        indexes.clear();
        positions.clear();
    };
    for (std::size_t i = first; i < last; ++i) {
        const DrawnGlyph& glyph = metrics.drawnGlyph(run.shown[i]);
        if (glyph.font < 0)
            continue;
        const ByteOffset byte = run.begin + ByteCount(run.byteOffset[i]);
        const bool inSelection = byte >= selBegin && byte < selEnd;
        if (glyph.font != font || inSelection != selected) {
            flush();
            font = glyph.font;
            selected = inSelection;
        }
        indexes.append(glyph.index);
        positions.append(QPointF(run.glyphX[i] - span.left, span.baseline));
    }
    flush();
}

} // namespace

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , metrics_(font())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    autoScrollTimer_.setInterval(kAutoScrollIntervalMs);
    connect(&autoScrollTimer_, &QTimer::timeout, this, &TextView::autoScroll);
    updateGeometryState();
}

TextView::~TextView() = default;

void TextView::setSource(const textcore::LineSource* source)
{
    source_ = source;
    sourceChanged(SourceChange::Replaced);
}

void TextView::sourceChanged(SourceChange change)
{
    dropCaches();
    assert(source().lineCount().value >= 1);
    switch (change) {
    case SourceChange::Replaced:
        selection_ = {};
        desiredX_.reset();
        break;
    case SourceChange::Appended:
        // A held line end that split a character may now fall inside it.
        selection_ = selection_.clampedTo(source());
        break;
    }
    scroll_.setLineCount(source().lineCount());
    scroll_.setTopLine(LineNumber(0));
    scroll_.setHorizontalOffset(0);
    updateContentWidth();
    syncScrollBars();
    viewport()->update();
}

void TextView::scrollBy(int columns, LineCount lines)
{
    const LineNumber top = scroll_.topLine();
    const int x = scroll_.horizontalOffset();
    scroll_.scrollBy(toPixels(std::round(columns * metrics_.averageCharWidth())), lines);
    if (scroll_.topLine() != top || scroll_.horizontalOffset() != x)
        viewMoved();
}

LineNumber TextView::topLine() const { return scroll_.topLine(); }
int TextView::horizontalOffset() const { return scroll_.horizontalOffset(); }
LineCount TextView::pageLines() const { return scroll_.pageLines(); }
TextSelection TextView::selection() const { return selection_; }
TextPosition TextView::caret() const { return selection_.caret; }
bool TextView::hasSelection() const { return !selection_.isEmpty(); }
void TextView::setCopyLimit(ByteCount limit) { copyLimit_ = limit; }
ByteCount TextView::copyLimit() const { return copyLimit_; }
std::size_t TextView::lineLayoutCacheSize() const { return layouts_.size(); }
ViewStats TextView::stats() const { return stats_; }

bool TextView::selectionFitsCopyLimit() const
{
    return selectedBytes(selection_, source(), copyLimit_) <= copyLimit_;
}

QString TextView::selectedText() const
{
    if (selection_.isEmpty() || !selectionFitsCopyLimit())
        return {};
    return copyText();
}

QString TextView::copyText() const
{
    const textcore::LineSource& text = source();
    const TextPosition from = selection_.start();
    const TextPosition to = selection_.end();
    QString out;
    for (LineNumber line = from.line; line <= to.line; line += LineCount(1)) {
        const std::string_view bytes = text.lineBytes(line);
        const auto begin = static_cast<std::size_t>(line == from.line ? from.byte.value : 0);
        const auto end = line == to.line ? static_cast<std::size_t>(to.byte.value) : bytes.size();
        assert(begin <= end && end <= bytes.size());
        out += textcore::toCopyText(bytes.substr(begin, end - begin));
        if (line != to.line)
            out += QLatin1Char('\n');
    }
    return out;
}

void TextView::selectAll()
{
    const textcore::LineSource& text = source();
    const LineNumber last(text.lineCount().value - 1);
    selection_ = {TextPosition{}, TextPosition{last, lineEnd(text.lineBytes(last))}};
    desiredX_.reset();
    viewport()->update();
}

void TextView::copy()
{
    if (selection_.isEmpty())
        return;
    if (!selectionFitsCopyLimit()) {
        QApplication::beep();
        return;
    }
    QGuiApplication::clipboard()->setText(copyText());
}

QMenu* TextView::createContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copyAction = menu->addAction(tr("Copy"), this, &TextView::copy);
    copyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copyAction->setEnabled(hasSelection());
    menu->addSeparator();
    QAction* selectAllAction = menu->addAction(tr("Select All"), this, &TextView::selectAll);
    selectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    return menu;
}

LineLayout& TextView::layoutOf(LineNumber line)
{
    assert(line.value >= 0 && line.value < source().lineCount().value);
    auto& slot = layouts_[line.value];
    if (!slot)
        slot = std::make_unique<LineLayout>(source().lineBytes(line), metrics_, &stats_.decodedBytes);
    return *slot;
}

void TextView::dropCaches()
{
    layouts_.clear();
    widestSeen_ = 0;
    pendingEstimates_.clear();
    longestMeasured_ = false;
}

// Lines up to a block long are measured whole at once. A longer one is measured as far
// as it has been shown, and the rest estimated at the average width until it is measured
// whole; that estimate, which may be too large, then gives way to the exact width.
void TextView::noteWidthOf(LineNumber line, const LineLayout& layout)
{
    if (const std::optional<qreal> exact = layout.width()) {
        widestSeen_ = std::max(widestSeen_, *exact);
        pendingEstimates_.erase(line.value);
        if (layout.length() == source().longestLine())
            longestMeasured_ = true;
    } else {
        pendingEstimates_[line.value] = layout.estimatedWidth(metrics_.averageCharWidth());
    }
}

// Lines out of view give up their runs; long ones keep their measured block starts,
// which are costly to find again, up to a bound.
void TextView::trimLayouts()
{
    const LineNumber first = scroll_.topLine();
    const LineNumber last = first + scroll_.pageLines();
    std::size_t retained = 0;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const LineNumber line(it->first);
        const bool inView = line >= first && line <= last;
        if (inView || line == selection_.caret.line) {
            ++it;
            continue;
        }
        if (it->second->length().value > static_cast<std::int64_t>(LineLayout::kBlockBytes)
            && retained < kRetainedLongLines) {
            it->second->dropRuns();
            ++retained;
            ++it;
            continue;
        }
        it = layouts_.erase(it);
    }
}

void TextView::updateGeometryState()
{
    scroll_.setViewport(viewport()->width(), viewport()->height(), metrics_.lineHeight());
    updateContentWidth();
    syncScrollBars();
}

bool TextView::updateContentWidth()
{
    // The longest line in bytes at the average width, until it has been measured: the
    // average may be too small (the range then grows as wider lines are painted) or too
    // large, which only its measured width can put right.
    const qreal estimate =
        longestMeasured_ ? 0 : static_cast<qreal>(source().longestLine().value) * metrics_.averageCharWidth();
    qreal widest = std::max(estimate, widestSeen_);
    for (const auto& [line, pending] : pendingEstimates_)
        widest = std::max(widest, pending);
    const qreal margin = 2 * metrics_.averageCharWidth() + kCaretWidth;
    const qreal width = widest + margin;
    const int before = scroll_.contentWidth();
    scroll_.setContentWidth(static_cast<int>(std::min<qreal>(std::ceil(width), kMaxContentWidth)));
    return scroll_.contentWidth() != before;
}

void TextView::syncScrollBars()
{
    syncingScrollBars_ = true;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, toScrollBar(scroll_.maxTopLine().value));
    vertical->setPageStep(toScrollBar(scroll_.pageLines().value));
    vertical->setSingleStep(1);
    vertical->setValue(toScrollBar(scroll_.topLine().value));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, scroll_.maxHorizontalOffset());
    horizontal->setPageStep(std::max(1, scroll_.viewportWidth()));
    horizontal->setSingleStep(std::max(1, static_cast<int>(std::lround(metrics_.averageCharWidth()))));
    horizontal->setValue(scroll_.horizontalOffset());
    syncingScrollBars_ = false;
}

void TextView::viewMoved()
{
    syncScrollBars();
    viewport()->update();
}

void TextView::scrollContentsBy(int, int)
{
    if (syncingScrollBars_)
        return;
    scroll_.setTopLine(LineNumber(verticalScrollBar()->value()));
    scroll_.setHorizontalOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometryState();
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        dropCaches();  // layouts refer to the metrics replaced here
        metrics_ = LayoutMetrics(font());
        desiredX_.reset();
        updateGeometryState();
        viewport()->update();
    }
}

void TextView::paintEvent(QPaintEvent* event)
{
    ++stats_.frames;
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.fillRect(event->rect(), colors.color(QPalette::Base));
    painter.setFont(metrics_.font());

    const QColor textColor = colors.color(QPalette::Text);
    const QColor symbolColor = mixed(textColor, colors.color(QPalette::Base), 0.55);
    const QColor selectedTextColor = colors.color(QPalette::HighlightedText);

    const int lineHeight = metrics_.lineHeight();
    const qreal left = scroll_.horizontalOffset();
    const qreal right = left + viewport()->width();
    const std::int64_t lineCount = source().lineCount().value;
    const int rows = (viewport()->height() + lineHeight - 1) / lineHeight;
    const TextPosition selFrom = selection_.start();
    const TextPosition selTo = selection_.end();

    for (int row = 0; row < rows; ++row) {
        const LineNumber line = scroll_.topLine() + LineCount(row);
        if (line.value >= lineCount)
            break;
        const int y = row * lineHeight;
        if (y >= event->rect().bottom() + 1 || y + lineHeight <= event->rect().top())
            continue;
        LineLayout& layout = layoutOf(line);
        const bool selectedLine = !selection_.isEmpty() && line >= selFrom.line && line <= selTo.line;
        const ByteOffset selBegin = selectedLine && line == selFrom.line ? selFrom.byte : ByteOffset(0);
        const ByteOffset selEnd = selectedLine && line == selTo.line ? selTo.byte : ByteOffset(0) + layout.length();

        const qreal baseline = y + metrics_.ascent();
        for (const GlyphRun* run : layout.runsIn(left, right)) {
            const bool runSelected = selectedLine && selBegin < run->end && selEnd > run->begin;
            if (runSelected) {
                const qreal from = run->xAt(std::clamp(selBegin, run->begin, run->end));
                const qreal to = run->xAt(std::clamp(selEnd, run->begin, run->end));
                painter.fillRect(QRectF(from - left, y, to - from, lineHeight), colors.brush(QPalette::Highlight));
            }
            if (run->kind == GlyphKind::Tab)
                continue;
            const GlyphColors runColors{run->kind == GlyphKind::Symbol ? symbolColor : textColor, selectedTextColor};
            drawGlyphs(painter, metrics_, *run, {left, right, baseline}, runColors,
                       runSelected ? selBegin : ByteOffset(0), runSelected ? selEnd : ByteOffset(0));
        }
        noteWidthOf(line, layout);

        // A selected line break shows as a narrow box after the line's end.
        if (selectedLine && line < selTo.line) {
            if (const auto width = layout.width(); width && *width < right)
                painter.fillRect(QRectF(*width - left, y, metrics_.averageCharWidth() / 2, lineHeight),
                                 colors.brush(QPalette::Highlight));
        }
        if (hasFocus() && line == selection_.caret.line) {
            const qreal x = layout.xAt(selection_.caret.byte) - left;
            painter.fillRect(QRectF(std::floor(x), y, kCaretWidth, lineHeight), textColor);
        }
    }
    trimLayouts();
    const int offset = scroll_.horizontalOffset();
    if (updateContentWidth()) {
        syncScrollBars();
        // The range shrank under the view: paint again where it now stands.
        if (scroll_.horizontalOffset() != offset)
            viewport()->update();
    }
}

TextPosition TextView::positionAt(QPointF point, bool onCharacter)
{
    const textcore::LineSource& text = source();
    const auto row = static_cast<std::int64_t>(std::floor(point.y() / metrics_.lineHeight()));
    const std::int64_t line = std::clamp<std::int64_t>(scroll_.topLine().value + row, 0, text.lineCount().value - 1);
    LineLayout& layout = layoutOf(LineNumber(line));
    const qreal x = point.x() + scroll_.horizontalOffset();
    ByteOffset byte = layout.byteAt(x);
    if (onCharacter && byte.value > 0) {
        // The unit drawn under x, not the boundary nearest to it.
        const std::string_view bytes = text.lineBytes(LineNumber(line));
        if (byte.value >= layout.length().value || layout.xAt(byte) > x)
            byte = previousUnit(bytes, byte);
    }
    return {LineNumber(line), byte};
}

void TextView::ensureCaretVisible()
{
    LineLayout& layout = layoutOf(selection_.caret.line);
    const qreal x = layout.xAt(selection_.caret.byte);
    noteWidthOf(selection_.caret.line, layout);
    updateContentWidth();
    const int caretLeft = toPixels(x);
    scroll_.ensureVisible(selection_.caret.line, caretLeft, caretLeft + kCaretWidth);
}

void TextView::setCaret(TextPosition position, bool extend)
{
    selection_.caret = clampedTo(position, source());
    if (!extend)
        selection_.anchor = selection_.caret;
}

TextPosition TextView::wordEdge(TextPosition from, bool forward) const
{
    const textcore::LineSource& text = source();
    const std::string_view bytes = text.lineBytes(from.line);
    ByteOffset at = from.byte;
    if (forward) {
        if (at == lineEnd(bytes))
            return from.line.value + 1 < text.lineCount().value ? TextPosition{from.line + LineCount(1), {}} : from;
        bool inWord = true;
        while (at < lineEnd(bytes)) {
            const textcore::Unit unit = unitAt(bytes, at);
            const bool word = isWordCharacter(unit.character);
            if (word && !inWord)
                break;
            inWord = inWord && word;
            at += ByteCount(unit.length);
        }
        return {from.line, at};
    }
    if (at.value == 0)
        return from.line.value > 0 ? TextPosition{from.line - LineCount(1), lineEnd(text.lineBytes(from.line - LineCount(1)))} : from;
    bool seenWord = false;
    while (at.value > 0) {
        const ByteOffset before = previousUnit(bytes, at);
        const bool word = isWordCharacter(unitAt(bytes, before).character);
        if (seenWord && !word)
            break;
        seenWord = seenWord || word;
        at = before;
    }
    return {from.line, at};
}

void TextView::selectWordAt(TextPosition position)
{
    const std::string_view bytes = source().lineBytes(position.line);
    if (bytes.empty()) {
        selection_ = TextSelection::at(position);
        return;
    }
    ByteOffset at = position.byte;
    if (at == lineEnd(bytes))
        at = previousUnit(bytes, at);
    const textcore::Unit unit = unitAt(bytes, at);
    ByteOffset begin = at;
    ByteOffset end = at + ByteCount(unit.length);
    if (isWordCharacter(unit.character)) {
        while (begin.value > 0 && isWordCharacter(unitAt(bytes, previousUnit(bytes, begin)).character))
            begin = previousUnit(bytes, begin);
        while (end < lineEnd(bytes)) {
            const textcore::Unit next = unitAt(bytes, end);
            if (!isWordCharacter(next.character))
                break;
            end += ByteCount(next.length);
        }
    }
    selection_ = {TextPosition{position.line, begin}, TextPosition{position.line, end}};
}

TextPosition TextView::moved(TextPosition from, Move move)
{
    const textcore::LineSource& text = source();
    const LineNumber lastLine(text.lineCount().value - 1);
    const std::string_view bytes = text.lineBytes(from.line);
    const auto verticalTo = [&](std::int64_t line) {
        if (!desiredX_)
            desiredX_ = layoutOf(from.line).xAt(from.byte);
        const LineNumber target(std::clamp<std::int64_t>(line, 0, lastLine.value));
        return TextPosition{target, layoutOf(target).byteAt(*desiredX_)};
    };
    switch (move) {
    case Move::None:
        return from;
    case Move::Left:
        if (from.byte.value > 0)
            return {from.line, previousUnit(bytes, from.byte)};
        return from.line.value > 0 ? TextPosition{from.line - LineCount(1), lineEnd(text.lineBytes(from.line - LineCount(1)))} : from;
    case Move::Right:
        if (from.byte < lineEnd(bytes))
            return {from.line, from.byte + ByteCount(unitAt(bytes, from.byte).length)};
        return from.line < lastLine ? TextPosition{from.line + LineCount(1), {}} : from;
    case Move::WordLeft:
        return wordEdge(from, false);
    case Move::WordRight:
        return wordEdge(from, true);
    case Move::Up:
        return from.line.value == 0 ? from : verticalTo(from.line.value - 1);
    case Move::Down:
        return from.line == lastLine ? from : verticalTo(from.line.value + 1);
    case Move::PageUp:
        return verticalTo(from.line.value - scroll_.pageLines().value);
    case Move::PageDown:
        return verticalTo(from.line.value + scroll_.pageLines().value);
    case Move::LineStart:
        return {from.line, {}};
    case Move::LineEnd:
        return {from.line, lineEnd(bytes)};
    case Move::TextStart:
        return {};
    case Move::TextEnd:
        return {lastLine, lineEnd(text.lineBytes(lastLine))};
    }
    return from;
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const int key = event->key();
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
    if (move == Move::None || modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    // After a reload the caret stands at the text start while the view shows the end.
    // A key that moves the caret from where it is should act where the user looks, so
    // a caret out of view with nothing selected first comes to the start of the top
    // line. Ctrl+Home and Ctrl+End go to fixed places and need no such start.
    if (move != Move::TextStart && move != Move::TextEnd && selection_.isEmpty()
        && !scroll_.isLineFullyVisible(selection_.caret.line)) {
        selection_ = TextSelection::at(TextPosition{scroll_.topLine(), {}});
        desiredX_.reset();
    }
    const bool vertical = move == Move::Up || move == Move::Down || move == Move::PageUp || move == Move::PageDown;
    if (!vertical)
        desiredX_.reset();
    TextPosition target = moved(selection_.caret, move);
    if (!shift && !selection_.isEmpty() && (move == Move::Left || move == Move::Right))
        target = move == Move::Left ? selection_.start() : selection_.end();
    if (move == Move::PageUp || move == Move::PageDown) {
        const LineCount page = scroll_.pageLines();
        scroll_.scrollBy(0, move == Move::PageUp ? LineCount(0) - page : page);
    }
    setCaret(target, shift);
    ensureCaretVisible();
    viewMoved();
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TextPosition position = positionAt(event->position());
    setCaret(position, event->modifiers().testFlag(Qt::ShiftModifier));
    desiredX_.reset();
    dragging_ = true;
    dragPoint_ = event->position();
    viewport()->update();
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    dragPoint_ = event->position();
    setCaret(positionAt(dragPoint_), true);
    if (viewport()->rect().contains(dragPoint_.toPoint()))
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start();
    viewport()->update();
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    autoScrollTimer_.stop();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    selectWordAt(positionAt(event->position(), true));
    desiredX_.reset();
    dragging_ = false;
    viewport()->update();
}

void TextView::autoScroll()
{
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
    setCaret(positionAt(dragPoint_), true);
    viewport()->update();
}

void TextView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    const bool horizontal = event->modifiers().testFlag(Qt::ShiftModifier) || std::abs(angle.x()) > std::abs(angle.y());
    const int lineStep = QApplication::wheelScrollLines();
    if (horizontal) {
        wheelRemainderX_ += angle.x() != 0 ? angle.x() : angle.y();
        const int notches = wheelRemainderX_ / kWheelNotch;
        wheelRemainderX_ -= notches * kWheelNotch;
        scrollBy(-notches * lineStep * kWheelColumnsPerLine, LineCount(0));
    } else {
        wheelRemainderY_ += angle.y();
        const int notches = wheelRemainderY_ / kWheelNotch;
        wheelRemainderY_ -= notches * kWheelNotch;
        scrollBy(0, LineCount(-std::int64_t{notches} * lineStep));
    }
    event->accept();
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createContextMenu(nullptr));
    menu->exec(event->globalPos());
}

void TextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace lorvane::textview
