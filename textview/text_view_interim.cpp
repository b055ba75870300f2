/*
 * Runs what the viewport shows while interim_ is set: an optional text, placed at its end, under a
 * progress bar and its label. showInterim() starts or replaces it, showProgress() brings the
 * figures, paintInterim() draws, and endInterim() returns the view to its own text. The interim
 * has its own scroll state and layouts, so those of the real text stay as they were. Its text is
 * only pointed to and must live until it is replaced or the interim ends.
 */
#include "text_view.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lorvane::textview {
namespace {

constexpr int kProgressBarHeight = 3;
constexpr int kLabelPadding = 4;

QString amount(std::int64_t bytes, std::int64_t scale, bool decimal)
{
    const double value = static_cast<double>(bytes) / static_cast<double>(scale);
    return QString::number(value, 'f', decimal ? 1 : 0);
}

} // namespace

// Both amounts use the unit chosen by the total, and done is held between 0 and the total. 5 MB of
// 20 MB reads "Reading 5.0 of 20.0 MB"; a negative total counts as 0.
QString loadProgressText(ByteCount done, ByteCount total)
{
    const std::int64_t all = std::max<std::int64_t>(0, total.value);
    const std::int64_t part = std::clamp<std::int64_t>(done.value, 0, all);
    std::int64_t scale = std::int64_t{1} << 10;
    QString name = QStringLiteral("KB");
    if (all >= (std::int64_t{1} << 30)) {
        scale = std::int64_t{1} << 30;
        name = QStringLiteral("GB");
    } else if (all >= (std::int64_t{1} << 20)) {
        scale = std::int64_t{1} << 20;
        name = QStringLiteral("MB");
    }
    // One decimal as long as the total is under 100 units, so that small loads show movement; a
    // total of 250 MB is written in whole numbers.
    const bool decimal = all / scale < 100;
    return TextView::tr("Reading %1 of %2 %3").arg(amount(part, scale, decimal), amount(all, scale, decimal), name);
}

void TextView::showInterim(const textcore::LineSource* interim)
{
    if (!interim_) {
        interim_ = std::make_unique<Interim>(&stats_.decodedBytes);
        // What is on screen stays until the interim has something to show.
        interim_->text = interim;
        placeInterim();
        if (interim != nullptr)
            viewport()->update();
        return;
    }
    interim_->text = interim;
    // The cached layouts were made from the former text and would be painted for the new one.
    interim_->layouts = LayoutCache(&stats_.decodedBytes);
    placeInterim();
    viewport()->update();
}

void TextView::placeInterim()
{
    ScrollState& scroll = interim_->scroll;
    scroll.setViewport(viewport()->width(), viewport()->height(), metrics_.lineHeight());
    scroll.setLineCount(interim_->text ? interim_->text->lineCount() : LineCount(1));
    // Comes after the viewport and the line count are set, since the last possible top line
    // depends on both.
    scroll.setTopLine(scroll.maxTopLine());
    scroll.setHorizontalOffset(0);
}

void TextView::endInterim()
{
    if (!interim_)
        return;
    // Read before the reset below, which destroys metricsStale with the interim.
    const bool remake = interim_->metricsStale || devicePixelRatioF() != metricsRatio_;
    interim_.reset();
    if (remake)
        remakeMetrics();
    else
        updateGeometryState();
    repaintAll();
}

void TextView::showProgress(ByteCount done, ByteCount total)
{
    if (!interim_)
        return;
    // Taken before the figures change: the label's width follows its text, and a wider old label
    // must be painted over too. The first time this is empty, and the union is just the new area.
    const QRect before = progressArea();
    interim_->progressShown = true;
    interim_->done = done;
    interim_->total = total;
    viewport()->update(before.united(progressArea()));
}

// Needs interim_ to be set. The label is measured in the window's font, which paintProgress() must
// use as well for the text to fit.
TextView::ProgressGeometry TextView::progressGeometry() const
{
    const QRect area = viewport()->rect();
    ProgressGeometry geometry;
    // QRect::bottom() is the last row inside, hence the + 1: in a viewport 100 high the bar covers
    // rows 97 to 99.
    geometry.bar = QRect(area.left(), area.bottom() - kProgressBarHeight + 1, area.width(), kProgressBarHeight);
    const QFontMetrics metrics(window()->font());
    const QString text = loadProgressText(interim_->done, interim_->total);
    const QSize size(metrics.horizontalAdvance(text) + 2 * kLabelPadding, metrics.height() + 2 * kLabelPadding);
    geometry.label = QRect(QPoint(area.right() - size.width() + 1, geometry.bar.top() - size.height()), size);
    return geometry;
}

QRect TextView::progressArea() const
{
    if (!interim_ || !interim_->progressShown)
        return {};
    const ProgressGeometry geometry = progressGeometry();
    return geometry.bar.united(geometry.label);
}

void TextView::paintInterim(QPaintEvent* event)
{
    // Measured again once the load is over; until then the rows keep the old measure.
    if (devicePixelRatioF() != metricsRatio_)
        interim_->metricsStale = true;
    QPainter painter(viewport());
    if (interim_->text != nullptr) {
        const ScrollState& scroll = interim_->scroll;
        paintRows(painter, event->rect(), *interim_->text, interim_->layouts, scroll, false);
        // There is no caret line to keep here, so the top line is passed in its place.
        interim_->layouts.trim(scroll.topLine(), scroll.topLine() + scroll.pageLines(), scroll.topLine());
    }
    if (interim_->progressShown)
        paintProgress(painter);
}

void TextView::paintProgress(QPainter& painter)
{
    const ProgressGeometry geometry = progressGeometry();
    const QPalette& colors = palette();
    const QColor highlight = colors.color(QPalette::Highlight);
    QColor track = colors.color(QPalette::Base);
    // One quarter highlight to three quarters base: 0.2 over 1.0 gives (0.2 + 3) / 4 = 0.8.
    track = QColor::fromRgbF(static_cast<float>((highlight.redF() + 3 * track.redF()) / 4),
                             static_cast<float>((highlight.greenF() + 3 * track.greenF()) / 4),
                             static_cast<float>((highlight.blueF() + 3 * track.blueF()) / 4));
    painter.fillRect(geometry.bar, track);
    // An unknown or empty total would otherwise divide by zero.
    const ByteCount total = std::max(ByteCount(1), interim_->total);
    const double fraction = std::clamp(interim_->done.toDouble() / total.toDouble(), 0.0, 1.0);
    QRect filled = geometry.bar;
    filled.setWidth(static_cast<int>(std::lround(fraction * geometry.bar.width())));
    painter.fillRect(filled, highlight);

    painter.fillRect(geometry.label, colors.color(QPalette::Window));
    painter.setPen(colors.color(QPalette::Mid));
    // A thin pen draws one pixel beyond the rectangle's right and bottom; shrinking it keeps the
    // frame inside the area showProgress() repaints.
    painter.drawRect(geometry.label.adjusted(0, 0, -1, -1));
    painter.setPen(colors.color(QPalette::WindowText));
    painter.setFont(window()->font());
    painter.drawText(geometry.label, Qt::AlignCenter, loadProgressText(interim_->done, interim_->total));
}

} // namespace lorvane::textview
