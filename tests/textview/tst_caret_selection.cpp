/*
 * Drives a text view with key strings and mouse events and checks the caret, the selection, the
 * copied text and the scroll position. Each test builds its own Shown, which holds the view and
 * its line source, so no caret or selection passes from one test to the next; the clipboard is
 * shared by the process and is set before use. Caret positions are a line and a byte offset into
 * the line's UTF-8, not a character count. Mouse tests turn such positions into viewport points
 * with pointOf, so they do not depend on glyph widths.
 */
#include "fake_line_source.h"
#include "shown_view.h"
#include "text_view.h"

#include <QClipboard>
#include <QStyleHints>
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
    void tripleClickSelectsTheLine_data();
    void tripleClickSelectsTheLine();
    void hugeClusterIsCrossedWhole();
    void dragBelowTheViewportScrolls();
    void overrideDoesNotReorderTheTextAfterIt();
    void aBoxIsACharacterOfItsOwn_data();
    void aBoxIsACharacterOfItsOwn();
};

void CaretSelectionTest::keyboardSelectionAndCopiedText_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("caretLine");
    QTest::addColumn<int>("caretByte");
    QTest::addColumn<QString>("copied");
    // Three steps cross "a", the two-byte accented letter and the tab, so the caret ends at byte 1
    // + 2 + 1 = 4.
    QTest::newRow("shift right by decoded characters") << QByteArrayList{"a\xc3\xa9\tb"} << "S+Right S+Right S+Right" << 0 << 4
                                          << QString::fromUtf8("a\xc3\xa9\t");
    QTest::newRow("shift end") << QByteArrayList{"one\ttwo", "x"} << "S+End" << 0 << 7 << "one\ttwo";
    // The caret goes from byte 2 of the first line to byte 2 of the second, so the copy holds the
    // rest of one line, the break and the start of the next.
    QTest::newRow("shift down keeps the column") << QByteArrayList{"abcdef", "abcdef"} << "Right Right S+Down" << 1 << 2
                                                 << "cdef\nab";
    QTest::newRow("select all joins lines with LF") << QByteArrayList{"one", "", "three"} << "C+A" << 2 << 5
                                                    << "one\n\nthree";
    // Six source bytes become six characters, which take 14 bytes as UTF-8. The caret still counts
    // the bytes of the source, so it ends at 6.
    QTest::newRow("invalid bytes as Windows-1252") << QByteArrayList{"\x80\x81\xff\x93q\x94"} << "S+End" << 0 << 6
                                                   << QString::fromUtf8("\xe2\x82\xac\xc2\x81\xc3\xbf\xe2\x80\x9cq\xe2\x80\x9d");
    // What is drawn as a symbol must not leak into the copy. The bytes are 1 + 1 + 1 + 3 + 1 + 3 +
    // 1 = 11, the override taking three of them.
    QTest::newRow("symbols copy as the characters") << QByteArrayList{"a\x01\x1b[0m\x7f\xe2\x80\xae!"} << "S+End" << 0 << 11
                                                    << QString::fromUtf8("a\x01\x1b[0m\x7f\xe2\x80\xae!");
    // From byte 2 of the second line, two steps reach its start and the third crosses the break to
    // byte 2 of the first. The break counts as one step and is copied as one LF.
    QTest::newRow("shift left over a line break") << QByteArrayList{"ab", "cd"} << "C+End S+Left S+Left S+Left" << 0 << 2
                                                  << "\ncd";
    // The underscore belongs to the word and the dot does not: the second step ends just before
    // the dot, at 7 + 1 + 3 = 11.
    QTest::newRow("ctrl shift right by words") << QByteArrayList{"foo_bar baz.qux"} << "CS+Right CS+Right" << 0 << 11
                                               << "foo_bar baz";
    QTest::newRow("ctrl shift home from the end") << QByteArrayList{"ab", "cd"} << "C+End CS+Home" << 0 << 0 << "ab\ncd";
    // Left with a selection goes to the selection's start, byte 0, and not one step back from the
    // caret at 2, which would be byte 1. With nothing selected, the copy that follows must leave
    // the clipboard as it was.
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
    // A known text to start from: it shows whether a copy happened, and keeps an earlier row's
    // text from passing as this row's result.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    press(shown.view, keys);
    QCOMPARE(shown.view.caret(), (TextPosition{LineNumber(caretLine), ByteOffset(caretByte)}));
    // Pressing Ctrl+C after Ctrl+Ins would fill the clipboard anyway and hide a Ctrl+Ins that did
    // nothing.
    if (!keys.endsWith("C+Ins"))
        press(shown.view, "C+C");
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    // "untouched" in the data stands for an empty selection, for which selectedText() is empty.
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
    // 400 + 1 + 100 = 501 bytes, far wider than the viewport; the tab in the middle makes the
    // width more than a count of equal characters.
    Shown shown(QByteArrayList{QByteArray(400, 'x').append('\t').append(QByteArray(100, 'y')), "short"});
    TextView& view = shown.view;
    press(view, "End");
    QVERIFY(view.horizontalOffset() > 0);
    const QPoint caret = shown.pointOf(0, 501);
    QVERIFY(caret.x() > 0 && caret.x() <= view.viewport()->width());
    // The second line has no byte 501, so the caret lands at its end, byte 5. The view, scrolled
    // far to the right for the first line, has to come back for it to be seen.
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
    // The caret lands on the last line, which the view already shows, so the top stays at 990.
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
    // Far more lines than there are, so the view stops at the last page: 1000 lines, ten of them
    // shown, give a top of 990. It has to come after the key press above, which would bring the
    // view back to the caret.
    view.scrollBy(0, LineCount(1'000'000));
    QCOMPARE(view.topLine(), LineNumber(990));
    if (!keys.isEmpty())
        press(view, keys);
    // Looked up in the source, because the data rows give -1 for a line's end instead of its
    // length.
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
    // Select all has put the caret at the text's end without taking the view there; the scroll
    // leaves the view in the middle, with the caret below it.
    view.scrollBy(0, LineCount(490));
    press(view, "S+Up");
    QCOMPARE(view.caret().line, LineNumber(998));
    QCOMPARE(view.selection().anchor, TextPosition{});
    // A caret below the view is brought in at the bottom: ten lines from 989 end at 998. From
    // above it would come in at the top.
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

    // A plain click drops the selection and sets the new anchor at byte 1, from which the
    // Shift+click below extends.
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
    // Punctuation and spaces do not group as letters do: the "+" is selected without the "-"
    // beside it.
    QTest::newRow("punctuation alone") << QByteArray("alpha beta_2 +-x") << 13 << "+";
    QTest::newRow("space alone") << QByteArray("alpha beta_2 +-x") << 5 << " ";
    QTest::newRow("accented letters") << QByteArray("un caf\xc3\xa9s noir") << 4 << QString::fromUtf8("caf\xc3\xa9s");
    QTest::newRow("word at the line end") << QByteArray("key=value") << 8 << "value";
    QTest::newRow("family joined by ZWJ") << QStringLiteral("x \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 y").toUtf8()
                                          << 2 << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QTest::newRow("flag") << QStringLiteral("de \U0001F1E9\U0001F1EA!").toUtf8() << 3
                          << QStringLiteral("\U0001F1E9\U0001F1EA");
    QTest::newRow("skin tone") << QStringLiteral("ok \U0001F44D\U0001F3FD go").toUtf8() << 3
                               << QStringLiteral("\U0001F44D\U0001F3FD");
    // The soft hyphen takes bytes 8 and 9. Byte 3 is before it and byte 11 after it, and both must
    // give the whole word.
    QTest::newRow("soft hyphen inside a word, before it") << QStringLiteral("a hyphen\u00ADated word").toUtf8() << 3
                                                          << QStringLiteral("hyphen\u00ADated");
    QTest::newRow("soft hyphen inside a word, after it") << QStringLiteral("a hyphen\u00ADated word").toUtf8() << 11
                                                         << QStringLiteral("hyphen\u00ADated");
    QTest::newRow("word next to punctuation") << QByteArray("(value), next") << 1 << "value";
    QTest::newRow("letters with marks") << QByteArray("x e\xcc\x81te\xcc\xa3 y") << 2
                                        << QString::fromUtf8("e\xcc\x81te\xcc\xa3");
}

void CaretSelectionTest::doubleClickSelectsAWord()
{
    QFETCH(QByteArray, line);
    QFETCH(int, byte);
    QFETCH(QString, word);
    Shown shown(QByteArrayList{line});
    // One pixel right of the glyph's left edge, so that the click falls on the glyph itself and
    // not on the border with the one before it.
    QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {}, shown.pointOf(0, byte) + QPoint(1, 0));
    QCOMPARE(shown.view.selectedText(), word);
}

void CaretSelectionTest::tripleClickSelectsTheLine_data()
{
    QTest::addColumn<int>("delay");  // ms from the double-click to the third press
    QTest::addColumn<int>("moved");  // pixels from it
    QTest::addColumn<QString>("selected");
    // Read from the platform, so that the rows stay on their side of the limits whatever the
    // desktop's settings are.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
    QTest::newRow("at once, in place") << 1 << 0 << "second line, its words";
    // The limit itself still counts as in place.
    QTest::newRow("within the distance") << 1 << distance << "second line, its words";
    QTest::newRow("too late: a click") << interval + 100 << 0 << "";
    // The added 3 keeps the press outside the distance even where the platform's distance is 0.
    QTest::newRow("too far: a click") << 1 << 3 * distance + 3 << "";
}

void CaretSelectionTest::tripleClickSelectsTheLine()
{
    QFETCH(int, delay);
    QFETCH(int, moved);
    QFETCH(QString, selected);
    Shown shown(QByteArrayList{"first", "second line, its words", "third"});
    QWidget* area = shown.view.viewport();
    const QPoint at = shown.pointOf(1, 3);
    QTest::mouseDClick(area, Qt::LeftButton, {}, at);
    QCOMPARE(shown.view.selectedText(), "second");
    // Sent as a plain press after the given delay: the view has to recognise the third click from
    // time and place, since Qt has no event for it.
    QTest::mousePress(area, Qt::LeftButton, {}, at + QPoint(moved, 0), delay);
    QTest::mouseRelease(area, Qt::LeftButton, {}, at + QPoint(moved, 0));
    QCOMPARE(shown.view.selectedText(), selected);
    if (!selected.isEmpty()) {
        QCOMPARE(shown.view.selection().start(), (TextPosition{LineNumber(1), ByteOffset(0)}));
        // The line has 22 bytes. The caret stays at its end and does not go to the start of the
        // next line, so the break is not selected.
        QCOMPARE(shown.view.caret(), (TextPosition{LineNumber(1), ByteOffset(22)}));
        // A fourth press starts over.
        QTest::mouseClick(area, Qt::LeftButton, {}, at, 1);
        QVERIFY(!shown.view.hasSelection());
    }
}

// 40,001 code points of one cluster: a letter and 40,000 accents on it.
void CaretSelectionTest::hugeClusterIsCrossedWhole()
{
    const int marks = 40'000;
    std::string line = "ae";
    for (int i = 0; i < marks; ++i)
        line += "\xcc\x81";
    line += "z";
    // Two letters, 40,000 accents of two bytes and the "z" make 80,003 bytes; the cluster starts
    // at byte 1 and ends at 80,002, where the "z" begins.
    const auto afterCluster = static_cast<std::int64_t>(line.size()) - 1;
    Shown shown(std::make_unique<FakeLineSource>(std::vector<std::string>{line}));
    TextView& view = shown.view;
    press(view, "Right");
    // Reset after the step over the "a", so that the count covers the crossings of the cluster and
    // the one selectedText() below.
    shown.source->bytesCopied = 0;
    press(view, "Right");
    QCOMPARE(view.caret().byte.value, afterCluster);
    press(view, "Left");
    QCOMPARE(view.caret().byte.value, 1);
    press(view, "S+Right");
    // The size is in UTF-16 units, one for the letter and one for each accent.
    QCOMPARE(view.selectedText().size(), qsizetype(1 + marks));
    // The first Left crosses the "z", the second the whole cluster.
    press(view, "End Left Left");
    QCOMPARE(view.caret().byte.value, 1);
    // Each crossing reads the cluster about once, a window at a time.
    QVERIFY2(shown.source->bytesCopied < 12 * static_cast<std::int64_t>(line.size()),
             qPrintable(QString::number(shown.source->bytesCopied)));
}

void CaretSelectionTest::dragBelowTheViewportScrolls()
{
    Shown shown(std::make_unique<FakeLineSource>(300, numbered, 30));
    QWidget* area = shown.view.viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, shown.pointOf(0, 0));
    shown.drag(QPoint(20, area->height() + 30));
    // The button is still down and the pointer does not move again; QTRY_VERIFY runs the event
    // loop while it waits, which lets the view go on scrolling.
    QTRY_VERIFY(shown.view.topLine() > LineNumber(20));
    // The pointer is below the viewport, so the caret is past the last full line of the page and
    // not on it.
    QVERIFY(shown.view.caret().line >= shown.view.topLine() + LineCount(kPageLines));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, area->height() + 30));
    // The anchor stays where the button was pressed, though that line has long been scrolled out
    // of view.
    QCOMPARE(shown.view.selection().anchor, TextPosition{});
}

// The line is 5 + 3 + 11 = 19 bytes. Its literal is split after the override because the "abc"
// that follows would be read as more hex digits of the escape.
void CaretSelectionTest::overrideDoesNotReorderTheTextAfterIt()
{
    // A right-to-left override does not act: what follows it keeps its order.
    const QByteArray line("id=7 \xe2\x80\xae" "abc def end");
    Shown shown(QByteArrayList{line});
    // Clicking each glyph from left to right finds ever later bytes.
    std::int64_t previous = -1;
    // If the override acted, the text after it would run from right to left and the bytes found
    // would fall as x grows. Equal bytes are fine, as several clicks land on one glyph.
    for (int x = 1; x < shown.view.viewport()->width(); x += 2) {
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(x, shown.lineHeight() / 2));
        const std::int64_t byte = shown.view.caret().byte.value;
        QVERIFY2(byte >= previous, qPrintable(QStringLiteral("x %1 gave byte %2 after %3").arg(x).arg(byte).arg(previous)));
        previous = byte;
    }
    // The last click is right of the text and gives the line's end, which shows that the sweep
    // crossed the whole line.
    QCOMPARE(previous, std::int64_t(line.size()));
}

void CaretSelectionTest::aBoxIsACharacterOfItsOwn_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("stops");  // the caret's, Right from the line's start
    QTest::addColumn<int>("box");         // the box's first byte, or -1
    // The joiner takes three bytes after the "a", so the stops are 0, 1, 1 + 3 = 4 and 5. The
    // two-byte CGJ gives 3 where this has 4.
    QTest::newRow("ZWJ between latin letters") << QStringLiteral("a\u200Db").toUtf8() << "0,1,4,5" << 1;
    QTest::newRow("ZWNJ between latin letters") << QStringLiteral("pay\u200Cpal").toUtf8() << "0,1,2,3,6,7,8,9" << 3;
    QTest::newRow("VS16 after a latin letter") << QStringLiteral("a\uFE0Fb").toUtf8() << "0,1,4,5" << 1;
    QTest::newRow("CGJ between latin letters") << QStringLiteral("a\u034Fb").toUtf8() << "0,1,3,4" << 1;
    QTest::newRow("ZWJ at the line's end") << QStringLiteral("ab\u200D").toUtf8() << "0,1,2,5" << 2;
    QTest::newRow("ZWJ after an accented letter") << QStringLiteral("e\u0301\u200Dx").toUtf8() << "0,3,6,7" << 3;
    QTest::newRow("ZWJ after hebrew") << QStringLiteral("\u05D0\u05D1\u200D").toUtf8() << "0,2,4,7" << 4;
    // Joiners that join are inside their cluster.
    QTest::newRow("emoji ZWJ sequence") << QStringLiteral("x\U0001F468\u200D\U0001F469").toUtf8() << "0,1,12" << -1;
    QTest::newRow("emoji presentation selector") << QStringLiteral("\u2764\uFE0F!").toUtf8() << "0,6,7" << -1;
}

// A box is drawn as a character of its own, though grapheme rules put what it stands for
// in the cluster before it: the caret stops on both sides of it, a click there puts the
// caret there, Shift+Right over it and a double-click on it select it alone.
void CaretSelectionTest::aBoxIsACharacterOfItsOwn()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, stops);
    QFETCH(int, box);
    Shown shown(QByteArrayList{line});
    QStringList right{"0"};
    // The count bounds the loop at one press per byte, so a caret that stops moving fails the
    // comparison below instead of hanging the test.
    for (int i = 0; i < line.size() && shown.view.caret().byte.value < line.size(); ++i) {
        press(shown.view, "Right");
        right << QString::number(shown.view.caret().byte.value);
    }
    QCOMPARE(right.join(','), stops);
    // The way back starts from the line's end and is put together in reverse, so it can be
    // compared with the same list.
    QStringList left{QString::number(shown.view.caret().byte.value)};
    while (shown.view.caret().byte.value > 0) {
        press(shown.view, "Left");
        left.prepend(QString::number(shown.view.caret().byte.value));
    }
    QCOMPARE(left.join(','), stops);
    for (const QString& stop : stops.split(',')) {
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, shown.pointOf(0, stop.toInt()));
        QCOMPARE(shown.view.caret().byte.value, stop.toInt());
    }
    if (box < 0)
        return;
    const QStringList parts = stops.split(',');
    // The box's place among the stops is also the number of Right presses that lead to it: with
    // stops 0,3,6,7 and the box at 3, one press.
    const auto at = parts.indexOf(QString::number(box));
    // The next stop is the box's end, so here bytes 3 to 6 are taken.
    const QString alone = QString::fromUtf8(line.mid(box, parts.at(at + 1).toInt() - box));
    press(shown.view, "Home");
    for (qsizetype i = 0; i < at; ++i)
        press(shown.view, "Right");
    press(shown.view, "S+Right");
    QCOMPARE(shown.view.selectedText(), alone);
    const QPoint edge = shown.pointOf(0, box);
    // Halfway between the box's two edges, so the double-click can't fall on a neighbour. The mean
    // needs no order of the edges, which matters for the box after Hebrew text.
    const QPoint middle((edge.x() + shown.pointOf(0, box + alone.toUtf8().size()).x()) / 2, edge.y());
    QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {}, middle);
    QCOMPARE(shown.view.selectedText(), alone);
}

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included here, after its
// definition.
QTEST_MAIN(CaretSelectionTest)
#include "tst_caret_selection.moc"
