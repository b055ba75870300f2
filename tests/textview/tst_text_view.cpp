#include "fake_line_source.h"
#include "growing_lines.h"
#include "line_layout.h"
#include "shown_view.h"
#include "text_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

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

Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

QString clipboardAfterCopy(TextView& view)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    press(view, "C+C");
    return QGuiApplication::clipboard()->text();
}

// Lines that grow as a log does; growing the last line moves its bytes elsewhere, as
// a document's storage may.

bool paintsInk(const QImage& image, QRect band, QColor background)
{
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}

} // namespace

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
    void keyboardSelectionAndCopiedText_data();
    void keyboardSelectionAndCopiedText();
    void pagingMovesCaretAndViewByAPage();
    void viewFollowsTheCaretSideways();
    void caretOutOfViewAfterReload_data();
    void caretOutOfViewAfterReload();
    void caretOutOfViewWithSelectionMovesFromTheCaret();
    void mouseDragAndShiftClickSelect();
    void doubleClickSelectsAWord_data();
    void doubleClickSelectsAWord();
    void dragBelowTheViewportScrolls();
    void copyLimit_data();
    void copyLimit();
    void copyLimitNeverWalksAHugeSelection();
    void contextMenuOffersCopyAndSelectAll();
    void wheelScrolls_data();
    void wheelScrolls();
    void rendersTextInkOnlyWhereTextIs();
    void overrideDoesNotReorderTheTextAfterIt();
};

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
    shown.view.scrollBy(0, LineCount(start));
    QCOMPARE(shown.view.topLine(), LineNumber(start));
    shown.view.scrollBy(0, LineCount(delta));
    QCOMPARE(shown.view.topLine(), LineNumber(expectedTop));
    QCOMPARE(qint64(shown.view.verticalScrollBar()->value()), expectedTop);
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
    shown.resizeToLines(20);
    QCOMPARE(shown.view.topLine(), LineNumber(80));
    shown.resizeToLines(5);
    QCOMPARE(shown.view.topLine(), LineNumber(95));  // the last line stays in view
    shown.view.scrollBy(0, LineCount(-50));
    shown.resizeToLines(10);
    QCOMPARE(shown.view.topLine(), LineNumber(45));
}

void TextViewTest::paintReadsOnlyVisibleLines()
{
    Shown shown(std::make_unique<FakeLineSource>(10'000'000, numbered, 40));
    TextView& view = shown.view;
    for (const qint64 scroll : {qint64(5'000'000), std::numeric_limits<qint64>::max()}) {
        view.scrollBy(0, LineCount(scroll));
        shown.source->reads.clear();
        const std::int64_t frames = shown.frames();
        view.viewport()->repaint();
        QCOMPARE(shown.frames(), frames + 1);
        const std::int64_t top = view.topLine().value;
        QVERIFY(!shown.source->reads.empty());
        QVERIFY2(shown.source->reads.begin()->first >= top, "read a line above the view");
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
    QVERIFY(width < static_cast<qreal>(dots.size()) * metrics.averageCharWidth());

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.viewport()->repaint();
    QVERIFY(qreal(view.horizontalOffset()) < width);
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() >= width);
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() <= width + 4 * metrics.averageCharWidth() + 8);
}

void TextViewTest::longLineFramesReadBoundedBytes()
{
    std::string line;
    line.reserve(50 << 20);
    while (line.size() < (50 << 20))
        line += "2024-05-01 12:00:00 \xc3\xa9v\xc3\xa9nement\tvalue=42 ";
    const auto length = static_cast<std::int64_t>(line.size());
    Shown shown(std::make_unique<FakeLineSource>(std::vector<std::string>{"before", line, "after"}));
    TextView& view = shown.view;
    const std::int64_t frameBound = 4 * std::int64_t(textview::LineLayout::kBlockBytes);

    std::int64_t before = shown.decoded();
    view.viewport()->repaint();
    QVERIFY2(shown.decoded() - before <= frameBound, "the first frame measured beyond the view");

    // Tabs make the line wider than its length suggests: the range grows as the far
    // frames find out, until the end of the line can be reached.
    const textview::LayoutMetrics metrics(view.font());
    textview::LineLayout layout(*shown.source, LineNumber(1), metrics);
    const qreal width = layout.xAt(ByteOffset(length));
    for (int jump = 0; jump < 40 && qreal(view.horizontalOffset()) + view.viewport()->width() < width; ++jump) {
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        view.viewport()->repaint();
    }
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() >= width);
    QVERIFY(qreal(view.horizontalOffset()) < width);
    QVERIFY(shown.decoded() >= length);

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
    const FakeLineSource ends(std::vector<std::string>{"a partial third line", "a partial third line grown in place"});
    textview::LineLayout oldEnd(ends, LineNumber(0), metrics);
    textview::LineLayout newEnd(ends, LineNumber(1), metrics);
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
    GrowingLines lines({"caf\xc3"});
    TextView view;
    view.setSource(&lines);
    view.selectAll();
    QCOMPARE(view.caret(), (TextPosition{LineNumber(0), ByteOffset(4)}));

    lines.grow("\xa9 au lait", {});
    view.sourceChanged(SourceChange::Appended);
    QCOMPARE(view.caret(), (TextPosition{LineNumber(0), ByteOffset(3)}));
    QCOMPARE(view.selectedText(), "caf");
}

void TextViewTest::keyboardSelectionAndCopiedText_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretByte");
    QTest::addColumn<QString>("copied");
    QTest::newRow("shift right by units") << QByteArrayList{"a\xc3\xa9\tb"} << "S+Right S+Right S+Right" << 0 << 4
                                          << QString::fromUtf8("a\xc3\xa9\t");
    QTest::newRow("shift end") << QByteArrayList{"one\ttwo", "x"} << "S+End" << 0 << 7 << "one\ttwo";
    QTest::newRow("shift down keeps the column") << QByteArrayList{"abcdef", "abcdef"} << "Right Right S+Down" << 1 << 2
                                                 << "cdef\nab";
    QTest::newRow("select all joins lines with LF") << QByteArrayList{"one", "", "three"} << "C+A" << 2 << 5
                                                    << "one\n\nthree";
    QTest::newRow("invalid bytes as Windows-1252") << QByteArrayList{"\x80\x81\xff\x93q\x94"} << "S+End" << 0 << 6
                                                   << QString::fromUtf8("\xe2\x82\xac\xc2\x81\xc3\xbf\xe2\x80\x9cq\xe2\x80\x9d");
    QTest::newRow("symbols copy as the characters") << QByteArrayList{"a\x01\x1b[0m\x7f\xe2\x80\xae!"} << "S+End" << 0 << 11
                                                    << QString::fromUtf8("a\x01\x1b[0m\x7f\xe2\x80\xae!");
    QTest::newRow("shift left over a line break") << QByteArrayList{"ab", "cd"} << "C+End S+Left S+Left S+Left" << 0 << 2
                                                  << "\ncd";
    QTest::newRow("ctrl shift right by words") << QByteArrayList{"foo_bar baz.qux"} << "CS+Right CS+Right" << 0 << 12
                                               << "foo_bar baz.";
    QTest::newRow("ctrl shift home from the end") << QByteArrayList{"ab", "cd"} << "C+End CS+Home" << 0 << 0 << "ab\ncd";
    QTest::newRow("plain move drops the selection") << QByteArrayList{"abcd"} << "S+Right S+Right Left" << 0 << 0 << "untouched";
    QTest::newRow("ctrl insert copies") << QByteArrayList{"abcd"} << "S+Right S+Right C+Ins" << 0 << 2 << "ab";
}

void TextViewTest::keyboardSelectionAndCopiedText()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QString, keys);
    QFETCH(int, caretLine);
    QFETCH(int, caretByte);
    QFETCH(QString, copied);
    Shown shown(lines);
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    press(shown.view, keys);
    QCOMPARE(shown.view.caret(), (TextPosition{LineNumber(caretLine), ByteOffset(caretByte)}));
    if (!keys.endsWith("C+Ins"))
        press(shown.view, "C+C");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(shown.view.selectedText(), copied == "untouched" ? QString() : copied);
}

void TextViewTest::pagingMovesCaretAndViewByAPage()
{
    Shown shown(std::make_unique<FakeLineSource>(100, numbered, 30));
    TextView& view = shown.view;
    press(view, "Down Down Right PgDn");
    QCOMPARE(view.caret(), (TextPosition{LineNumber(12), ByteOffset(1)}));
    QCOMPARE(view.topLine(), LineNumber(10));
    press(view, "S+PgDn");
    QCOMPARE(view.caret().line, LineNumber(22));
    QCOMPARE(view.topLine(), LineNumber(20));
    QCOMPARE(view.selectedText().count('\n'), 10);
    press(view, "PgUp PgUp PgUp");
    QCOMPARE(view.caret().line, LineNumber(0));
    QCOMPARE(view.topLine(), LineNumber(0));
}

void TextViewTest::viewFollowsTheCaretSideways()
{
    Shown shown(QByteArrayList{QByteArray(400, 'x').append('\t').append(QByteArray(100, 'y')), "short"});
    TextView& view = shown.view;
    press(view, "End");
    QVERIFY(view.horizontalOffset() > 0);
    const QPoint caret = shown.pointOf(0, 501);
    QVERIFY(caret.x() > 0 && caret.x() <= view.viewport()->width());
    press(view, "Down");
    QCOMPARE(view.caret(), (TextPosition{LineNumber(1), ByteOffset(5)}));
    QVERIFY(shown.pointOf(1, 5).x() > 0);
    press(view, "Up Home");
    QCOMPARE(view.horizontalOffset(), 0);
}

void TextViewTest::caretOutOfViewAfterReload_data()
{
    // The view shows lines 990..999 after a reload that left the caret at line 0.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretByte");  // -1: the line's end
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("selected");
    QTest::newRow("down") << "Down" << 991 << 0 << 990 << "";
    QTest::newRow("right") << "Right" << 990 << 1 << 990 << "";
    QTest::newRow("end") << "End" << 990 << -1 << 990 << "";
    QTest::newRow("shift down") << "S+Down" << 991 << 0 << 990 << "line 990 of the log\n";
    QTest::newRow("up") << "Up" << 989 << 0 << 989 << "";
    QTest::newRow("page down") << "PgDn" << 999 << 0 << 990 << "";
    QTest::newRow("ctrl end") << "C+End" << 999 << -1 << 990 << "";
    QTest::newRow("ctrl home goes to the text start") << "C+Home" << 0 << 0 << 0 << "";
}

void TextViewTest::caretOutOfViewAfterReload()
{
    QFETCH(QString, keys);
    QFETCH(int, caretLine);
    QFETCH(int, caretByte);
    QFETCH(int, top);
    QFETCH(QString, selected);
    Shown shown(std::make_unique<FakeLineSource>(1000, numbered, 30));
    TextView& view = shown.view;
    view.sourceChanged(SourceChange::Replaced);
    view.scrollBy(0, LineCount(1'000'000));
    QCOMPARE(view.topLine(), LineNumber(990));
    press(view, keys);
    const auto end = static_cast<int>(shown.source->lineLength(LineNumber(caretLine)).value);
    QCOMPARE(view.caret(), (TextPosition{LineNumber(caretLine), ByteOffset(caretByte < 0 ? end : caretByte)}));
    QCOMPARE(view.topLine(), LineNumber(top));
    QCOMPARE(view.selectedText(), selected);
}

void TextViewTest::caretOutOfViewWithSelectionMovesFromTheCaret()
{
    Shown shown(std::make_unique<FakeLineSource>(1000, numbered, 30));
    TextView& view = shown.view;
    press(view, "C+A");
    view.scrollBy(0, LineCount(490));
    press(view, "S+Up");
    QCOMPARE(view.caret().line, LineNumber(998));
    QCOMPARE(view.selection().anchor, TextPosition{});
    QCOMPARE(view.topLine(), LineNumber(989));
}

void TextViewTest::mouseDragAndShiftClickSelect()
{
    Shown shown(QByteArrayList{"hello world", "second line"});
    QWidget* area = shown.view.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, shown.pointOf(0, 2));
    shown.drag(shown.pointOf(1, 3));
    QTest::mouseRelease(area, Qt::LeftButton, {}, shown.pointOf(1, 3));
    QCOMPARE(shown.view.selectedText(), "llo world\nsec");

    QTest::mouseClick(area, Qt::LeftButton, {}, shown.pointOf(0, 1));
    QVERIFY(!shown.view.hasSelection());
    QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, shown.pointOf(1, 4));
    QCOMPARE(shown.view.selectedText(), "ello world\nseco");
    QCOMPARE(shown.view.caret(), (TextPosition{LineNumber(1), ByteOffset(4)}));
}

void TextViewTest::doubleClickSelectsAWord_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("byte");  // the glyph double-clicked
    QTest::addColumn<QString>("word");
    QTest::newRow("letters digits underscore") << QByteArray("alpha beta_2 +-x") << 8 << "beta_2";
    QTest::newRow("punctuation alone") << QByteArray("alpha beta_2 +-x") << 13 << "+";
    QTest::newRow("space alone") << QByteArray("alpha beta_2 +-x") << 5 << " ";
    QTest::newRow("accented letters") << QByteArray("un caf\xc3\xa9s noir") << 4 << QString::fromUtf8("caf\xc3\xa9s");
    QTest::newRow("word at the line end") << QByteArray("key=value") << 8 << "value";
}

void TextViewTest::doubleClickSelectsAWord()
{
    QFETCH(QByteArray, line);
    QFETCH(int, byte);
    QFETCH(QString, word);
    Shown shown(QByteArrayList{line});
    QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {}, shown.pointOf(0, byte) + QPoint(1, 0));
    QCOMPARE(shown.view.selectedText(), word);
}

void TextViewTest::dragBelowTheViewportScrolls()
{
    Shown shown(std::make_unique<FakeLineSource>(300, numbered, 30));
    QWidget* area = shown.view.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, shown.pointOf(0, 0));
    shown.drag(QPoint(20, area->height() + 30));
    QTRY_VERIFY(shown.view.topLine() > LineNumber(20));
    QVERIFY(shown.view.caret().line >= shown.view.topLine() + LineCount(kPageLines));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, area->height() + 30));
    QCOMPARE(shown.view.selection().anchor, TextPosition{});
}

void TextViewTest::copyLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("copied");
    // Selecting all of "aaaa", "bbbb", "cc" covers 12 bytes, the line breaks counted.
    // Over the limit the clipboard is emptied: a paste must not give what was there before.
    QTest::newRow("at the limit") << qint64(12) << "aaaa\nbbbb\ncc";
    QTest::newRow("one byte over") << qint64(11) << "";
    QTest::newRow("far over") << qint64(1) << "";
}

void TextViewTest::copyLimit()
{
    QFETCH(qint64, limit);
    QFETCH(QString, copied);
    Shown shown(QByteArrayList{"aaaa", "bbbb", "cc"});
    shown.view.setCopyLimit(ByteCount(limit));
    press(shown.view, "C+A");
    QCOMPARE(clipboardAfterCopy(shown.view), copied);
    QCOMPARE(shown.view.selectedText().isEmpty(), copied.isEmpty());
}

void TextViewTest::copyLimitNeverWalksAHugeSelection()
{
    Shown shown(std::make_unique<FakeLineSource>(10'000'000, numbered, 40));
    shown.view.setCopyLimit(ByteCount(10'000));
    press(shown.view, "C+A");
    shown.source->reads.clear();
    QCOMPARE(clipboardAfterCopy(shown.view), "");
    QVERIFY2(shown.source->reads.size() < 2'000, qPrintable(QString::number(shown.source->reads.size())));
}

void TextViewTest::contextMenuOffersCopyAndSelectAll()
{
    Shown shown(QByteArrayList{"some text", "more"});
    TextView& view = shown.view;
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text();
        return out;
    };
    std::unique_ptr<QMenu> menu(view.createContextMenu(nullptr));
    QCOMPARE(texts(menu.get()), (QStringList{"Copy", "Select All"}));
    QVERIFY(!menu->actions().first()->isEnabled());
    menu->actions().last()->trigger();
    QCOMPARE(view.selectedText(), "some text\nmore");
    menu.reset(view.createContextMenu(nullptr));
    QVERIFY(menu->actions().first()->isEnabled());
    QGuiApplication::clipboard()->clear();
    menu->actions().first()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), "some text\nmore");

    // The context menu event shows the same menu.
    QStringList shownTexts;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shownTexts = texts(popup);
            popup->close();
        }
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(shownTexts, (QStringList{"Copy", "Select All"}));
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
    auto wide = [](std::int64_t line) { return numbered(line) + std::string(400, '='); };
    Shown shown(std::make_unique<FakeLineSource>(200, wide, 420));
    TextView& view = shown.view;
    view.scrollBy(0, LineCount(50));
    const QPoint at(30, 30);
    for (int i = 0; i < events; ++i) {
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
    QVERIFY(!paintsInk(image, QRect(0, 6 * h, image.width(), image.height() - 6 * h), background));

    // The caret shows at the text start once the view has the focus.
    view.activateWindow();
    view.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_VERIFY(view.hasFocus());
    const QImage focused = view.viewport()->grab().toImage();
    QVERIFY(paintsInk(focused, QRect(0, 0, 2, h), background));
    QVERIFY(!paintsInk(focused, QRect(3, 0, image.width() - 3, h), background));

    press(view, "Down S+End");
    const QImage selected = view.viewport()->grab().toImage();
    const QColor highlight = view.palette().color(QPalette::Highlight);
    // In the space between the words: no glyph is drawn over the highlight there.
    const QPoint inside = shown.pointOf(1, 5);
    QCOMPARE(selected.pixelColor(inside.x(), 1 * h + 1), highlight);
}

void TextViewTest::overrideDoesNotReorderTheTextAfterIt()
{
    // A right-to-left override does not act: what follows it keeps its order.
    const QByteArray line("id=7 \xe2\x80\xae" "abc def end");
    Shown shown(QByteArrayList{line});
    // Clicking each glyph from left to right finds ever later bytes.
    std::int64_t previous = -1;
    for (int x = 1; x < shown.view.viewport()->width(); x += 2) {
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(x, shown.lineHeight() / 2));
        const std::int64_t byte = shown.view.caret().byte.value;
        QVERIFY2(byte >= previous, qPrintable(QStringLiteral("x %1 gave byte %2 after %3").arg(x).arg(byte).arg(previous)));
        previous = byte;
    }
    QCOMPARE(previous, std::int64_t(line.size()));
}

QTEST_MAIN(TextViewTest)
#include "tst_text_view.moc"
