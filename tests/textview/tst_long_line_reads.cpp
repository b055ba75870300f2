#include "fake_line_source.h"
#include "shown_view.h"
#include "text_selection.h"
#include "text_view.h"

#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

using namespace lorvane;
using testing::FakeLineSource;
using testing::press;
using testing::Shown;
using textview::SourceChange;
using textview::TextPosition;
using textview::TextView;

namespace {

// Steps as "Reload Frame FarLeft DClick", any other being keys as press() takes them.
void act(Shown& shown, const QString& steps)
{
    TextView& view = shown.view;
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step == "Reload")
            view.sourceChanged(SourceChange::Replaced);
        else if (step == "Frame")
            view.viewport()->repaint();
        else if (step == "FarLeft")
            view.scrollBy(-100'000, LineCount(0));
        else if (step == "DClick")  // mid-viewport, on the second line
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                               QPoint(view.viewport()->width() / 2, shown.lineHeight() * 3 / 2));
        else
            press(view, step);
    }
}

} // namespace

class LongLineReadsTest : public QObject {
    Q_OBJECT

private slots:
    void longLineIsReadInBoundedPieces_data();
    void longLineIsReadInBoundedPieces();
    void copyAcrossPiecesKeepsCharactersWhole_data();
    void copyAcrossPiecesKeepsCharactersWhole();
    void everyByteOfALineWiderThanAScrollBarCanCount_data();
    void everyByteOfALineWiderThanAScrollBarCanCount();
};

void LongLineReadsTest::longLineIsReadInBoundedPieces_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<qint64>("readBound");     // bytes the steps may copy out of the source
    QTest::addColumn<qint64>("requestBound");  // bytes one read may ask for
    QTest::addColumn<bool>("caretAtEnd");
    QTest::addColumn<QString>("copied");       // what the clipboard then holds, if not empty
    constexpr qint64 kiB = 1024;
    constexpr qint64 frame = 256 * kiB;
    constexpr qint64 readAhead = textview::LineReader::kLayoutReadAhead;
    constexpr qint64 line = qint64(64) << 20;
    // The caret is on the long line, at its start, before the steps of every row.
    QTest::newRow("first frame") << "Reload Down" << "Frame" << frame << readAhead << false << "";
    QTest::newRow("End, and a frame there") << "Down" << "End Frame" << line + line / 16 << readAhead << true << "";
    QTest::newRow("frame far back from the end") << "Down End Frame" << "FarLeft Frame" << frame << readAhead << true << "";
    QTest::newRow("word right") << "Down Frame" << "C+Right Frame" << frame << readAhead << false << "";
    QTest::newRow("word left from the end") << "Down End Frame" << "C+Left Frame" << frame << readAhead << false << "";
    QTest::newRow("double click") << "Down Frame" << "DClick Frame" << frame << readAhead << false << "";
    QTest::newRow("double click near the end") << "Down End Frame" << "DClick Frame" << frame << readAhead << false << "";
    QTest::newRow("copy the first word") << "Down CS+Right Frame" << "C+C" << kiB << kiB << false << "2024";
    QTest::newRow("copy the last word") << "Down End CS+Left Frame" << "C+C" << kiB << kiB << false << "42";
}

// A line of 64 MiB without a break is read in pieces by frames, keys, clicks and
// copies, each reading no more than what it shows or looks at; only the jump to the
// end has to measure the line, and reads it once.
void LongLineReadsTest::longLineIsReadInBoundedPieces()
{
    QFETCH(QString, setup);
    QFETCH(QString, steps);
    QFETCH(qint64, readBound);
    QFETCH(qint64, requestBound);
    QFETCH(bool, caretAtEnd);
    QFETCH(QString, copied);
    const std::string pattern = "2024-05-01 12:00:00 \xc3\xa9v\xc3\xa9nement\t\xf0\x9f\x93\x88value=42 ";
    const auto period = static_cast<std::int64_t>(pattern.size());
    // Without the last space, so that the line ends in a word.
    const std::int64_t length = (std::int64_t{64} << 20) / period * period - 1;
    auto text = std::make_unique<FakeLineSource>(std::vector<std::string>{"before", "", "after"});
    text->repeatLine(1, pattern, length);
    Shown shown(std::move(text));
    act(shown, setup);
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    shown.source->clearCounts();

    act(shown, steps);
    QVERIFY2(shown.source->bytesCopied <= readBound, qPrintable(QString::number(shown.source->bytesCopied)));
    QVERIFY2(shown.source->largestRead <= std::size_t(requestBound), qPrintable(QString::number(shown.source->largestRead)));
    QCOMPARE(shown.view.caret().line, LineNumber(1));
    if (caretAtEnd)
        QCOMPARE(shown.view.caret().byte, ByteOffset(length));
    if (!copied.isEmpty())
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
}

void LongLineReadsTest::copyAcrossPiecesKeepsCharactersWhole_data()
{
    QTest::addColumn<QByteArray>("straddling");  // bytes that meet the end of a piece
    QTest::addColumn<int>("before");             // how many of them lie before it
    QTest::addColumn<int>("start");              // where the selection starts in the line
    const QByteArray smile("\xf0\x9f\x98\x80");
    QTest::newRow("2-byte character") << QByteArray("\xc3\xa9") << 1 << 0;
    QTest::newRow("3-byte character, 1 byte before") << QByteArray("\xe2\x82\xac") << 1 << 0;
    QTest::newRow("3-byte character, 2 bytes before") << QByteArray("\xe2\x82\xac") << 2 << 0;
    QTest::newRow("4-byte character, 1 byte before") << smile << 1 << 0;
    QTest::newRow("4-byte character, 3 bytes before") << smile << 3 << 0;
    QTest::newRow("4-byte character just after") << smile << 0 << 0;
    QTest::newRow("pieces counted from the selection start") << smile << 2 << 7;
    QTest::newRow("sequence cut short") << QByteArray("\xf0\x9f\x98z") << 3 << 0;
    QTest::newRow("stray continuation bytes") << QByteArray("\x80\x80\x80\x80\x80") << 2 << 0;
}

// Copying reads a line a piece at a time; whatever lies where one piece ends, the text
// is what decoding the selected bytes together gives.
void LongLineReadsTest::copyAcrossPiecesKeepsCharactersWhole()
{
    QFETCH(QByteArray, straddling);
    QFETCH(int, before);
    QFETCH(int, start);
    const auto piece = static_cast<std::size_t>(textview::kCopyPieceBytes.value);
    const std::string around = straddling.toStdString();
    // The bytes meet the end of the first piece, and about that of the second.
    const std::string line = std::string(std::size_t(start), 'x') + std::string(piece - std::size_t(before), 'a')
        + around + std::string(piece - std::size_t(before) - around.size(), 'b') + around + "end";
    const FakeLineSource source(std::vector<std::string>{"first", line, "last"});
    const TextPosition from{LineNumber(1), ByteOffset(start)};
    const auto tail = static_cast<std::size_t>(start);
    const auto check = [&](TextPosition to, const QString& expected) {
        source.clearCounts();
        const QString text = textview::copyText(textview::TextSelection{from, to}, source);
        const auto differs = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
        QVERIFY2(text == expected, qPrintable(QStringLiteral("differs at %1 of %2").arg(differs.first - text.begin()).arg(expected.size())));
        // The selection is read about once, never all in one request.
        QVERIFY(source.bytesCopied <= std::int64_t(line.size() + 64));
        QVERIFY(source.largestRead <= piece + 16);
    };
    check(TextPosition{LineNumber(1), ByteOffset(static_cast<std::int64_t>(line.size() - 2))},
          textview::toCopyText(std::string_view(line).substr(tail, line.size() - 2 - tail)));
    check(TextPosition{LineNumber(2), ByteOffset(2)},
          textview::toCopyText(std::string_view(line).substr(tail)) + QStringLiteral("\nla"));
}

void LongLineReadsTest::everyByteOfALineWiderThanAScrollBarCanCount_data()
{
    QTest::addColumn<QByteArray>("pattern");
    // Past the INT_MAX / 2 pixels a scroll bar's range is kept within: tabs get there in
    // the fewest bytes (some fifty pixels each), the widest letter next.
    QTest::newRow("tabs") << QByteArray(64, '\t');
    QTest::newRow("wide letters") << QByteArray(64, 'W');
}

void LongLineReadsTest::everyByteOfALineWiderThanAScrollBarCanCount()
{
    QFETCH(QByteArray, pattern);
    auto source = std::make_unique<FakeLineSource>(std::vector<std::string>{"first", "", "last"});
    const textview::LayoutMetrics metrics(QApplication::font());
    const qreal byteWidth = pattern.front() == '\t' ? metrics.tabWidth() : metrics.advance(U'W');
    constexpr qreal kBarRange = std::numeric_limits<int>::max() / 2;
    const auto length = static_cast<std::int64_t>(1.25 * kBarRange / byteWidth);
    source->repeatLine(1, pattern.toStdString(), length);
    Shown shown(std::move(source));
    TextView& view = shown.view;
    // The End key on the long line: the caret at its last byte, in view.
    press(view, "Down End");
    QCOMPARE(view.caret(), (TextPosition{LineNumber(1), ByteOffset(length)}));
    textview::LineLayout layout(*shown.source, LineNumber(1), metrics);
    const qreal end = layout.xAt(ByteOffset(length));
    QVERIFY(end > kBarRange);
    QVERIFY2(qreal(view.horizontalOffset()) <= end && end < qreal(view.horizontalOffset()) + view.viewport()->width(),
             qPrintable(QStringLiteral("end at %1, view from %2").arg(end).arg(view.horizontalOffset())));
    // The scroll bar, dragged to its end, shows the line's end too.
    press(view, "Home");
    QCOMPARE(view.horizontalOffset(), 0);
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QVERIFY(end < qreal(view.horizontalOffset()) + view.viewport()->width());
    QVERIFY(qreal(view.horizontalOffset()) + view.viewport()->width() <= end + 4 * metrics.averageCharWidth() + 8);
}

QTEST_MAIN(LongLineReadsTest)
#include "tst_long_line_reads.moc"
