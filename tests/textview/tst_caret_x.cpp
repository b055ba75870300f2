#include "one_line.h"
#include "text_motion.h"
#include "run_painter.h"

#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QtTest>

#include <cmath>
#include <vector>

using namespace lorvane;
using testing::OneLine;
using textview::LayoutMetrics;

namespace {

// The cluster boundaries of a line of UTF-8, as bytes, its start and end among them.
std::vector<std::int64_t> clusterBoundaries(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    std::vector<std::int64_t> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        out.push_back(text.left(at).toUtf8().size());
    return out;
}

// The line drawn as the view draws its rows, at a device pixel ratio, and the columns
// (in pixels of the line) where it leaves ink.
struct Drawn {
    qreal left = 0;
    qreal right = 0;
};

Drawn drawnInk(OneLine& one, const LayoutMetrics& metrics, qreal ratio)
{
    const int width = 1200;
    QImage image(QSize(width, metrics.lineHeight()) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        const textview::RowGeometry row{0, qreal(width), 0, metrics.lineHeight(), qreal(metrics.ascent())};
        const textview::RunColors colors{Qt::black, Qt::white, Qt::blue, {}, {}};
        for (const textview::GlyphRun* run : one.runs())
            textview::paintRun(painter, metrics, *run, row, colors, ByteOffset(0), ByteOffset(0));
    }
    Drawn out{1e9, -1};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                out.left = std::min(out.left, x / ratio);
                out.right = std::max(out.right, (x + 1) / ratio);
            }
    return out;
}

const QByteArray kMixed = QStringLiteral("abc \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 123 def").toUtf8();

} // namespace

class CaretXTest : public QObject {
    Q_OBJECT

private slots:
    void eachBoundaryIsDrawnOnceAndClickedBack_data();
    void eachBoundaryIsDrawnOnceAndClickedBack();
    void caretAtTheEndMeetsTheInk_data();
    void caretAtTheEndMeetsTheInk();
    void clickBesideAGlyphInBidiTextStaysBesideIt();
    void lamAlefIsSteppedThroughOnTheLigature_data();
    void lamAlefIsSteppedThroughOnTheLigature();
};

namespace {

void addLines()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qreal>("ratio");
    const QList<QPair<const char*, QByteArray>> lines{
        {"latin", QByteArray("error: disk full, 42 left")},
        {"arabic", QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645").toUtf8()},
        {"hebrew ending in latin", QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd end").toUtf8()},
        {"hebrew alone", QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd").toUtf8()},
        {"latin, hebrew, digits", kMixed},
        {"flags", QStringLiteral("id \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5").toUtf8()},
        {"family and skin tone", QStringLiteral("x \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 "
                                                "\U0001F44D\U0001F3FD y").toUtf8()},
        {"arabic inside latin", QStringLiteral("user=\u0633\u0644\u0627\u0645 ok").toUtf8()},
    };
    for (const qreal ratio : {1.0, 1.25, 2.0})
        for (const auto& [name, line] : lines)
            QTest::addRow("%s at %g", name, ratio) << line << ratio;
}

} // namespace

void CaretXTest::eachBoundaryIsDrawnOnceAndClickedBack_data() { addLines(); }

// Every boundary between clusters has a caret place of its own, and a click there puts
// the caret back on that boundary: a click never draws the caret away from where it was.
void CaretXTest::eachBoundaryIsDrawnOnceAndClickedBack()
{
    QFETCH(QByteArray, line);
    QFETCH(qreal, ratio);
    const LayoutMetrics metrics(QFont(), ratio);
    OneLine one(line, metrics);
    std::vector<qreal> xs;
    for (const std::int64_t byte : clusterBoundaries(line)) {
        const qreal x = one.layout.xAt(ByteOffset(byte));
        QCOMPARE(one.layout.byteAt(x).value, byte);
        for (const qreal other : xs)
            QVERIFY2(std::abs(other - x) > 0.5, qPrintable(QStringLiteral("byte %1 at %2, as another").arg(byte).arg(x)));
        xs.push_back(x);
    }
    QCOMPARE(xs.front(), 0.0);
    QCOMPARE(*std::max_element(xs.begin(), xs.end()), xs.back());  // the line's end is its right end
}

void CaretXTest::caretAtTheEndMeetsTheInk_data() { addLines(); }

void CaretXTest::caretAtTheEndMeetsTheInk()
{
    QFETCH(QByteArray, line);
    QFETCH(qreal, ratio);
    const LayoutMetrics metrics(QFont(), ratio);
    OneLine one(line, metrics);
    const Drawn ink = drawnInk(one, metrics, ratio);
    const qreal end = one.layout.xAt(ByteOffset(line.size()));
    // Glyphs keep a little space on their sides, no more than a pixel or two.
    QVERIFY2(end >= ink.right - 1.5 && end <= ink.right + 2.5,
             qPrintable(QStringLiteral("end at %1, ink to %2").arg(end).arg(ink.right)));
    QVERIFY(ink.left < 2);
}

// abc 123 MOLA MOLS def: just right of "3" is where the caret goes after the digits.
void CaretXTest::clickBesideAGlyphInBidiTextStaysBesideIt()
{
    const LayoutMetrics metrics(QFont(), 1.0);
    OneLine one(kMixed, metrics);
    const ByteOffset afterDigits(kMixed.indexOf("123") + 3);
    const ByteOffset beforeDigits(kMixed.indexOf("123"));
    const qreal digitsRight = one.layout.xAt(beforeDigits + ByteCount(2));
    const qreal three = LayoutMetrics(QFont(), 1.0).advance(U'3');
    const qreal click = digitsRight + three + 1;
    const qreal caret = one.layout.xAt(one.layout.byteAt(click));
    QVERIFY2(std::abs(caret - click) <= 1.5, qPrintable(QStringLiteral("click at %1, caret at %2").arg(click).arg(caret)));
    QVERIFY(one.layout.byteAt(click) == afterDigits || one.layout.byteAt(click) == beforeDigits);
}

void CaretXTest::lamAlefIsSteppedThroughOnTheLigature_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("begin");  // the arabic word's bytes
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("lam");    // the lam of the ligature
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 1.25, 2.0}) {
        QTest::addRow("salam at %g", ratio) << QStringLiteral("\u0633\u0644\u0627\u0645").toUtf8() << 0 << 8 << 2 << ratio;
        QTest::addRow("la at %g", ratio) << QStringLiteral("\u0644\u0627").toUtf8() << 0 << 4 << 0 << ratio;
        QTest::addRow("al-amal at %g", ratio) << QStringLiteral("\u0627\u0644\u0623\u0645\u0644").toUtf8() << 0 << 10
                                              << 2 << ratio;
        QTest::addRow("salam inside latin at %g", ratio) << QStringLiteral("user=\u0633\u0644\u0627\u0645 ok").toUtf8()
                                                         << 5 << 13 << 7 << ratio;
        QTest::addRow("la between latin words at %g", ratio) << QStringLiteral("x \u0644\u0627 y").toUtf8() << 2 << 6 << 2
                                                             << ratio;
    }
}

// Through an arabic word the caret goes a character a step, all the way in one direction
// on screen and without a jump (aside from the stops at the word's ends, where the text
// turns from one direction to the other, or the line ends); between the lam and the alef
// of their ligature, it stands inside the ligature, near its middle.
void CaretXTest::lamAlefIsSteppedThroughOnTheLigature()
{
    QFETCH(QByteArray, line);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(int, lam);
    QFETCH(qreal, ratio);
    const LayoutMetrics metrics(QFont(), ratio);
    OneLine one(line, metrics);
    std::vector<std::int64_t> stops;
    for (textview::TextPosition at{LineNumber(0), ByteOffset(begin)}; at.byte.value < end;) {
        at = textview::clusterRight(one.source, at);
        stops.push_back(at.byte.value);
    }
    QCOMPARE(stops.size(), std::size_t(QString::fromUtf8(line.mid(begin, end - begin)).size()));
    stops.pop_back();
    int direction = 0;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const qreal step = one.layout.xAt(ByteOffset(stops[i])) - one.layout.xAt(ByteOffset(stops[i - 1]));
        direction = direction == 0 ? (step < 0 ? -1 : 1) : direction;
        QVERIFY2(step * direction >= 1 && step * direction <= 3 * metrics.averageCharWidth(),
                 qPrintable(QStringLiteral("%1 px from byte %2 to %3").arg(step).arg(stops[i - 1]).arg(stops[i])));
    }
    // The ligature's ink, from the shaped run that holds it.
    QRectF ligature;
    for (const textview::GlyphRun* run : one.runs()) {
        if (run->kind != textview::RunKind::Shaped || ByteOffset(lam) < run->begin || ByteOffset(lam) >= run->end)
            continue;
        const auto& offsets = run->shaped->byteOffset;
        const auto index = static_cast<int>(
            std::find(offsets.begin(), offsets.end(), lam - static_cast<int>(run->begin.value)) - offsets.begin());
        for (const QGlyphRun& glyphs : run->shaped->layout.lineAt(0).glyphRuns(index, 2))
            ligature |= glyphs.boundingRect().translated(run->x, 0);
    }
    QVERIFY(!ligature.isEmpty());
    const qreal inside = one.layout.xAt(ByteOffset(lam + 2));
    const qreal quarter = ligature.width() / 4;
    QVERIFY2(inside >= ligature.left() + quarter && inside <= ligature.right() - quarter,
             qPrintable(QStringLiteral("caret at %1, the ligature from %2 to %3")
                            .arg(inside).arg(ligature.left()).arg(ligature.right())));
}

QTEST_MAIN(CaretXTest)
#include "tst_caret_x.moc"
