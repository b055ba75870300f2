/*
 * Checks that a text view repaints no more than a change requires, and that what is then on the
 * screen is still right. The plan test feeds RepaintPlan bare numbers and compares the steps it
 * returns; the others put a real view over a GrowingLines source and compare counters from before
 * and after an append. Those let the view settle first, since a late first paint would be counted
 * against the append. Where rows are painted, the pixels on the screen are compared with a fresh
 * grab, because counters alone would not reveal a stale row.
 */
#include "growing_lines.h"
#include "repaint_plan.h"
#include "shown_view.h"
#include "text_view.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

using namespace lorvane;
using testing::GrowingLines;
using textview::RepaintPlan;
using textview::SourceChange;
using textview::TextView;

namespace {

std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back("line " + std::to_string(i) + " of the log, with some words after it");
    return lines;
}

// What the screen shows of the view's viewport: the pixels already on it, not a fresh paint.
QImage onScreen(TextView& view)
{
    // The viewport's corner in the view's coordinates, since the grab below takes in the frame and
    // the scroll bars as well.
    const QPoint at = view.viewport()->mapTo(&view, QPoint(0, 0));
    const QImage window = view.screen()->grabWindow(view.winId()).toImage();
    // One format for both sides of a comparison: QImage's == finds images of different formats
    // unequal.
    return window.copy(QRect(at, view.viewport()->size())).convertToFormat(QImage::Format_RGB32);
}

// A reload as the program makes it: the memo goes back to the top, the form scrolls to the end.
void followAppend(TextView& view, GrowingLines& lines, const std::string& grownBy, const std::vector<std::string>& added)
{
    lines.grow(grownBy, added);
    view.sourceChanged(SourceChange::Appended);
    view.scrollTo(LineNumber(0), 0);
    view.scrollBy(0, LineCount(lines.lineCount().value - 1));
}

} // namespace

class ViewRepaintTest : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void appendAtTheEndPaintsOnlyWhatCameIntoView_data();
    void appendAtTheEndPaintsOnlyWhatCameIntoView();
    void appendOutOfViewPaintsNothing();
    void scrollBarRepaintsOnlyWhenItLooksDifferent();
};

void ViewRepaintTest::plan_data()
{
    QTest::addColumn<int>("shownTop");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("changedFrom");  // -1: no line changed
    QTest::addColumn<bool>("everything");
    QTest::addColumn<int>("scrolled");
    // Row ranges counted from the top of the view, the end not included: "9-10" is the single row
    // 9.
    QTest::addColumn<QString>("rows");
    // Ten rows in view.
    QTest::newRow("nothing moved or changed") << 5 << 5 << -1 << false << 0 << "";
    QTest::newRow("one line up, the last row new") << 5 << 6 << -1 << false << 1 << "9-10";
    QTest::newRow("three lines up, the grown line too") << 5 << 8 << 14 << false << 3 << "6-10";
    QTest::newRow("a line below the view changed") << 5 << 5 << 40 << false << 0 << "";
    // From row 9 - 5 = 4 down to the end, as linesChanged() gives only the first changed line.
    QTest::newRow("a line in view changed") << 5 << 5 << 9 << false << 0 << "4-10";
    QTest::newRow("one line down") << 5 << 4 << -1 << false << -1 << "0-1";
    // The move is 15 - 5 = 10 rows, the whole page: no row shown can be kept, so the plan asks for
    // everything, with no scroll and no separate rows.
    QTest::newRow("a page or more") << 5 << 15 << -1 << true << 0 << "";
    QTest::newRow("a page or more back") << 15 << 5 << -1 << true << 0 << "";
}

void ViewRepaintTest::plan()
{
    QFETCH(int, shownTop);
    QFETCH(int, top);
    QFETCH(int, changedFrom);
    QFETCH(bool, everything);
    QFETCH(int, scrolled);
    QFETCH(QString, rows);
    RepaintPlan plan;
    // Sets what counts as already on the screen; take() works out the difference from it.
    plan.reset({LineNumber(shownTop), 0});
    if (changedFrom >= 0)
        plan.linesChanged(LineNumber(changedFrom));
    const RepaintPlan::Steps steps = plan.take({LineNumber(top), 0}, 10);
    QCOMPARE(steps.everything, everything);
    QCOMPARE(steps.scrollLines, std::int64_t(scrolled));
    QStringList painted;
    for (const auto& [first, end] : steps.rows)
        painted << QStringLiteral("%1-%2").arg(first).arg(end);
    QCOMPARE(painted.join(' '), rows);
    // Taking the steps settles the plan: asked again with the same top, it has nothing left to do.
    QVERIFY(!plan.pending({LineNumber(top), 0}));
}

void ViewRepaintTest::appendAtTheEndPaintsOnlyWhatCameIntoView_data()
{
    QTest::addColumn<int>("added");
    QTest::newRow("one line") << 1;
    QTest::newRow("three lines") << 3;
    QTest::newRow("more than a page") << 25;
}

void ViewRepaintTest::appendAtTheEndPaintsOnlyWhatCameIntoView()
{
    QFETCH(int, added);
    // Declared before shown, so that it is destroyed after the view that is given its address.
    GrowingLines lines(numberedLines(100));
    testing::Shown shown(std::make_unique<testing::FakeLineSource>(1, testing::numbered, 30));
    TextView& view = shown.view;
    view.setSource(&lines);
    view.scrollBy(0, LineCount(99));
    // Waits until the screen has caught up with a full paint. The counters are read after this, so
    // neither the first paint nor the grab enters the difference.
    QTRY_VERIFY(onScreen(view) == view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    const textview::ViewStats before = view.stats();

    std::vector<std::string> more;
    for (int i = 0; i < added; ++i)
        more.push_back("appended line " + std::to_string(i));
    followAppend(view, lines, " and its end", more);
    // One frame for the whole append, although followAppend() moves the view twice.
    QTRY_COMPARE(view.stats().frames, before.frames + 1);
    // With one line added at most 3 rows may be painted, with three at most 5; with 25 the limit
    // is the smaller of 27 and the rows in view.
    const std::int64_t painted = view.stats().paintedRows - before.paintedRows;
    const std::int64_t rows = testing::kPageLines + 1;  // the last row shows part of a line
    // The rows that came into view, and the one of the grown line when it is still in view.
    QVERIFY2(painted <= std::min<std::int64_t>(rows, added + 2), qPrintable(QString::number(painted)));
    QCOMPARE(view.topLine(), LineNumber(100 + added - testing::kPageLines));
    // What the moved pixels and the painted rows show together is what a full paint shows.
    QCOMPARE(onScreen(view), view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    shown.source.reset();
}

void ViewRepaintTest::appendOutOfViewPaintsNothing()
{
    GrowingLines lines(numberedLines(100));
    testing::Shown shown(std::make_unique<testing::FakeLineSource>(1, testing::numbered, 30));
    TextView& view = shown.view;
    view.setSource(&lines);
    view.scrollBy(0, LineCount(20));
    QTRY_VERIFY(onScreen(view) == view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    const std::int64_t frames = view.stats().frames;
    lines.grow(" and more", {"a new line far below the view"});
    view.sourceChanged(SourceChange::Appended);
    // Give a paint every chance to happen.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(view.stats().frames, frames);
    QCOMPARE(view.topLine(), LineNumber(20));
    // The range follows the new count of 101 lines even though no frame was painted.
    QCOMPARE(view.verticalScrollBar()->maximum(), 101 - testing::kPageLines);
}

namespace {

class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // False passes the event on, so the watched widget still paints itself.
        return false;
    }
};

} // namespace

void ViewRepaintTest::scrollBarRepaintsOnlyWhenItLooksDifferent()
{
    // So many lines that one more moves the slider by far less than a pixel.
    GrowingLines lines(numberedLines(200'000));
    testing::Shown shown(std::make_unique<testing::FakeLineSource>(1, testing::numbered, 30));
    TextView& view = shown.view;
    view.setSource(&lines);
    QScrollBar* bar = view.verticalScrollBar();
    PaintCount barPaints(bar);
    QTRY_VERIFY(barPaints.paints > 0);
    // Lets paints still under way from showing the window arrive before the count is taken.
    QTest::qWait(50);
    const int before = barPaints.paints;
    const std::int64_t frames = view.stats().frames;

    lines.grow("", {"one more line"});
    view.sourceChanged(SourceChange::Appended);
    QTest::qWait(50);
    // The maximum has grown by one, so the bar did take the change and merely had nothing
    // different to paint.
    QCOMPARE(bar->maximum(), 200'001 - testing::kPageLines);
    QCOMPARE(barPaints.paints, before);
    QCOMPARE(view.stats().frames, frames);

    // A move that shows: the slider goes to the end.
    view.scrollBy(0, LineCount(200'000));
    QTRY_VERIFY(barPaints.paints > before);
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(ViewRepaintTest)
#include "tst_view_repaint.moc"
