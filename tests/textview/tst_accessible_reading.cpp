#include "fake_line_source.h"
#include "say_all.h"
#include "shown_view.h"
#include "text_selection.h"
#include "text_view.h"
#include "text_view_accessible.h"

#include <QAccessible>
#include <QTest>

#include <map>
#include <string>

using namespace lorvane;
using namespace lorvane::testing;
using textview::AccessibleTextWindow;
using textview::TextPosition;
using textview::TextSelection;
using textview::TextViewAccessible;

// Lines given a text of their own, by number.
using SpecialLines = std::map<std::int64_t, std::string>;
Q_DECLARE_METATYPE(SpecialLines)

namespace {

TextViewAccessible* accessibleOf(textview::TextView& view)
{
    return dynamic_cast<TextViewAccessible*>(QAccessible::queryAccessibleInterface(&view));
}

void settle()
{
    QCoreApplication::processEvents();
}

// Lines of the kinds a walk meets: `line N of the log`, and a few given their own text.
std::unique_ptr<FakeLineSource> logLines(std::int64_t count, SpecialLines special)
{
    std::int64_t longest = 40;
    for (const auto& [line, text] : special)
        longest = std::max(longest, static_cast<std::int64_t>(text.size()));
    return std::make_unique<FakeLineSource>(
        count,
        [special = std::move(special)](std::int64_t line) {
            const auto it = special.find(line);
            return it != special.end() ? it->second : numbered(line);
        },
        longest);
}

} // namespace

// What a screen reader reading on hears: say all from the caret to the end of the text,
// and a word move's word.
class TestAccessibleReading : public QObject {
    Q_OBJECT
private slots:
    // As when a screen reader listens: with none, what is told is not kept up to date.
    void initTestCase()
    {
        textview::installTextViewAccessibility();
        QAccessible::setActive(true);
    }
    // However many windows the text takes, one say all reads every line from the caret's
    // to the last, once each and in order, and leaves the caret at the end.
    void sayAllReadsToTheEnd_data()
    {
        QTest::addColumn<std::int64_t>("lines");
        QTest::addColumn<std::int64_t>("from");  // the caret's line as say all begins
        QTest::addColumn<int>("by");
        QTest::addColumn<SpecialLines>("special");
        const int sentence = QAccessible::SentenceBoundary;
        const int line = QAccessible::LineBoundary;
        const std::int64_t window = AccessibleTextWindow::kMaxLines;
        QTest::newRow("by sentence, from the top, across windows") << std::int64_t{1000} << std::int64_t{0} << sentence
                                                                   << SpecialLines{};
        QTest::newRow("by line, from the top") << std::int64_t{1000} << std::int64_t{0} << line
                                               << SpecialLines{};
        QTest::newRow("from just before a window's end")
            << std::int64_t{800} << window - 3 << sentence << SpecialLines{};
        QTest::newRow("from the middle of a long text")
            << std::int64_t{2'000'000} << std::int64_t{1'999'000} << sentence << SpecialLines{};
        QTest::newRow("a text just longer than a window") << window + 5 << std::int64_t{0} << sentence
                                                          << SpecialLines{};
        // A moved window holds no more characters than the one before: long lines ahead
        // make it short, which say all still reads to the end.
        SpecialLines longAhead;
        for (std::int64_t at = 280; at < 300; ++at)
            longAhead[at] = "long " + std::to_string(at) + ' ' + std::string(1500, 'x');
        QTest::newRow("long lines ahead") << std::int64_t{600} << std::int64_t{0} << sentence << longAhead;
        QTest::newRow("lines of two sentences and empty lines")
            << std::int64_t{700} << std::int64_t{0} << sentence
            << SpecialLines{{100, "Started. Listening on 8080."}, {255, ""}, {256, ""},
                                                   {400, "Done. Bye."}, {699, "last. one."}};
    }
    void sayAllReadsToTheEnd()
    {
        QFETCH(std::int64_t, lines);
        QFETCH(std::int64_t, from);
        QFETCH(int, by);
        QFETCH(SpecialLines, special);
        auto source = logLines(lines, special);
        const FakeLineSource& text = *source;
        Shown shown(std::move(source));
        shown.view.setSelection(TextSelection::at({LineNumber(from), ByteOffset(0)}));
        settle();
        TextViewAccessible* accessible = accessibleOf(shown.view);
        const std::int64_t toRead = lines - from;
        const QStringList read = sayAll(accessible, static_cast<QAccessible::TextBoundaryType>(by),
                                        static_cast<int>(toRead * 3));
        QString expected;
        for (std::int64_t line = from; line < lines; ++line)
            expected += QString::fromStdString(textcore::lineBytes(text, LineNumber(line), ByteOffset(0), ByteCount(4096)))
                        + (line + 1 < lines ? "\n" : "");
        QCOMPARE(read.join(QString()).split('\n'), expected.split('\n'));
        const std::int64_t last = lines - 1;
        QCOMPARE(shown.view.caret(), (TextPosition{LineNumber(last), ByteOffset(0) + text.lineLength(LineNumber(last))}));
        QCOMPARE(accessible->cursorPosition(), accessible->characterCount());
        QVERIFY(accessible->windowLines() <= AccessibleTextWindow::kMaxLines);
    }

    // A caret the reader did not place is never moved to: asking at it near the window's
    // end moves nothing, nor does a caret that keys moved after the reader placed it.
    void onlySayAllsCaretMovesTheWindow()
    {
        Shown shown(logLines(1000, {}));
        TextViewAccessible* accessible = accessibleOf(shown.view);
        const LineNumber nearEnd(AccessibleTextWindow::kMaxLines - 4);
        shown.view.setSelection(TextSelection::at({nearEnd, ByteOffset(0)}));
        settle();
        const LineNumber first = accessible->windowFirstLine();
        int start = 0;
        int end = 0;
        const QString line = accessible->textAtOffset(accessible->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        QCOMPARE(accessible->windowFirstLine(), first);
        accessible->setCursorPosition(accessible->cursorPosition());
        press(shown.view, "Down");
        settle();
        accessible->textAtOffset(accessible->cursorPosition(), QAccessible::SentenceBoundary, &start, &end);
        QCOMPARE(accessible->windowFirstLine(), first);
        // The reader's own caret: the window moves ahead, the caret's line first.
        accessible->setCursorPosition(accessible->cursorPosition());
        const QString read = accessible->textAtOffset(accessible->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        QCOMPARE(accessible->windowFirstLine(), nearEnd + LineCount(1));
        QCOMPARE(start, 0);
        QCOMPARE(read, QString::fromStdString(numbered(nearEnd.value + 1)) + "\n");
        QCOMPARE(accessible->cursorPosition(), 0);
        QCOMPARE(shown.view.caret(), (TextPosition{nearEnd + LineCount(1), ByteOffset(0)}));
    }

    // Each Ctrl+Right crosses the word the reader is told at the caret it left, to that
    // word's end, and Ctrl+Left crosses back the word told at the caret it comes to: the
    // word a reader says for a move is the one the move crossed.
    void wordMovesCrossTheWordsTold_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("words");  // as told, from the line's start
        QTest::newRow("a timestamp")
            << QByteArray("2024-12-19 10:00:00 INFO  worker.1")
            << QStringList{"2024", "-", "12", "-", "19 ", "10", ":", "00", ":", "00 ", "INFO  ", "worker", ".", "1"};
        QTest::newRow("a word and a number") << QByteArray("record 199987") << QStringList{"record ", "199987"};
        QTest::newRow("spaces first, marks in a run")
            << QByteArray("  (value), next") << QStringList{"  ", "(", "value", "), ", "next"};
        QTest::newRow("a tab, underscores and letters beyond ASCII")
            << QByteArray("\xc3\xbc" "ber_stra\xc3\x9f" "e\t12") << QStringList{QString::fromUtf8("\xc3\xbc" "ber_stra\xc3\x9f" "e\t"), "12"};
        QTest::newRow("a control character told by its name")
            << QByteArray("a\x1b[31mred") << QStringList{"a", " ESC[", "31mred"};
        QTest::newRow("a combining mark inside a word")
            << QByteArray("cafe\xcc\x81 au") << QStringList{QString::fromUtf8("cafe\xcc\x81 "), "au"};
    }
    void wordMovesCrossTheWordsTold()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, words);
        Shown shown(QByteArrayList{"before", line, "after"});
        TextViewAccessible* accessible = accessibleOf(shown.view);
        press(shown.view, "Down");
        settle();
        const int lineStart = accessible->cursorPosition();
        QCOMPARE(lineStart, 7);
        int start = 0;
        int end = 0;
        QList<int> stops{lineStart};
        for (const QString& word : words) {
            const int before = accessible->cursorPosition();
            QCOMPARE(accessible->textAtOffset(before, QAccessible::WordBoundary, &start, &end), word);
            QCOMPARE(start, before);
            press(shown.view, "C+Right");
            settle();
            QCOMPARE(accessible->cursorPosition(), end);
            stops.append(end);
        }
        QCOMPARE(shown.view.caret().line, LineNumber(1));
        QCOMPARE(accessible->textAtOffset(stops.last(), QAccessible::WordBoundary, &start, &end), "\n");
        for (auto word = words.crbegin(); word != words.crend(); ++word) {
            const int before = accessible->cursorPosition();
            press(shown.view, "C+Left");
            settle();
            const int after = accessible->cursorPosition();
            QCOMPARE(accessible->textAtOffset(after, QAccessible::WordBoundary, &start, &end), *word);
            QCOMPARE(start, after);
            QCOMPARE(end, before);
        }
        QCOMPARE(accessible->cursorPosition(), lineStart);
        // Before and after a word are the words beside it.
        QCOMPARE(accessible->textBeforeOffset(stops[1], QAccessible::WordBoundary, &start, &end), words.first());
        QCOMPARE(accessible->textAfterOffset(lineStart, QAccessible::WordBoundary, &start, &end),
                 words.size() > 1 ? words[1] : QString("\n"));
    }
};

QTEST_MAIN(TestAccessibleReading)
#include "tst_accessible_reading.moc"
