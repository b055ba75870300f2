#include "fake_line_source.h"
#include "shown_view.h"
#include "text_view.h"

#include <QClipboard>
#include <QTest>

#include <memory>

using namespace lorvane;
using testing::FakeLineSource;
using testing::kPageLines;
using testing::numbered;
using testing::press;
using testing::Shown;
using textview::SourceChange;
using textview::TextPosition;
using textview::TextView;

class CaretSelectionTest : public QObject {
    Q_OBJECT

private slots:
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
    void overrideDoesNotReorderTheTextAfterIt();
};

void CaretSelectionTest::keyboardSelectionAndCopiedText_data()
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

void CaretSelectionTest::keyboardSelectionAndCopiedText()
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

void CaretSelectionTest::pagingMovesCaretAndViewByAPage()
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

void CaretSelectionTest::viewFollowsTheCaretSideways()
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

void CaretSelectionTest::caretOutOfViewAfterReload_data()
{
    // The view goes to lines 990..999 with the caret at line 0: left there by a reload, or
    // put there by the user. A reload's caret comes to the start of the last line shown;
    // the keys act from the caret, wherever it is, and the view goes back to show it.
    QTest::addColumn<bool>("reloaded");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretByte");  // -1: the line's end
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("selected");
    QTest::newRow("down") << false << "Down" << 1 << 0 << 1 << "";
    QTest::newRow("right") << false << "Right" << 0 << 1 << 0 << "";
    QTest::newRow("end") << false << "End" << 0 << -1 << 0 << "";
    QTest::newRow("shift down") << false << "S+Down" << 1 << 0 << 1 << "line 0 of the log\n";
    QTest::newRow("up at the first line") << false << "Up" << 0 << 0 << 0 << "";
    QTest::newRow("page down") << false << "PgDn" << 10 << 0 << 10 << "";
    QTest::newRow("ctrl end") << false << "C+End" << 999 << -1 << 990 << "";
    QTest::newRow("ctrl home goes to the text start") << false << "C+Home" << 0 << 0 << 0 << "";
    QTest::newRow("reloaded, no key") << true << "" << 999 << 0 << 990 << "";
    QTest::newRow("reloaded, up") << true << "Up" << 998 << 0 << 990 << "";
    QTest::newRow("reloaded, right") << true << "Right" << 999 << 1 << 990 << "";
    QTest::newRow("reloaded, shift up") << true << "S+Up" << 998 << 0 << 990 << "line 998 of the log\n";
    QTest::newRow("reloaded, ctrl home") << true << "C+Home" << 0 << 0 << 0 << "";
}

void CaretSelectionTest::caretOutOfViewAfterReload()
{
    QFETCH(bool, reloaded);
    QFETCH(QString, keys);
    QFETCH(int, caretLine);
    QFETCH(int, caretByte);
    QFETCH(int, top);
    QFETCH(QString, selected);
    Shown shown(std::make_unique<FakeLineSource>(1000, numbered, 30));
    TextView& view = shown.view;
    view.sourceChanged(SourceChange::Replaced);
    if (!reloaded)
        press(view, "C+Home");
    view.scrollBy(0, LineCount(1'000'000));
    QCOMPARE(view.topLine(), LineNumber(990));
    if (!keys.isEmpty())
        press(view, keys);
    const auto end = static_cast<int>(shown.source->lineLength(LineNumber(caretLine)).value);
    QCOMPARE(view.caret(), (TextPosition{LineNumber(caretLine), ByteOffset(caretByte < 0 ? end : caretByte)}));
    QCOMPARE(view.topLine(), LineNumber(top));
    QCOMPARE(view.selectedText(), selected);
}

void CaretSelectionTest::caretOutOfViewWithSelectionMovesFromTheCaret()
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

void CaretSelectionTest::mouseDragAndShiftClickSelect()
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

void CaretSelectionTest::doubleClickSelectsAWord_data()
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

void CaretSelectionTest::doubleClickSelectsAWord()
{
    QFETCH(QByteArray, line);
    QFETCH(int, byte);
    QFETCH(QString, word);
    Shown shown(QByteArrayList{line});
    QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {}, shown.pointOf(0, byte) + QPoint(1, 0));
    QCOMPARE(shown.view.selectedText(), word);
}

void CaretSelectionTest::dragBelowTheViewportScrolls()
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

void CaretSelectionTest::overrideDoesNotReorderTheTextAfterIt()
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

QTEST_MAIN(CaretSelectionTest)
#include "tst_caret_selection.moc"
