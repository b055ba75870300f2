#include "fake_line_source.h"
#include "layout_metrics.h"
#include "text_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

using namespace lorvane;
using testing::FakeLineSource;
using textview::LayoutMetrics;
using textview::TextView;

namespace {

std::unique_ptr<FakeLineSource> someLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i)
        lines.push_back("line " + std::to_string(i) + " of the log");
    lines.push_back(std::string(300, 'w'));  // wider than the view
    return std::make_unique<FakeLineSource>(lines);
}

// A font whose rows are of different heights at the two ratios: rows are whole device
// pixels, so at 1.25 they are a multiple of 4 pixels high.
QFont fontWithRowsApart(qreal one, qreal other)
{
    QFont font = QGuiApplication::font();
    for (int pixels = 10; pixels < 40; ++pixels) {
        font.setPixelSize(pixels);
        if (LayoutMetrics(font, one).lineHeight() != LayoutMetrics(font, other).lineHeight())
            return font;
    }
    return font;
}

} // namespace

class ViewMetricsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        source_ = someLines();
        view_ = std::make_unique<TextView>();
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view_->resize(400, 300);
        view_->setSource(source_.get());
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    void cleanup()
    {
        view_.reset();
        source_.reset();
    }

    void aFontChangeMeasuresRowsAndWidthsAgain();
    void aScreenOfAnotherRatioMeasuresRowsAgain();

private:
    int linesFor(const QFont& font, qreal ratio) const
    {
        return view_->viewport()->height() / LayoutMetrics(font, ratio).lineHeight();
    }

    std::unique_ptr<FakeLineSource> source_;
    std::unique_ptr<TextView> view_;
};

void ViewMetricsTest::aFontChangeMeasuresRowsAndWidthsAgain()
{
    QFont small = view_->font();
    small.setPixelSize(10);
    view_->setFont(small);
    QCoreApplication::processEvents();
    const qreal ratio = view_->devicePixelRatioF();
    QCOMPARE(view_->pageLines().value, linesFor(small, ratio));
    const int narrowRange = view_->horizontalScrollBar()->maximum();

    QFont large = small;
    large.setPixelSize(24);
    view_->setFont(large);
    QCoreApplication::processEvents();
    QVERIFY(linesFor(large, ratio) < linesFor(small, ratio));
    QCOMPARE(view_->pageLines().value, linesFor(large, ratio));
    // The long line is measured in the new font: its reach is wider.
    QTRY_VERIFY(view_->horizontalScrollBar()->maximum() > narrowRange);
    // Scrolled to its end, the view still stops where the line does.
    view_->scrollBy(1000, LineCount(0));
    QCOMPARE(view_->horizontalOffset(), std::int64_t{view_->horizontalScrollBar()->maximum()});
}

// Qt 6.4 tells a widget that its window moved to another screen (ScreenChangeInternal),
// not that the ratio changed: the view finds the new ratio when it paints.
void ViewMetricsTest::aScreenOfAnotherRatioMeasuresRowsAgain()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || screens.at(0)->devicePixelRatio() == screens.at(1)->devicePixelRatio())
        QSKIP("needs two screens of different pixel ratios (the offscreen configuration CTest gives)");
    QScreen* first = screens.at(0);
    QScreen* second = screens.at(1);
    const QFont font = fontWithRowsApart(first->devicePixelRatio(), second->devicePixelRatio());
    view_->setFont(font);
    view_->windowHandle()->setScreen(first);
    QCoreApplication::processEvents();
    view_->viewport()->repaint();
    QCOMPARE(view_->devicePixelRatioF(), first->devicePixelRatio());
    QCOMPARE(view_->pageLines().value, linesFor(font, first->devicePixelRatio()));
    QVERIFY(linesFor(font, first->devicePixelRatio()) != linesFor(font, second->devicePixelRatio()));

    view_->windowHandle()->setScreen(second);
    QTRY_COMPARE(view_->devicePixelRatioF(), second->devicePixelRatio());
    view_->viewport()->update();
    QTRY_COMPARE(view_->pageLines().value, linesFor(font, second->devicePixelRatio()));

    view_->windowHandle()->setScreen(first);
    view_->viewport()->update();
    QTRY_COMPARE(view_->pageLines().value, linesFor(font, first->devicePixelRatio()));
}

QTEST_MAIN(ViewMetricsTest)
#include "tst_view_metrics.moc"
