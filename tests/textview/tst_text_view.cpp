/*
 * Drives a TextView through scroll calls, keys, wheel events, resizes and source changes, then
 * reads back its top line, scroll bars, caret, selection and painted pixels. The tests of cost
 * count frames, lines read or bytes decoded around a single repaint, so the counter has to be
 * cleared or read just before it. The view reads from its line source whenever it needs text and
 * is told of changes through sourceChanged(), so a test changes the source first, then notifies,
 * and keeps the source alive as long as the view uses it.
 */
#include "fake_line_source.h"
#include "growing_lines.h"
#include "line_layout.h"
#include "shown_view.h"
#include "text_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <limits>
#include <memory>

using namespace lorvane;
using testing::FakeLineSource;
using testing::GrowingLines;
using testing::kPageLines;
using testing::numbered;
using testing::press;
using testing::Shown;
using textview::SourceChange;
using textview::TextPosition;
using textview::TextView;

// Needed for the modifiers column of wheelScrolls_data(), whose values QTest stores by metatype.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// Lines that grow as a log does; growing the last line moves its bytes elsewhere, as
// a document's storage may.

bool paintsInk(const QImage& image, QRect band, QColor background)
{
    // QRect's bottom() and right() are inclusive: a band at y 40 with height 20 covers rows 40 to
    // 59. The band must lie within the image, because pixelColor() outside it gives an invalid
    // colour, which differs from the background and would count as ink.
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}

} // namespace

// QTest runs a slot once for each row of the slot with the same name and _data at its end. Each
// run builds its own view, so no scroll position or selection carries over between rows.
class TextViewTest : public QObject {
    Q_OBJECT

private slots:
    void scrollByIsClamped_data();
    void scrollByIsClamped();
    void scrollByColumnsStaysWithinTheWidestLine();
    void resizeKeepsTheViewWithinTheText();
    void paintReadsOnlyVisibleLines();
    void longLineFramesReadBoundedBytes();
    void rangeEndsAtALongLineOfNarrowGlyphs();
    void replacedResetsSelectionAndCaret();
    void appendedKeepsTheSelectionAndPaintsTheGrownLine();
    void appendedClampsASelectionInsideACompletedCharacter();
    void wheelScrolls_data();
    void wheelScrolls();
    void rendersTextInkOnlyWhereTextIs();
};

// The expected tops follow from a page of 10 lines: the last top is the line count less 10, or 0
// for shorter texts. So 11 lines scrolled down by 5 stop at 1, and 100 lines stop at 90.
void TextViewTest::scrollByIsClamped_data()
{
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<qint64>("expectedTop");
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    constexpr qint64 hugeNegative = std::numeric_limits<qint64>::min();
    QTest::newRow("empty text, -1") << qint64(1) << qint64(0) << qint64(-1) << qint64(0);
    QTest::newRow("empty text, down") << qint64(1) << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("fewer lines than a page") << qint64(5) << qint64(0) << qint64(3) << qint64(0);
    QTest::newRow("exactly a page") << qint64(10) << qint64(0) << qint64(1) << qint64(0);
    QTest::newRow("one line more than a page") << qint64(11) << qint64(0) << qint64(5) << qint64(1);
    QTest::newRow("many lines, down") << qint64(100) << qint64(0) << qint64(7) << qint64(7);
    QTest::newRow("many lines, -1 at the top") << qint64(100) << qint64(0) << qint64(-1) << qint64(0);
    QTest::newRow("many lines, up") << qint64(100) << qint64(50) << qint64(-20) << qint64(30);
    QTest::newRow("huge count shows the last page") << qint64(100) << qint64(0) << huge << qint64(90);
    // Here the current top plus the count does not fit in 64 bits (90 plus the largest qint64), so
    // the limit has to be applied without forming that sum.
    QTest::newRow("huge count from the last page") << qint64(100) << qint64(90) << huge << qint64(90);
    QTest::newRow("huge negative count") << qint64(100) << qint64(50) << hugeNegative << qint64(0);
    QTest::newRow("ten million lines") << qint64(10'000'000) << qint64(0) << qint64(1'000'000'000'000) << qint64(9'999'990);
}

void TextViewTest::scrollByIsClamped()
{
    QFETCH(qint64, lines);
    QFETCH(qint64, start);
    QFETCH(qint64, delta);
    QFETCH(qint64, expectedTop);
    Shown shown(std::make_unique<FakeLineSource>(lines, numbered, 30));
    // The start must itself be a reachable top line, or the check after it fails before the scroll
    // under test is made.
    shown.view.scrollBy(0, LineCount(start));
    QCOMPARE(shown.view.topLine(), LineNumber(start));
    shown.view.scrollBy(0, LineCount(delta));
    QCOMPARE(shown.view.topLine(), LineNumber(expectedTop));
    QCOMPARE(qint64(shown.view.verticalScrollBar()->value()), expectedTop);
    // The bar's range is the set of possible top lines, not the line count: 100 lines give a
    // maximum of 90, and 5 lines give 0.
    QCOMPARE(qint64(shown.view.verticalScrollBar()->maximum()), std::max<qint64>(0, lines - kPageLines));
    QCOMPARE(shown.view.verticalScrollBar()->pageStep(), kPageLines);
}

void TextViewTest::scrollByColumnsStaysWithinTheWidestLine()
{
    Shown shown(QByteArrayList{"short", QByteArray(300, 'x')});
    TextView& view = shown.view;
    const qreal average = textview::LayoutMetrics(view.font()).averageCharWidth();
    view.scrollBy(-1, LineCount(0));
    QCOMPARE(view.horizontalOffset(), 0);
    view.scrollBy(5, LineCount(0));
    // Columns are average character widths, rounded once after multiplying: at 7.4 pixels, 5
    // columns are 37 pixels, where rounding each column first would give 35.
    QCOMPARE(view.horizontalOffset(), qRound(5 * average));
    view.scrollBy(1'000'000, LineCount(0));
    QVERIFY(view.horizontalOffset() > 0);
    QCOMPARE(view.horizontalOffset(), view.horizontalScrollBar()->maximum());
    QCOMPARE(view.horizontalScrollBar()->value(), view.horizontalOffset());

    Shown empty(QByteArrayList{""});
    empty.view.scrollBy(-1, LineCount(-1));
    empty.view.scrollBy(3, LineCount(0));
    QCOMPARE(empty.view.horizontalOffset(), 0);
    QCOMPARE(empty.view.topLine(), LineNumber(0));
}

void TextViewTest::resizeKeepsTheViewWithinTheText()
{
    Shown shown(std::make_unique<FakeLineSource>(100, numbered, 30));
    shown.view.scrollBy(0, LineCount(1'000));
    QCOMPARE(shown.view.topLine(), LineNumber(90));
    // At the end of the text a resize keeps the last line in view: 100 lines with a page of 20 put
    // the top at 80, and with a page of 5 at 95.
    shown.resizeToLines(20);
    QCOMPARE(shown.view.topLine(), LineNumber(80));
    shown.resizeToLines(5);
    QCOMPARE(shown.view.topLine(), LineNumber(95));  // the last line stays in view
    shown.view.scrollBy(0, LineCount(-50));
    // Away from the end the top line stays: 95 less 50 is 45, and a page of 10 from there still
    // fits within 100 lines.
    shown.resizeToLines(10);
    QCOMPARE(shown.view.topLine(), LineNumber(45));
}

void TextViewTest::paintReadsOnlyVisibleLines()
{
    Shown shown(std::make_unique<FakeLineSource>(10'000'000, numbered, 40));
    TextView& view = shown.view;
    // The second distance is far beyond the text and lands on the last page, so the bounds are
    // checked both in the middle and at the end.
    for (const qint64 scroll : {qint64(5'000'000), std::numeric_limits<qint64>::max()}) {
        view.scrollBy(0, LineCount(scroll));
        // Cleared after the scroll, so that only the lines read by the repaint are judged.
        shown.source->reads.clear();
        const std::int64_t frames = shown.frames();
        view.viewport()->repaint();
        QCOMPARE(shown.frames(), frames + 1);
        const std::int64_t top = view.topLine().value;
        QVERIFY(!shown.source->reads.empty());
        QVERIFY2(shown.source->reads.begin()->first >= top, "read a line above the view");
        // One line past the page is allowed, since a partly visible line may follow the 10 whole
        // ones. The reads are ordered by line number, so checking the first and the last covers
        // the rest.
        QVERIFY2(shown.source->reads.rbegin()->first <= top + kPageLines, "read a line below the view");
        QVERIFY(view.lineLayoutCacheSize() <= std::size_t(kPageLines + 2));
    }
    QCOMPARE(view.topLine(), LineNumber(10'000'000 - kPageLines));
}

// Dots are narrower than the average character in any proportional font, so the first
// estimate of the range is too large; once the line has been measured whole, the far end
// of the range is the end of the line, not blank space after it.
void TextViewTest::rangeEndsAtALongLineOfNarrowGlyphs()
{
    const QByteArray dots(200'000, '.');
    Shown shown(QByteArrayList{"short", dots});
    TextView& view = shown.view;
    const textview::LayoutMetrics metrics(view.font());
    textview::LineLayout layout(*shown.source, LineNumber(1), metrics);
    const qreal width = layout.xAt(ByteOffset(dots.size()));
    // The premise of the test: the dots must really be narrower than the estimate by average
    // width, or the range would never start out too large.
    QVERIFY(width < static_cast<qreal>(dots.size()) * metrics.averageCharWidth());

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.viewport()->repaint();
    // The first jump goes to the estimated end, and painting there measures the line. Events are
    // run before the maximum is read again, so that the second jump uses the corrected range.
    QCoreApplication::processEvents();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.viewport()->repaint();
    QVERIFY(qreal(view.horizontalOffset()) < width);
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() >= width);
    // The end of the line has to be in view with little blank after it: with an average width of 7
    // pixels, at most 36 pixels.
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() <= width + 4 * metrics.averageCharWidth() + 8);
}

void TextViewTest::longLineFramesReadBoundedBytes()
{
    std::string line;
    line.reserve(50 << 20);
    // Each round adds 41 bytes holding 39 characters, because both accented letters take two
    // bytes. The loop stops at the first multiple of 41 that reaches 50 MiB, which is 52,428,832
    // bytes.
    while (line.size() < (50 << 20))
        line += "2024-05-01 12:00:00 \xc3\xa9v\xc3\xa9nement\tvalue=42 ";
    const auto length = static_cast<std::int64_t>(line.size());
    Shown shown(std::make_unique<FakeLineSource>(std::vector<std::string>{"before", line, "after"}));
    TextView& view = shown.view;
    // A frame may decode four segments, whatever the length of the line; measuring from the line's
    // start for each paint would break this at once.
    const std::int64_t frameBound = 4 * std::int64_t(textview::LineLayout::kSegmentBytes);

    std::int64_t before = shown.decoded();
    view.viewport()->repaint();
    QVERIFY2(shown.decoded() - before <= frameBound, "the first frame measured beyond the view");

    // Tabs make the line wider than its length suggests: the range grows as the far
    // frames find out, until the end of the line can be reached.
    const textview::LayoutMetrics metrics(view.font());
    textview::LineLayout layout(*shown.source, LineNumber(1), metrics);
    const qreal width = layout.xAt(ByteOffset(length));
    // A jump goes to the end known so far, and the paint there may extend it. The cap of 40 makes
    // a range that stops growing fail the check below and not hang the test.
    for (int jump = 0; jump < 40 && qreal(view.horizontalOffset()) + view.viewport()->width() < width; ++jump) {
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        view.viewport()->repaint();
    }
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() >= width);
    QVERIFY(qreal(view.horizontalOffset()) < width);
    QVERIFY(shown.decoded() >= length);

    // Once the line has been measured, frames near its end and farther back must stay within the
    // same bound. The counter is read after scrollBy(), so only the paint is charged.
    for (int columns : {0, -40, 25, -100000}) {
        view.scrollBy(columns, LineCount(0));
        before = shown.decoded();
        view.viewport()->repaint();
        QVERIFY2(shown.decoded() - before <= frameBound,
                 qPrintable(QStringLiteral("frame decoded %1 bytes").arg(shown.decoded() - before)));
    }
}

void TextViewTest::replacedResetsSelectionAndCaret()
{
    Shown shown(std::make_unique<FakeLineSource>(500, numbered, 30));
    TextView& view = shown.view;
    view.scrollBy(4, LineCount(200));
    press(view, "Down S+Down S+End");
    QVERIFY(view.hasSelection());
    QVERIFY(view.topLine() > LineNumber(0));

    auto replacement = std::make_unique<FakeLineSource>(50, numbered, 30);
    // Paints still pending from the scroll and the keys are done first, so that the one frame
    // expected below belongs to the replacement alone.
    QCoreApplication::processEvents();
    const std::int64_t frames = shown.frames();
    view.setSource(replacement.get());
    view.sourceChanged(SourceChange::Replaced);
    QTRY_COMPARE(shown.frames(), frames + 1);
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.caret(), TextPosition{});
    // The view keeps its place as far as the new text reaches: going back to the top is
    // for the memo to decide.
    QCOMPARE(view.topLine(), LineNumber(50 - kPageLines));
    QCOMPARE(view.verticalScrollBar()->maximum(), 50 - kPageLines);
    QCOMPARE(view.verticalScrollBar()->value(), 50 - kPageLines);
    // The view now reads from the replacement, which as a later local would be destroyed before
    // the view. Handing it to Shown keeps it alive and frees the old source, which the view has
    // left.
    shown.source = std::move(replacement);
}

void TextViewTest::appendedKeepsTheSelectionAndPaintsTheGrownLine()
{
    GrowingLines lines({"the first line of the log", "the second line of the log", "a partial third line"});
    TextView view;
    view.resize(600, 300);
    view.setSource(&lines);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The caret is drawn only with the focus, so without it the caret cannot pass for ink in the
    // image examined below.
    view.clearFocus();
    press(view, "Down S+Down S+End");
    const textview::TextSelection selection = view.selection();
    QCOMPARE(view.selectedText(), "the second line of the log\na partial third line");
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    const std::int64_t frames = view.stats().frames;

    lines.grow(" grown in place", {"and a fourth line"});
    view.sourceChanged(SourceChange::Appended);
    QTRY_COMPARE(view.stats().frames, frames + 1);
    QVERIFY(view.selection() == selection);
    QCOMPARE(view.selectedText(), "the second line of the log\na partial third line");
    QCOMPARE(view.topLine(), LineNumber(0));
    QCOMPARE(view.horizontalOffset(), 0);

    // The grown line shows its new bytes, right of where it ended before.
    const QImage image = view.viewport()->grab().toImage();
    const textview::LayoutMetrics metrics(view.font());
    // A separate source holds the line before and after growth, so the x positions of offsets 20
    // and 35 come from layouts of their own and not from the view under test.
    const FakeLineSource ends(std::vector<std::string>{"a partial third line", "a partial third line grown in place"});
    textview::LineLayout oldEnd(ends, LineNumber(0), metrics);
    textview::LineLayout newEnd(ends, LineNumber(1), metrics);
    // Starts one average character past the old end, clear of the selection's highlight, which
    // would also count as ink.
    const int from = static_cast<int>(oldEnd.xAt(ByteOffset(20)) + metrics.averageCharWidth());
    const int to = static_cast<int>(newEnd.xAt(ByteOffset(35)));
    const int h = metrics.lineHeight();
    const QColor background = view.palette().color(QPalette::Base);
    QVERIFY(to > from + 20);
    QVERIFY(paintsInk(image, QRect(from, 2 * h, to - from, h), background));
    QVERIFY(paintsInk(image, QRect(0, 3 * h, image.width(), h), background));
}

void TextViewTest::appendedClampsASelectionInsideACompletedCharacter()
{
    // C3 is the first byte of a two-byte character, so for now the line has four bytes and
    // selecting everything ends at offset 4.
    GrowingLines lines({"caf\xc3"});
    TextView view;
    view.setSource(&lines);
    view.selectAll();
    QCOMPARE(view.caret(), (TextPosition{LineNumber(0), ByteOffset(4)}));

    lines.grow("\xa9 au lait", {});
    view.sourceChanged(SourceChange::Appended);
    // With A9 appended, the character fills bytes 3 and 4, and offset 4 falls inside it. The end
    // moves back to 3, the character's start, so "caf" is left selected.
    QCOMPARE(view.caret(), (TextPosition{LineNumber(0), ByteOffset(3)}));
    QCOMPARE(view.selectedText(), "caf");
}

void TextViewTest::wheelScrolls_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("lineNotches");  // wheel notches down
    QTest::addColumn<bool>("scrollsRight");
    QTest::newRow("notch down") << QPoint(0, -120) << Qt::KeyboardModifiers() << 1 << 1 << false;
    QTest::newRow("notch up") << QPoint(0, 120) << Qt::KeyboardModifiers() << 1 << -1 << false;
    // A notch is 120 units of angle, so two events of 60 make one. Half a notch alone scrolls
    // nothing, even where it would amount to a whole line.
    QTest::newRow("half notches add up") << QPoint(0, -60) << Qt::KeyboardModifiers() << 2 << 1 << false;
    QTest::newRow("half notch alone") << QPoint(0, -60) << Qt::KeyboardModifiers() << 1 << 0 << false;
    QTest::newRow("shift turns it sideways") << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1 << 0 << true;
    QTest::newRow("horizontal wheel") << QPoint(-120, 0) << Qt::KeyboardModifiers() << 1 << 0 << true;
}

void TextViewTest::wheelScrolls()
{
    QFETCH(QPoint, angle);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, events);
    QFETCH(int, lineNotches);
    QFETCH(bool, scrollsRight);
    // The 400 extra characters give the view something to scroll sideways to; with short lines the
    // offset would stay 0 in the sideways rows too.
    auto wide = [](std::int64_t line) { return numbered(line) + std::string(400, '='); };
    Shown shown(std::make_unique<FakeLineSource>(200, wide, 420));
    TextView& view = shown.view;
    view.scrollBy(0, LineCount(50));
    const QPoint at(30, 30);
    for (int i = 0; i < events; ++i) {
        // The pixel delta is left null, so the angle alone says how far to scroll.
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
    }
    QCOMPARE(view.topLine(), LineNumber(50 + lineNotches * QApplication::wheelScrollLines()));
    QCOMPARE(view.horizontalOffset() > 0, scrollsRight);
}

void TextViewTest::rendersTextInkOnlyWhereTextIs()
{
    Shown shown(QByteArrayList{"", "hello world", "", "\x01\x02\x03", "\t\t"});
    TextView& view = shown.view;
    view.clearFocus();
    const QImage image = view.viewport()->grab().toImage();
    const QColor background = view.palette().color(QPalette::Base);
    const int h = shown.lineHeight();
    const auto band = [&](int row) { return QRect(0, row * h, image.width() / 2, h); };
    QVERIFY(!paintsInk(image, band(0), background));
    QVERIFY(paintsInk(image, band(1), background));
    QVERIFY(!paintsInk(image, band(2), background));
    QVERIFY(paintsInk(image, band(3), background));  // controls show as symbols
    QVERIFY(!paintsInk(image, band(4), background));  // tabs are blank
    // The text fills rows 0 to 4; the area checked starts at row 6, a row clear of the last line.
    QVERIFY(!paintsInk(image, QRect(0, 6 * h, image.width(), image.height() - 6 * h), background));

    // The caret shows at the text start once the view has the focus.
    view.activateWindow();
    view.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_VERIFY(view.hasFocus());
    const QImage focused = view.viewport()->grab().toImage();
    // The caret stands at x 0 of the empty first line, so ink may appear in the two leftmost
    // pixels and nowhere from x 3 on.
    QVERIFY(paintsInk(focused, QRect(0, 0, 2, h), background));
    QVERIFY(!paintsInk(focused, QRect(3, 0, image.width() - 3, h), background));

    press(view, "Down S+End");
    const QImage selected = view.viewport()->grab().toImage();
    const QColor highlight = view.palette().color(QPalette::Highlight);
    // In the space between the words: no glyph is drawn over the highlight there.
    const QPoint inside = shown.pointOf(1, 5);
    QCOMPARE(selected.pixelColor(inside.x(), 1 * h + 1), highlight);
}

QTEST_MAIN(TextViewTest)
#include "tst_text_view.moc"
