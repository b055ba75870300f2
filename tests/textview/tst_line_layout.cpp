#include "fake_line_source.h"
#include "one_line.h"
#include "line_layout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <string>
#include <utility>

using namespace lorvane;
using testing::OneLine;
using textview::LayoutMetrics;
using textview::LineLayout;

namespace {

std::vector<ByteOffset> charStarts(std::string_view bytes)
{
    std::vector<ByteOffset> starts;
    for (std::size_t at = 0; at < bytes.size(); at += static_cast<std::size_t>(textview::decodeChar(bytes, at).length))
        starts.emplace_back(static_cast<std::int64_t>(at));
    return starts;
}

// A layout of a line that its own source holds.
bool onTabStop(qreal x, qreal tab)
{
    const qreal stops = x / tab;
    return std::abs(stops - std::round(stops)) < 1e-6;
}

} // namespace

class LineLayoutTest : public QObject {
    Q_OBJECT
    QFont font_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);

private slots:
    void tabsAlignToStopsFromTheLineStart_data();
    void tabsAlignToStopsFromTheLineStart();
    void measuringAheadAgreesWithLayingOut_data();
    void measuringAheadAgreesWithLayingOut();
    void hitTestingFindsEveryChar();
    void segmentCutsFallBetweenClusters_data();
    void segmentCutsFallBetweenClusters();
    void randomMixesMeasureAsTheyLayOut();
    void farPartOfLongLineIsMeasuredOnceThenLaidOutAlone();
    void knownZerosAreMeasuredWithoutReading_data();
    void knownZerosAreMeasuredWithoutReading();
    void aHoleOfGigabytesIsCrossedAtOnce();
    void textAfterAHugeClusterIsShown_data();
    void textAfterAHugeClusterIsShown();
};

void LineLayoutTest::tabsAlignToStopsFromTheLineStart_data()
{
    QTest::addColumn<QByteArray>("line");
    // Prefixes put the tab inside the first segment, just after a segment start, and
    // after a two-byte character that straddles the cut between segments.
    QTest::newRow("tab first") << QByteArray("\tx");
    QTest::newRow("short prefix") << QByteArray("abc\tx");
    QTest::newRow("prefix wider than a stop") << QByteArray("abcdefghijkl\tx");
    QTest::newRow("second segment") << QByteArray(3000, 'a').append("\tx");
    QTest::newRow("at the segment cut") << QByteArray(int(LineLayout::kSegmentBytes), 'w').append("\tx");
    QTest::newRow("character over the cut")
        << QByteArray(int(LineLayout::kSegmentBytes) - 1, 'i').append("\xc3\xa9\tx");
    QTest::newRow("tabs after tabs") << QByteArray(5000, '\t').append("x");
}

void LineLayoutTest::tabsAlignToStopsFromTheLineStart()
{
    QFETCH(QByteArray, line);
    const std::string_view bytes(line.constData(), static_cast<std::size_t>(line.size()));
    const LayoutMetrics metrics(font_);
    OneLine one(bytes, metrics);
    LineLayout& layout = one.layout;
    const ByteOffset tab(line.lastIndexOf('\t'));
    const ByteOffset after = tab + ByteCount(1);
    const qreal xAfter = layout.xAt(after);
    QVERIFY2(onTabStop(xAfter, metrics.tabWidth()), qPrintable(QString::number(xAfter)));
    QVERIFY(xAfter > layout.xAt(tab));
    QVERIFY(xAfter - layout.xAt(tab) <= metrics.tabWidth() + 1e-6);
}

// Reaching a far segment by measuring the ones before it must give the same positions as
// laying out every segment in order, or glyphs and tabs would move as the view scrolls.
void LineLayoutTest::measuringAheadAgreesWithLayingOut_data()
{
    QTest::addColumn<QByteArray>("rare");
    QTest::newRow("tabs, a 3-byte character, a control") << QByteArray("\t\xe2\x82\xac\x01");
    QTest::newRow("invalid bytes and Windows-1252") << QByteArray("\x80\x9f\xff\xc3(\x7f");
    QTest::newRow("outside the BMP, split at segment ends") << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98");
    QTest::newRow("bytes next to the printable range") << QByteArray("\x1f \x7e\x7f~");
    QTest::newRow("bidi and format marks") << QByteArray("\xe2\x80\xae\xef\xbb\xbf\xe2\x81\xa6\t");
    QTest::newRow("a cluster longer than one shows") << QByteArray("e").append(QByteArray("\xcc\x81").repeated(40));
    QTest::newRow("shaped scripts") << QByteArray("\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 \xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7 "
                                                  "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xd7\xa9\xd7\x9c");
}

// Measuring a segment in one pass must land where laying it out glyph by glyph does,
// whatever the segment holds.
void LineLayoutTest::measuringAheadAgreesWithLayingOut()
{
    QFETCH(QByteArray, rare);
    std::string line;
    for (int i = 0; line.size() < 40 * LineLayout::kSegmentBytes; ++i)
        line += "k" + std::to_string(i) + (i % 7 == 0 ? rare.toStdString() : " ");
    const LayoutMetrics metrics(font_);
    const auto charAt = [&](std::size_t at) {
        return ByteOffset(static_cast<std::int64_t>(textview::charStartAtOrBefore(line, at)));
    };
    // Asked in order for a decoded character inside each segment, a layout lays every segment out,
    // each from where the one before ended; only the end is measured.
    OneLine laidOutLine(line, metrics);
    LineLayout& laidOut = laidOutLine.layout;
    std::vector<qreal> laidOutX;
    std::vector<std::size_t> inside;
    for (std::size_t at = LineLayout::kSegmentBytes / 2; at < line.size(); at += LineLayout::kSegmentBytes)
        inside.push_back(at);
    inside.push_back(line.size() - 1);
    for (std::size_t at : inside)
        laidOutX.push_back(laidOut.xAt(charAt(at)));
    QVERIFY(laidOut.width().has_value());

    OneLine measuredLine(line, metrics);
    LineLayout& measured = measuredLine.layout;
    QCOMPARE(measured.measuredWidth(), *laidOut.width());
    for (std::size_t i = 0; i < inside.size(); ++i)
        QCOMPARE(measured.xAt(charAt(inside[i])), laidOutX[i]);
}

void LineLayoutTest::hitTestingFindsEveryChar()
{
    const std::string line = "plain \xc3\xa9t\xc3\xa9\t\xe4\xb8\xad\xe6\x96\x87 \x01\x7f \xff\x80 tail";
    const LayoutMetrics metrics(font_);
    OneLine one(line, metrics);
    LineLayout& layout = one.layout;
    const auto starts = charStarts(line);
    qreal previous = -1;
    for (const ByteOffset start : starts) {
        const qreal x = layout.xAt(start);
        QVERIFY2(x > previous, qPrintable(QStringLiteral("byte %1").arg(start.value)));
        QCOMPARE(layout.byteAt(x + 0.25), start);
        previous = x;
    }
    QCOMPARE(layout.byteAt(-10), ByteOffset(0));
    QCOMPARE(layout.byteAt(1e9), ByteOffset(0) + layout.length());
    QVERIFY(*layout.width() > previous);
}

void LineLayoutTest::farPartOfLongLineIsMeasuredOnceThenLaidOutAlone()
{
    const std::string line(4 << 20, 'm');
    const LayoutMetrics metrics(font_);
    std::int64_t decoded = 0;
    OneLine one(line, metrics, &decoded);
    LineLayout& layout = one.layout;

    const auto readAhead = static_cast<std::int64_t>(textview::LineReader::kLayoutReadAhead);
    const auto copied = [&] { return std::exchange(one.source.bytesCopied, 0); };

    QVERIFY(!layout.runsIn(0, 800).empty());
    QVERIFY(decoded <= std::int64_t(2 * LineLayout::kSegmentBytes));
    QVERIFY(copied() <= readAhead);

    // The line is read once on the way, a read-ahead at a time, never whole.
    const qreal far = layout.xAt(ByteOffset(3 << 20));
    QVERIFY(decoded >= (3 << 20));
    QVERIFY2(copied() <= (3 << 20) + readAhead, "read the line more than once");
    QVERIFY(one.source.largestRead <= std::size_t(readAhead));
    decoded = 0;
    QVERIFY(!layout.runsIn(far, far + 800).empty());
    QVERIFY(!layout.runsIn(far - 300, far + 500).empty());
    QVERIFY2(decoded <= std::int64_t(4 * LineLayout::kSegmentBytes), qPrintable(QString::number(decoded)));
    QVERIFY(copied() <= readAhead);
    QVERIFY(layout.cachedSegments() <= 2);
}

void LineLayoutTest::knownZerosAreMeasuredWithoutReading_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("zeros");
    QTest::addColumn<QByteArray>("after");
    const int segment = int(LineLayout::kSegmentBytes);
    QTest::newRow("from the start, to the end") << QByteArray() << 150 * segment << QByteArray();
    QTest::newRow("after a tab and UTF-8, mid-segment") << QByteArray("ab\t\xC3\xA9") << 150 * segment + 77
                                                      << QByteArray("\xE2\x82\xAC end");
    QTest::newRow("on segment edges") << QByteArray(segment, 'x') << 40 * segment << QByteArray(segment, 'y');
    QTest::newRow("three segments, before marks") << QByteArray("z") << 3 * segment << QByteArray("e\xCC\x81\xCC\x81 tail");
    QTest::newRow("shorter than a segment") << QByteArray("a") << segment - 3 << QByteArray("b");
}

void LineLayoutTest::knownZerosAreMeasuredWithoutReading()
{
    // A line whose zeros are known lays out as the same line read byte by byte.
    QFETCH(QByteArray, before);
    QFETCH(int, zeros);
    QFETCH(QByteArray, after);
    const std::string line = before.toStdString() + std::string(std::size_t(zeros), '\0') + after.toStdString();
    const LayoutMetrics metrics(font_);
    OneLine read(line, metrics);
    OneLine known(line, metrics);
    known.source.knowZeros(0, before.size(), before.size() + zeros);
    const auto length = std::int64_t(line.size());
    const auto segment = std::int64_t(LineLayout::kSegmentBytes);

    // Jumps to the end first, then back to every segment edge and the bytes around the run.
    QCOMPARE(known.layout.xAt(ByteOffset(length)), read.layout.xAt(ByteOffset(length)));
    QVERIFY2(known.source.bytesCopied < 24 * segment + 2 * std::int64_t(textview::LineReader::kLayoutReadAhead),
             qPrintable(QString::number(known.source.bytesCopied)));
    std::vector<std::int64_t> offsets;
    for (std::int64_t at = 0; at <= length; at += segment)
        offsets.insert(offsets.end(), {at, std::max<std::int64_t>(0, at - 1), std::min(length, at + 1)});
    for (const std::int64_t at : {before.size() - 1, before.size(), before.size() + zeros - 1, before.size() + zeros})
        offsets.push_back(std::clamp<std::int64_t>(at, 0, length));
    for (const std::int64_t at : offsets) {
        if (textview::charStartAtOrBefore(line, std::size_t(at)) != std::size_t(at) && at < length)
            continue;
        QCOMPARE(known.layout.xAt(ByteOffset(at)), read.layout.xAt(ByteOffset(at)));
        const qreal x = read.layout.xAt(ByteOffset(at)) + 0.3;
        QCOMPARE(known.layout.byteAt(x), read.layout.byteAt(x));
        const auto knownRuns = known.layout.runsIn(x - 40, x + 400);
        const auto readRuns = read.layout.runsIn(x - 40, x + 400);
        QCOMPARE(knownRuns.size(), readRuns.size());
        for (std::size_t i = 0; i < knownRuns.size(); ++i) {
            QCOMPARE(knownRuns[i]->x, readRuns[i]->x);
            QCOMPARE(knownRuns[i]->begin, readRuns[i]->begin);
            QCOMPARE(knownRuns[i]->end, readRuns[i]->end);
        }
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("at byte %1").arg(at)));
    }
    QCOMPARE(known.layout.width(), read.layout.width());
}

void LineLayoutTest::aHoleOfGigabytesIsCrossedAtOnce()
{
    // 16 GiB of known zeros: the end is found, shown and hit without reading the line,
    // and the layout keeps a few entries, not one a segment.
    constexpr std::int64_t kLength = std::int64_t{16} << 30;
    testing::FakeLineSource source(1, [](std::int64_t) { return std::string(); }, kLength);
    source.repeatLine(0, std::string(1, '\0'), kLength);
    source.knowZeros(0, 0, kLength);
    const LayoutMetrics metrics(font_);
    LineLayout layout(source, LineNumber(0), metrics);
    const qreal end = layout.xAt(ByteOffset(kLength));
    QCOMPARE(layout.width(), std::optional<qreal>(end));
    const LayoutMetrics::FixedAdvance nul = metrics.advanceAt(std::string_view("\0", 1), 0);
    QCOMPARE(end, qreal(kLength) * nul.subpixels / LayoutMetrics::kSubpixelsPerPixel);
    const std::vector<const textview::GlyphRun*> runs = layout.runsIn(end - 500, end);
    QVERIFY(!runs.empty());
    QCOMPARE(runs.back()->end, ByteOffset(kLength));
    QCOMPARE(layout.byteAt(end - 0.1), ByteOffset(kLength));
    const ByteOffset middle = layout.byteAt(end / 2);
    QVERIFY(std::abs(middle.value - kLength / 2) <= 1);
    QVERIFY2(source.bytesCopied < (std::int64_t{4} << 20), qPrintable(QString::number(source.bytesCopied)));
}

void LineLayoutTest::textAfterAHugeClusterIsShown_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<int>("count");
    // Far more than the segments one request lays out: 40 and 43 segments of marks.
    QTest::newRow("combining acute accents") << QByteArray("\xCC\x81") << 40'000;
    QTest::newRow("combining dots below") << QByteArray("\xCC\xA3") << 44'000;
}

void LineLayoutTest::textAfterAHugeClusterIsShown()
{
    QFETCH(QByteArray, mark);
    QFETCH(int, count);
    const LayoutMetrics metrics(QApplication::font());
    const std::string before = "e";
    const std::string after = " and the text after it";
    const std::string line = before + mark.repeated(count).toStdString() + after;
    OneLine one(line, metrics);
    const ByteOffset afterAt(static_cast<std::int64_t>(line.size() - after.size()));
    // A view as wide as the text: its frame must reach the text after the marks, and
    // show the marks beyond what one cluster draws as one box that counts them.
    const qreal right = one.layout.xAt(ByteOffset(0) + ByteCount(static_cast<std::int64_t>(line.size()))) + 10;
    bool reachesTheText = false;
    QStringList boxes;
    for (const textview::GlyphRun* run : one.layout.runsIn(0, right)) {
        reachesTheText = reachesTheText || (run->begin <= afterAt && afterAt < run->end);
        if (run->kind == textview::RunKind::Box && run->shape)
            boxes << run->shape->text;
    }
    QVERIFY(reachesTheText);
    QCOMPARE(boxes.size(), 1);
    // The box counts the whole cluster's rest, over all the segments it spans.
    QCOMPARE(boxes.first(), QStringLiteral("+%1").arg(count - textview::kMaxClusterExtenders));
    QVERIFY(one.layout.xAt(afterAt) < 40 * metrics.averageCharWidth());
}

void LineLayoutTest::segmentCutsFallBetweenClusters_data()
{
    QTest::addColumn<QByteArray>("cluster");
    QTest::addColumn<int>("inside");  // besides its start, where a cluster of the repeated text starts; -1 none
    // Text with no ASCII byte to cut at, repeated over several segments.
    QTest::newRow("han") << QByteArray("\xe4\xb8\xad") << -1;
    QTest::newRow("devanagari conjunct") << QByteArray("\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7") << -1;
    QTest::newRow("emoji ZWJ sequence")
        << QByteArray("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7") << -1;
    QTest::newRow("flags between dots") << QByteArray("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xc2\xb7") << 8;
    QTest::newRow("hangul jamo") << QByteArray("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab") << -1;
    QTest::newRow("letter and marks") << QByteArray("\xc3\xa9\xcc\x81\xcc\xa3") << -1;
}

// A stretch of segments is shaped alone: a cut inside a cluster would draw its halves apart.
void LineLayoutTest::segmentCutsFallBetweenClusters()
{
    QFETCH(QByteArray, cluster);
    QFETCH(int, inside);
    const auto bytes = int(3 * LineLayout::kMaxStretchSegments * LineLayout::kSegmentBytes);
    const QByteArray line = QByteArray("x").append(cluster.repeated(bytes / cluster.size()));
    const LayoutMetrics metrics(font_);
    OneLine one(line.toStdString(), metrics);
    const auto runs = one.layout.runsIn(0, 1e9);
    QVERIFY(runs.size() >= 3);
    for (const textview::GlyphRun* run : runs) {
        const std::int64_t from = run->begin.value - 1;  // past the leading x
        QVERIFY2(from == -1 || from % cluster.size() == 0 || from % cluster.size() == inside, qPrintable(QString::number(run->begin.value)));
    }
}

// Lines of random pieces of every kind the layout tells apart, a few segments long: a
// layout measured to its end must agree with one laid out segment by segment.
void LineLayoutTest::randomMixesMeasureAsTheyLayOut()
{
    static const char* const pieces[] = {
        "log text ", "\t", "\x1b[0m", "\x7f", "\xff\x80", "\xc3\xa9", "e\xcc\x81\xcc\xa3",
        "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "\xd7\xa9\xd7\x9c", "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7",
        "\xe2\x80\xae", "\xe2\x80\x8b", "\xef\xbb\xbf", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9", "\xe4\xb8\xad\xe6\x96\x87", "\xcc\x81",
        "\xe2\x80\x8d", "\xf3\xa0\x81\xa8", "\xe1\x84\x92\xe1\x85\xa1",
    };
    const LayoutMetrics metrics(font_);
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525U + 1013904223U; };
    for (int round = 0; round < 60; ++round) {
        std::string line;
        const std::size_t length = next() % (5 * LineLayout::kSegmentBytes);
        while (line.size() < length) {
            const char* piece = pieces[next() % std::size(pieces)];
            // Runs of marks long enough to pass the most a cluster shows, now and then.
            const int repeat = next() % 8 == 0 ? static_cast<int>(next() % 80) : 1;
            for (int i = 0; i < repeat; ++i)
                line += piece;
        }
        OneLine measured(line, metrics);
        const qreal end = measured.layout.measuredWidth();
        OneLine laidOut(line, metrics);
        qreal right = 0;
        for (qreal left = 0; left <= end; left += 800) {
            for (const textview::GlyphRun* run : laidOut.layout.runsIn(left, left + 800))
                right = std::max(right, run->x + run->width);
        }
        QCOMPARE(*laidOut.layout.width(), end);
        QVERIFY2(line.empty() || right == end, qPrintable(QStringLiteral("round %1: runs end at %2, the line at %3")
                                                            .arg(round).arg(right).arg(end)));
    }
}

QTEST_MAIN(LineLayoutTest)
#include "tst_line_layout.moc"
