#include "accessible_text_window.h"
#include "fake_line_source.h"
#include "growing_view.h"
#include "shown_view.h"
#include "text_view.h"
#include "text_view_accessible.h"

#include <QAccessible>
#include <QTest>

using namespace lorvane;
using namespace lorvane::testing;
using textview::AccessibleTextWindow;
using textview::TextPosition;
using textview::TextViewAccessible;

namespace {

TextViewAccessible* accessibleOf(textview::TextView& view)
{
    return dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
}

// Lets the interface take what the view did: it does so once the events being handled are.
void settle()
{
    QCoreApplication::processEvents();
}

QString wholeText(QAccessibleTextInterface* text)
{
    return text->text(0, text->characterCount());
}

TextPosition at(std::int64_t line, std::int64_t byte)
{
    return {LineNumber(line), ByteOffset(byte)};
}

std::unique_ptr<FakeLineSource> numberedLines(std::int64_t count)
{
    return std::make_unique<FakeLineSource>(count, [](std::int64_t line) { return numbered(line); }, 40);
}

// The numbered lines [first, first + count) joined as the window tells them.
QString numberedText(std::int64_t first, std::int64_t count)
{
    QStringList lines;
    for (std::int64_t line = first; line < first + count; ++line)
        lines.append(QString::fromStdString(numbered(line)));
    return lines.join('\n');
}

} // namespace

class TestAccessible : public QObject {
    Q_OBJECT
private slots:
    // As when a screen reader listens: with none, what is told is not kept up to date.
    void initTestCase()
    {
        textview::installTextViewAccessibility();
        QAccessible::setActive(true);
    }
    void isAReadOnlyMultiLineText()
    {
        Shown shown(QByteArrayList{"one", "two"});
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.view);
        QVERIFY(accessibleOf(shown.view) != nullptr);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        QVERIFY(accessible->textInterface() != nullptr);
        QCOMPARE(accessible->childCount(), 0);
        QCOMPARE(wholeText(accessible->textInterface()), QString("one\ntwo"));
    }

    // An offset counts characters, one for each decoded character of the bytes, whatever their
    // length.
    void offsetsCountCharacters_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<int>>("starts");  // the byte each character starts at, then the line's end
        QTest::addColumn<QString>("characters");
        QTest::newRow("ASCII") << QByteArray("ab c") << QList<int>{0, 1, 2, 3, 4} << "ab c";
        QTest::newRow("two, three and four bytes") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z")
                                                   << QList<int>{0, 1, 3, 6, 10, 11}
                                                   << QString::fromUtf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z");
        QTest::newRow("bytes that are no UTF-8") << QByteArray("a\xff\xc3z") << QList<int>{0, 1, 2, 3, 4}
                                                 << QString::fromUtf8("a\xc3\xbf\xc3\x83z");
        QTest::newRow("a tab") << QByteArray("\tx") << QList<int>{0, 1, 2} << QString("\tx");
    }
    void offsetsCountCharacters()
    {
        QFETCH(QByteArray, line);
        QFETCH(QList<int>, starts);
        QFETCH(QString, characters);
        Shown shown(QByteArrayList{"first", line, "last"});
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        const int lineStart = 6;
        const int count = static_cast<int>(starts.size()) - 1;
        QCOMPARE(text->characterCount(), lineStart + count + 1 + 4);
        QCOMPARE(wholeText(text), "first\n" + characters + "\nlast");
        const std::u32string codePoints = characters.toStdU32String();
        for (int k = 0; k <= count; ++k) {
            text->setCursorPosition(lineStart + k);
            QCOMPARE(text->cursorPosition(), lineStart + k);
            settle();
            QCOMPARE(shown.view.caret(), at(1, starts[k]));
            QCOMPARE(text->cursorPosition(), lineStart + k);
            if (k < count)
                QCOMPARE(text->text(lineStart + k, lineStart + k + 1), QString::fromStdU32String(codePoints.substr(static_cast<std::size_t>(k), 1)));
        }
    }

    void boundaries_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("where");  // -1 before, 0 at, 1 after
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const QByteArrayList lines{"alpha beta", "", "gamma"};
        const int line = QAccessible::LineBoundary;
        QTest::newRow("the line at its start, with its break") << lines << 0 << line << 0 << "alpha beta\n" << 0 << 11;
        QTest::newRow("the line at its break") << lines << 0 << line << 10 << "alpha beta\n" << 0 << 11;
        QTest::newRow("an empty line") << lines << 0 << line << 11 << "\n" << 11 << 12;
        QTest::newRow("the last line, with no break") << lines << 0 << line << 14 << "gamma" << 12 << 17;
        QTest::newRow("the end of the text is the last line's") << lines << 0 << line << 17 << "gamma" << 12 << 17;
        QTest::newRow("the line before") << lines << -1 << line << 12 << "\n" << 11 << 12;
        QTest::newRow("none before the first") << lines << -1 << line << 3 << "" << -1 << -1;
        QTest::newRow("the line after") << lines << 1 << line << 3 << "\n" << 11 << 12;
        QTest::newRow("none after the last") << lines << 1 << line << 14 << "" << -1 << -1;
        QTest::newRow("past the end is at the end") << lines << 0 << line << 18 << "gamma" << 12 << 17;
        QTest::newRow("a paragraph is a line")
            << lines << 0 << int(QAccessible::ParagraphBoundary) << 2 << "alpha beta\n" << 0 << 11;
        QTest::newRow("a word") << lines << 0 << int(QAccessible::WordBoundary) << 7 << "beta" << 6 << 10;
        QTest::newRow("a word after a character of two UTF-16 code units")
            << QByteArrayList{"x", "\xf0\x9f\x98\x80 word"} << 0 << int(QAccessible::WordBoundary) << 5 << "word" << 4
            << 8;
        QTest::newRow("a character of two UTF-16 code units")
            << QByteArrayList{"x", "\xf0\x9f\x98\x80 word"} << 0 << int(QAccessible::CharBoundary) << 2
            << QString::fromUtf8("\xf0\x9f\x98\x80") << 2 << 3;
        QTest::newRow("the word before, on the line above")
            << lines << -1 << int(QAccessible::WordBoundary) << 12 << "\n" << 11 << 12;
    }
    void boundaries()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(int, where);
        QFETCH(int, type);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QFETCH(int, start);
        QFETCH(int, end);
        Shown shown(lines);
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        const auto boundary = static_cast<QAccessible::TextBoundaryType>(type);
        int gotStart = 0;
        int gotEnd = 0;
        const QString got = where < 0   ? text->textBeforeOffset(offset, boundary, &gotStart, &gotEnd)
                            : where > 0 ? text->textAfterOffset(offset, boundary, &gotStart, &gotEnd)
                                        : text->textAtOffset(offset, boundary, &gotStart, &gotEnd);
        QCOMPARE(got, expected);
        QCOMPARE(gotStart, start);
        QCOMPARE(gotEnd, end);
    }

    // However long the text, what is told is a bounded run of lines that holds the view.
    void windowHoldsTheViewAndNoMore_data()
    {
        QTest::addColumn<std::int64_t>("lines");
        QTest::addColumn<std::int64_t>("top");
        QTest::newRow("a short text") << std::int64_t{5} << std::int64_t{0};
        QTest::newRow("a million lines, at the top") << std::int64_t{1'000'000} << std::int64_t{0};
        QTest::newRow("a million lines, in the middle") << std::int64_t{1'000'000} << std::int64_t{500'000};
        QTest::newRow("a million lines, at the end") << std::int64_t{1'000'000} << std::int64_t{999'990};
    }
    void windowHoldsTheViewAndNoMore()
    {
        QFETCH(std::int64_t, lines);
        QFETCH(std::int64_t, top);
        Shown shown(numberedLines(lines));
        TextViewAccessible* accessible = accessibleOf(shown.view);
        shown.source->clearCounts();
        shown.view.scrollTo(LineNumber(top), 0);
        settle();
        const std::int64_t first = accessible->windowFirstLine().value;
        const std::int64_t held = accessible->windowLines();
        QVERIFY(held <= AccessibleTextWindow::kMaxLines);
        QVERIFY(first <= top && first + held >= std::min(lines, top + kPageLines + 1));
        QCOMPARE(wholeText(accessible), numberedText(first, held));
        // Nothing but the window's lines is read for it (the view reads those it shows).
        for (const auto& [line, reads] : shown.source->reads)
            QVERIFY2((line >= first && line < first + held),
                     qPrintable(QString("line %1 read").arg(line)));
    }

    // The caret a reload left, out of view, comes to the last line in view: the reader is
    // told it there, and the keys act from it.
    void caretLeftByAReloadIsToldWhereKeysAct()
    {
        Shown shown(numberedLines(100'000));
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        shown.view.scrollTo(LineNumber(50'000), 0);
        settle();
        const std::int64_t last = 50'000 + kPageLines - 1;
        int start = 0;
        int end = 0;
        QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                 QString::fromStdString(numbered(last)) + "\n");
        QCOMPARE(text->cursorPosition(), start);
        press(shown.view, "Up");
        settle();
        QCOMPARE(shown.view.caret(), at(last - 1, 0));
        QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
                 QString::fromStdString(numbered(last - 1)) + "\n");
    }

    // A line of a GiB is told by its first characters; reading it costs no more than that.
    void hugeLineIsCut()
    {
        // Far beyond the cut; the select-all below measures the line to its end, which
        // takes seconds a gigabyte (minutes sanitized), so no bigger than it must be.
        constexpr std::int64_t kHugeLine = std::int64_t{16} << 20;
        auto source = std::make_unique<FakeLineSource>(std::vector<std::string>{"first", ""});
        source->repeatLine(1, "abc\xe2\x82\xac", kHugeLine);
        Shown shown(std::move(source));
        shown.source->clearCounts();
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        const int cut = AccessibleTextWindow::kLineCharacters;
        QCOMPARE(text->characterCount(), 6 + cut);
        QCOMPARE(text->text(6, 14), QString::fromUtf8("abc\xe2\x82\xac" "abc\xe2\x82\xac"));
        int start = 0;
        int end = 0;
        QCOMPARE(text->textAtOffset(8, QAccessible::LineBoundary, &start, &end).size(), cut);
        QVERIFY(shown.source->bytesCopied <= 4 * cut + 64);
        // A caret past the cut (at the text's end) is told at the cut; put at the cut, it
        // stands there.
        shown.view.selectAll();
        settle();
        QCOMPARE(shown.view.caret(), at(1, kHugeLine));
        QCOMPARE(text->cursorPosition(), 6 + cut);
        text->setCursorPosition(6 + cut);
        QCOMPARE(shown.view.caret(), at(1, cut / 4 * 6));
    }

    void selectionMapsBothWays()
    {
        Shown shown(QByteArrayList{"caf\xc3\xa9 one", "two"});
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        text->setSelection(0, 3, 10);
        QCOMPARE(shown.view.selection().anchor, at(0, 3));
        QCOMPARE(shown.view.selection().caret, at(1, 1));
        QCOMPARE(shown.view.selectedText(), text->text(3, 10));
        QCOMPARE(text->selectionCount(), 1);
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(3, 10));
        QCOMPARE(text->cursorPosition(), 10);
        text->removeSelection(0);
        QVERIFY(!shown.view.hasSelection());
        QCOMPARE(text->selectionCount(), 0);
        // Selected from the keyboard, backwards.
        press(shown.view, "C+End S+Left S+Left");
        settle();
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(10, 12));
        QCOMPARE(text->cursorPosition(), 10);
    }

    // A selection larger than the window is told clamped to it.
    void selectAllOfAHugeTextIsTheWindow()
    {
        Shown shown(numberedLines(1'000'000));
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        shown.view.selectAll();
        settle();
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(0, text->characterCount()));
    }

    // Appended lines come at the end of the text told; what was told before stays.
    void appendsGrowTheTextAtItsEnd()
    {
        GrowingView shown({"one", "two"});
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        QCOMPARE(wholeText(text), QString("one\ntwo"));
        shown.grow("+", {"three", ""});
        settle();
        QCOMPARE(wholeText(text), QString("one\ntwo+\nthree\n"));
        shown.grow("four", {});
        settle();
        QCOMPARE(wholeText(text), QString("one\ntwo+\nthree\nfour"));
    }

    // With no reader listening nothing is kept up to date (following a log would read the
    // window's lines again at every tick for no one); a reader that starts listening
    // finds the window placed at the caret.
    void nothingIsKeptWhileNoOneListens()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 10000; ++i)
            lines.push_back("line " + std::to_string(i));
        Shown shown(std::make_unique<FakeLineSource>(lines));
        TextViewAccessible* accessible = accessibleOf(shown.view);
        QCOMPARE(accessible->windowFirstLine(), LineNumber(0));
        QAccessible::setActive(false);
        press(shown.view, "C+End");
        settle();
        QCOMPARE(accessible->windowFirstLine(), LineNumber(0));
        QAccessible::setActive(true);
        QVERIFY(accessible->windowFirstLine() > LineNumber(9000));
        QCOMPARE(accessible->cursorPosition(), accessible->characterCount());
        QCOMPARE(accessible->text(accessible->characterCount() - 9, accessible->characterCount()), QString("line 9999"));
    }

    // Following a log past the window's reach with the caret at its end, the caret stays
    // at the end and the window holds it, and the lines in view.
    void followingTheEndMovesTheWindow()
    {
        GrowingView shown({"line 0"});
        TextViewAccessible* accessible = accessibleOf(shown.view);
        press(shown.view, "C+End");
        for (int round = 1; round <= 10; ++round) {
            std::vector<std::string> lines;
            for (int i = 0; i < 100; ++i)
                lines.push_back("line " + std::to_string(round * 100 + i));
            shown.grow("", lines);
            shown.view.scrollTo(LineNumber(round * 100), 0);
            settle();
            const std::int64_t last = shown.source.lineCount().value - 1;
            QCOMPARE(shown.view.caret(), at(last, shown.source.lineLength(LineNumber(last)).value));
            const std::int64_t first = accessible->windowFirstLine().value;
            QVERIFY(accessible->windowLines() <= AccessibleTextWindow::kMaxLines);
            QVERIFY(first <= shown.view.topLine().value);
            QCOMPARE(first + accessible->windowLines(), shown.source.lineCount().value);
            QVERIFY(wholeText(accessible).endsWith("\nline " + QString::number(round * 100 + 99)));
            QCOMPARE(accessible->cursorPosition(), accessible->characterCount());
        }
    }

    // A mark shown for a control or invisible character is told by its name, set apart from
    // letters beside it; a place inside the name is the mark's.
    void marksAreToldByName_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QList<int>>("offsets");  // where each decoded character start is told, then the end
        QTest::addColumn<QList<int>>("bytes");    // those decoded characters' bytes
        QTest::newRow("an escape sequence") << QByteArray("a\x1b[0mb") << "a ESC[0mb" << QList<int>{0, 1, 5, 6, 7, 8, 9}
                                            << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("a right-to-left override") << QByteArray("\xe2\x80\xae" "abc") << "RLO abc"
                                                  << QList<int>{0, 4, 5, 6, 7} << QList<int>{0, 3, 4, 5, 6};
        QTest::newRow("a delete at the end") << QByteArray("x\x7f") << "x DEL" << QList<int>{0, 1, 5}
                                             << QList<int>{0, 1, 2};
    }
    void marksAreToldByName()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, told);
        QFETCH(QList<int>, offsets);
        QFETCH(QList<int>, bytes);
        Shown shown(QByteArrayList{line});
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        QCOMPARE(wholeText(text), told);
        for (qsizetype k = 0; k < offsets.size(); ++k) {
            shown.view.setSelection(textview::TextSelection::at(at(0, bytes[k])));
            settle();
            QCOMPARE(text->cursorPosition(), offsets[k]);
            text->setCursorPosition(offsets[k]);
            QCOMPARE(shown.view.caret(), at(0, bytes[k]));
        }
        // Inside a name.
        text->setCursorPosition(offsets[0] + 2);
        QVERIFY(shown.view.caret().byte.value <= bytes[1]);
    }

    void replacementIsToldAnew()
    {
        Shown shown(QByteArrayList{"old one", "old two"});
        QAccessibleTextInterface* text = accessibleOf(shown.view);
        QCOMPARE(wholeText(text), QString("old one\nold two"));
        FakeLineSource replacement(std::vector<std::string>{"new"});
        shown.view.setSource(&replacement);
        settle();
        QCOMPARE(wholeText(text), QString("new"));
        QCOMPARE(text->cursorPosition(), 0);
        shown.view.setSource(shown.source.get());
    }
};

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
