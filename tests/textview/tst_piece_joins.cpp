#include "fake_line_source.h"
#include "one_line.h"
#include "line_layout.h"

#include <QApplication>
#include <QRawFont>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace lorvane;
using testing::OneLine;
using textview::GlyphRun;
using textview::LayoutMetrics;
using textview::LineLayout;
using textview::RunKind;

namespace {

struct Glyph {
    qreal x;
    quint32 index;
};

std::vector<Glyph> sortedByX(std::vector<Glyph> glyphs)
{
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    return glyphs;
}

void appendShaped(std::vector<Glyph>& out, const textview::ShapedText& shaped, qreal x)
{
    for (const QGlyphRun& run : shaped.glyphs) {
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            out.push_back({x + positions[i].x(), indexes[i]});
    }
}

// What the runs draw, left to right.
std::vector<Glyph> drawnGlyphs(const std::vector<const GlyphRun*>& runs, const LayoutMetrics& metrics)
{
    std::vector<Glyph> out;
    for (const GlyphRun* run : runs) {
        if (run->kind == RunKind::Shaped)
            appendShaped(out, *run->shaped, run->x);
        if (run->kind != RunKind::Glyphs)
            continue;
        for (std::size_t i = 0; i < run->shown.size(); ++i)
            out.push_back({run->glyphX[i], metrics.drawnGlyph(run->shown[i]).index});
    }
    return sortedByX(out);
}

// The text shaped whole, as one run: what a line laid out in pieces must look like.
std::unique_ptr<textview::ShapedText> shapedWhole(const QString& text, const LayoutMetrics& metrics)
{
    return textview::shapeText(text, std::vector<std::int32_t>(static_cast<std::size_t>(text.size()) + 1, 0), {},
                               metrics);
}

QByteArray utf8(const char8_t* text)
{
    return QByteArray(reinterpret_cast<const char*>(text));
}

// Five-letter words from a run of letters, each its own, joined by a separator.
QByteArray numberedWords(char32_t firstLetter, int letters, int count, const QString& separator)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += separator;
        const char32_t prefix[] = {firstLetter + 1, firstLetter + 2};
        text += QString::fromUcs4(prefix, 2);
        for (int n = i, digit = 0; digit < 3; ++digit, n /= letters) {
            const char32_t c = firstLetter + static_cast<char32_t>(n % letters);
            text += QString::fromUcs4(&c, 1);
        }
    }
    return text.toUtf8();
}

bool hasEmojiFont(const LayoutMetrics& metrics)
{
    return !metrics.emojiFamily().isEmpty();
}

} // namespace

class PieceJoinsTest : public QObject {
    Q_OBJECT

private slots:
    void piecesDrawAsTheWholeLine_data();
    void piecesDrawAsTheWholeLine();
    void wordsOfALongRightToLeftLineKeepTheirOrder_data();
    void wordsOfALongRightToLeftLineKeepTheirOrder();
    void flagsPastTheFirstPiecePairFromTheLineStart();
    void arabicJoinsAcrossACut();
};

void PieceJoinsTest::piecesDrawAsTheWholeLine_data()
{
    QTest::addColumn<QByteArray>("line");
    const QString space(' ');
    // Segments inside one stretch, right to left across their cuts.
    QTest::newRow("hebrew, 400 words") << numberedWords(U'\u05D0', 22, 400, space);
    QTest::newRow("arabic, 400 words") << numberedWords(U'\u0628', 20, 400, space);
    // Words whose shaped width is far from their characters' advances.
    QTest::newRow("devanagari words") << utf8(u8"नमस्ते क्षत्रिय ").repeated(200);
    // Separate stretches, cut between Latin letters.
    QTest::newRow("latin and devanagari") << utf8(u8"abc नमस्ते def क्षत्रिय ").repeated(200);
    QTest::newRow("latin and hebrew") << utf8(u8"abc שלום def עולם ").repeated(300);
    // Joined letters with no ASCII for many segments.
    QTest::newRow("arabic without spaces") << QByteArray("x").append(utf8(u8"بتثجحخبتثجحخبتثجحخ،").repeated(150));
    // As long as Qt shapes whole (below 4096 UTF-16 code units), over several segments.
    QTest::newRow("flags past 2 KiB") << QByteArray("X ").append(utf8(u8"🇺🇸🇦🇷").repeated(450));
}

// A line laid out in pieces draws each glyph where the text shaped whole has it, within
// a pixel, and measures as wide as that text: pieces neither gap nor overlap, and the
// line's range ends where its text does.
void PieceJoinsTest::piecesDrawAsTheWholeLine()
{
    QFETCH(QByteArray, line);
    const LayoutMetrics metrics(QApplication::font());
    if (QTest::currentDataTag() == QLatin1String("flags past 2 KiB") && !hasEmojiFont(metrics))
        QSKIP("no emoji font");
    const QString text = QString::fromUtf8(line);
    const auto whole = shapedWhole(text, metrics);
    std::vector<Glyph> expected;
    appendShaped(expected, *whole, 0);
    expected = sortedByX(expected);
    const qreal wholeWidth = whole->layout.lineAt(0).horizontalAdvance();

    OneLine measured(line, metrics);
    const qreal width = measured.layout.measuredWidth();
    QVERIFY2(std::abs(width - wholeWidth) <= 1, qPrintable(QStringLiteral("measured %1, shaped whole %2")
                                                                .arg(width).arg(wholeWidth)));

    // As a view scrolling along the line asks for them, a screen at a time.
    OneLine laidOut(line, metrics);
    std::vector<Glyph> drawn;
    ByteOffset seen(-1);
    for (qreal left = 0; left < width; left += 1000) {
        std::vector<const GlyphRun*> runs;
        for (const GlyphRun* run : laidOut.layout.runsIn(left, left + 1000)) {
            if (run->begin > seen || (run->begin == seen && run->end == run->begin))
                runs.push_back(run);
            seen = std::max(seen, run->begin);
        }
        const auto glyphs = drawnGlyphs(runs, metrics);
        drawn.insert(drawn.end(), glyphs.begin(), glyphs.end());
    }
    drawn = sortedByX(drawn);
    QCOMPARE(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        QVERIFY2(drawn[i].index == expected[i].index && std::abs(drawn[i].x - expected[i].x) <= 1,
                 qPrintable(QStringLiteral("glyph %1: %2 at %3, shaped whole %4 at %5")
                                .arg(i).arg(drawn[i].index).arg(drawn[i].x).arg(expected[i].index).arg(expected[i].x)));
    }
}

void PieceJoinsTest::wordsOfALongRightToLeftLineKeepTheirOrder_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("hebrew, spaces") << numberedWords(U'\u05D0', 22, 400, " ") << QByteArray(" ");
    QTest::newRow("hebrew, zero width spaces") << numberedWords(U'\u05D0', 22, 400, QString(QChar(0x200B)))
                                               << utf8(u8"\u200B");
    QTest::newRow("arabic, spaces") << numberedWords(U'\u0628', 20, 400, " ") << QByteArray(" ");
}

// A line of right-to-left words reads from its right end: its last word is drawn at its
// start, and each word left of the one before it, across the cuts between segments and
// with marks between the words.
void PieceJoinsTest::wordsOfALongRightToLeftLineKeepTheirOrder()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, separator);
    QVERIFY(line.size() > 2 * int(LineLayout::kSegmentBytes));
    const LayoutMetrics metrics(QApplication::font());
    OneLine one(line, metrics);
    const auto runs = one.layout.runsIn(0, 1e6);
    qreal previous = 1e9;
    int word = 0;
    for (qsizetype from = 0; from < line.size(); ++word) {
        qsizetype to = line.indexOf(separator, from);
        if (to < 0)
            to = line.size();
        qreal left = 1e9;
        for (const GlyphRun* run : runs) {
            for (const auto& span : run->spansOf(ByteOffset(from), ByteOffset(to)))
                left = std::min(left, span.first);
        }
        QVERIFY2(left < previous, qPrintable(QStringLiteral("word %1 at %2, the one before at %3")
                                                 .arg(word).arg(left).arg(previous)));
        previous = left;
        from = to + separator.size();
    }
    QCOMPARE(word, 400);
    QVERIFY2(previous < metrics.averageCharWidth(), "the last word is not at the line's start");
}

// Regional indicators pair from the line start however far they go: past the first
// segment, a flag's halves are not taken from two flags.
void PieceJoinsTest::flagsPastTheFirstPiecePairFromTheLineStart()
{
    const LayoutMetrics metrics(QApplication::font());
    if (!hasEmojiFont(metrics))
        QSKIP("no emoji font");
    const QByteArray pair = utf8(u8"🇺🇸🇦🇷");
    const auto alone = shapedWhole(QString::fromUtf8(pair), metrics);
    std::vector<Glyph> flags;
    appendShaped(flags, *alone, 0);
    QCOMPARE(flags.size(), std::size_t(2));
    const QByteArray line = QByteArray("X ").append(pair.repeated(3000));
    OneLine one(line, metrics);
    const std::vector<Glyph> drawn = drawnGlyphs(one.layout.runsIn(0, 1e7), metrics);
    QCOMPARE(drawn.size(), std::size_t(2 + 6000));
    for (std::size_t i = 2; i < drawn.size(); ++i)
        QVERIFY2(drawn[i].index == flags[(i - 2) % 2].index, qPrintable(QStringLiteral("flag %1").arg(i - 2)));
    // Measured to its end, as wide as its flags.
    OneLine measured(line, metrics);
    const qreal width = measured.layout.measuredWidth() - measured.layout.xAt(ByteOffset(2));
    const qreal flagsWidth = 3000 * alone->layout.lineAt(0).horizontalAdvance();
    QVERIFY2(std::abs(width - flagsWidth) <= 1, qPrintable(QStringLiteral("%1 against %2").arg(width).arg(flagsWidth)));
}

// Arabic letters join across a cut between segments with no ASCII near: each word is drawn
// in the forms it takes alone.
void PieceJoinsTest::arabicJoinsAcrossACut()
{
    const LayoutMetrics metrics(QApplication::font());
    const QByteArray word = utf8(u8"بتثجحخبتثجحخبتثجحخ");
    const QByteArray comma = utf8(u8"،");
    const auto alone = shapedWhole(QString::fromUtf8(word), metrics);
    QList<quint32> forms;
    for (const QGlyphRun& run : alone->glyphs)
        forms += run.glyphIndexes();
    const QByteArray line = QByteArray("x").append((word + comma).repeated(150));
    OneLine one(line, metrics);
    const auto runs = one.layout.runsIn(0, 1e7);
    int words = 0;
    int acrossCuts = 0;
    for (qsizetype from = 1; from < line.size(); from += word.size() + comma.size(), ++words) {
        const auto to = from + word.size();
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const GlyphRun* r) {
            return r->begin.value <= from && to <= r->end.value;
        });
        QVERIFY2(run != runs.end() && (*run)->kind == RunKind::Shaped, qPrintable(QString::number(words)));
        const auto& offsets = (*run)->shaped->byteOffset;
        const auto index = [&](qsizetype byte) {
            const auto relative = static_cast<std::int32_t>(byte - (*run)->begin.value);
            return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin());
        };
        QList<quint32> drawn;
        for (const QGlyphRun& g : (*run)->shaped->layout.glyphRuns(index(from), index(to) - index(from)))
            drawn += g.glyphIndexes();
        QCOMPARE(drawn, forms);
        acrossCuts += from / qsizetype(LineLayout::kSegmentBytes) != to / qsizetype(LineLayout::kSegmentBytes);
    }
    QVERIFY(acrossCuts >= 2);
}

QTEST_MAIN(PieceJoinsTest)
#include "tst_piece_joins.moc"
