// The boxes that stand for invisible and control characters, as painted.

#include "one_line.h"
#include "run_painter.h"
#include "shown_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace lorvane;
using testing::OneLine;
using textview::GlyphRun;
using textview::LayoutMetrics;
using textview::RunKind;

namespace {

const QColor kBackground(Qt::white);
// Every kind of box in the same colours.
const textview::RunColors kColors{Qt::black, Qt::white, Qt::blue,
                                  {QColor(200, 0, 0), QColor(200, 0, 0), QColor(200, 0, 0), QColor(200, 0, 0), QColor(200, 0, 0)},
                                  {QColor(255, 240, 240), QColor(255, 240, 240), QColor(255, 240, 240),
                                   QColor(255, 240, 240), QColor(255, 240, 240)}};

QByteArray utf8(const char8_t* text)
{
    return QByteArray(reinterpret_cast<const char*>(text));
}

// The runs painted as the view paints a row, in the middle one of three rows.
QImage painted(const LayoutMetrics& metrics, const std::vector<const GlyphRun*>& runs, int width)
{
    const int height = metrics.lineHeight();
    QImage image(width, 3 * height, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setFont(metrics.font());
    const textview::RowGeometry row{0, static_cast<qreal>(width), height, height,
                                    static_cast<qreal>(height + metrics.ascent())};
    for (const GlyphRun* run : runs)
        textview::paintRun(painter, metrics, *run, row, kColors, ByteOffset(0), ByteOffset(0));
    return image;
}

} // namespace

class BoxesTest : public QObject {
    Q_OBJECT

private slots:
    void runsOutliveTheCacheOfBoxes();
    void gapsBesideABoxAreEqual_data();
    void gapsBesideABoxAreEqual();
    void aBoxStandsInTheMiddleOfItsPlace_data();
    void aBoxStandsInTheMiddleOfItsPlace();
    void stackedMarksStayInTheirRow_data();
    void stackedMarksStayInTheirRow();
    void aCrAloneShowsItsBoxAtTheLineEnd();
    void aCrWhoseLfCameLaterLosesItsBox();
    void theRangeReachesTheBoxOfACrAlone();
};

// The metrics keep the boxes they made for a while; the runs laid out with a box must
// draw it however many other boxes were made since (a sanitized build sees a run that
// does not own its box read freed memory).
void BoxesTest::runsOutliveTheCacheOfBoxes()
{
    const LayoutMetrics metrics(QApplication::font());
    // A box among text drawn a glyph a character, and one inside shaped text.
    OneLine one(utf8(u8"id \u202e gpj.exe \u0633\u0644\x1b\u0627\u0645 end"), metrics);
    const auto runs = one.runs();
    QStringList names;
    for (const GlyphRun* run : runs) {
        if (run->kind == RunKind::Box)
            names << run->shape->text;
        if (run->kind == RunKind::Shaped) {
            for (const textview::ShapedBox& box : run->shaped->boxes)
                names << box.shape->text;
        }
    }
    QCOMPARE(names, QStringList({"RLO", "ESC"}));
    const int width = static_cast<int>(*one.layout.width()) + 8;
    const QImage before = painted(metrics, runs, width);
    for (int i = 0; i < (1 << 16) + 10; ++i)
        metrics.boxShape(QString::number(i), textview::BoxKind::Control);
    QCOMPARE(painted(metrics, runs, width), before);
}

void BoxesTest::gapsBesideABoxAreEqual_data()
{
    QTest::addColumn<QByteArray>("line");
    // Neighbours whose ink reaches the edges of their advances: underscores, and the
    // tatweel that joins Arabic letters.
    QTest::newRow("between underscores") << QByteArray("__\x1b__");
    QTest::newRow("between tatweels") << utf8(u8"\u0633\u0640\u0640\x1b\u0640\u0640\u0633");
    QTest::newRow("ZWSP between tatweels") << utf8(u8"\u0633\u0640\u0640\u200b\u0640\u0640\u0633");
    QTest::newRow("RLO between tatweels") << utf8(u8"\u0633\u0640\u0640\u202e\u0640\u0640\u0633");
    QTest::newRow("ZWNJ after arabic, before latin") << utf8(u8"\u0633\u0640\u0640\u200c__");
    QTest::newRow("between hebrew and underscores") << utf8(u8"\u05d0__\x1b__\u05d0");

}

// A box sits in the middle of its advance, whatever text is around it: shaping and
// joining give it no more room on one side than on the other.
void BoxesTest::gapsBesideABoxAreEqual()
{
    QFETCH(QByteArray, line);
    const LayoutMetrics metrics(QApplication::font());
    OneLine one(line, metrics);
    const auto runs = one.runs();
    const int width = static_cast<int>(*one.layout.width()) + 20;
    const QImage image = painted(metrics, runs, width);
    const int height = metrics.lineHeight();
    const QRgb frame = kColors.boxFrame[0].rgb();
    int left = -1;
    int right = -1;
    for (int x = 0; x < width; ++x) {
        if (image.pixel(x, height + height / 2) == frame) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    QVERIFY2(left >= 0, "no box drawn");
    const auto inked = [&](int x) {
        for (int y = height; y < 2 * height; ++y) {
            if (image.pixel(x, y) != kBackground.rgb())
                return true;
        }
        return false;
    };
    int before = left - 1;
    while (before >= 0 && !inked(before))
        --before;
    int after = right + 1;
    while (after < width && !inked(after))
        ++after;
    QVERIFY2(before >= 0 && after < width, "no text on both sides");
    const int gapBefore = left - before - 1;
    const int gapAfter = after - right - 1;
    // Joining letters may reach a pixel past their advance.
    QVERIFY2(std::abs(gapBefore - gapAfter) <= 2 && std::max(gapBefore, gapAfter) <= 3,
             qPrintable(QStringLiteral("gaps of %1 and %2 px").arg(gapBefore).arg(gapAfter)));
}

void BoxesTest::aBoxStandsInTheMiddleOfItsPlace_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("box");  // its byte
    QTest::newRow("left to right, between latin letters") << QByteArray("ab\x1b" "cd") << 2;
    QTest::newRow("right to left, between hebrew letters") << utf8(u8"\u05d0\u05d1\x1b\u05d2\u05d3") << 4;
    QTest::newRow("right to left, between arabic letters") << utf8(u8"\u0633\u0633\x1b\u0633\u0633") << 4;
    QTest::newRow("ZWSP between hebrew letters") << utf8(u8"\u05d0\u05d1\u200b\u05d2\u05d3") << 4;
    QTest::newRow("after hebrew, before latin") << utf8(u8"x\u05d0\x1b" "a") << 3;
}

// Between the carets before and after it, a box's frame keeps as much room on one side as
// on the other, in either direction: the letters beside it come no nearer on one side.
void BoxesTest::aBoxStandsInTheMiddleOfItsPlace()
{
    QFETCH(QByteArray, line);
    QFETCH(int, box);
    const LayoutMetrics metrics(QApplication::font());
    OneLine one(line, metrics);
    const auto runs = one.runs();
    const int width = static_cast<int>(*one.layout.width()) + 20;
    const QImage image = painted(metrics, runs, width);
    const int y = metrics.lineHeight() + metrics.lineHeight() / 2;
    int left = -1;
    int right = -1;
    for (int x = 0; x < width; ++x) {
        if (image.pixel(x, y) == kColors.boxFrame[0].rgb()) {
            left = left < 0 ? x : left;
            right = x;
        }
    }
    QVERIFY2(left >= 0, "no box drawn");
    const qreal a = one.layout.xAt(ByteOffset(box));
    const qreal b = one.layout.xAt(ByteOffset(box + (static_cast<unsigned char>(line.at(box)) < 0x80 ? 1 : 3)));
    const qreal before = left - std::min(a, b);
    const qreal after = std::max(a, b) - (right + 1);
    QVERIFY2(std::abs(before - after) <= 1 && before >= 0 && after >= 0,
             qPrintable(QStringLiteral("%1 px before, %2 after").arg(before).arg(after)));
}

void BoxesTest::stackedMarksStayInTheirRow_data()
{
    QTest::addColumn<QByteArray>("marks");
    QTest::newRow("acute accents, stacked up") << QByteArray("\xCC\x81").repeated(32);
    QTest::newRow("dots below, stacked down") << QByteArray("\xCC\xA3").repeated(32);
    QTest::newRow("both, on an arabic letter") << (utf8(u8"\u0633") + QByteArray("\xD9\x8E\xD9\x90").repeated(16));
}

// As many marks as one cluster shows, stacked on one letter, never ink the rows above and below.
void BoxesTest::stackedMarksStayInTheirRow()
{
    QFETCH(QByteArray, marks);
    const QByteArray above("____ above ____");
    const QByteArray below("^^^^ below ^^^^");
    testing::Shown stacked(QByteArrayList{above, "e" + marks, below});
    testing::Shown plain(QByteArrayList{above, "e", below});
    const QImage withMarks = stacked.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage without = plain.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int height = stacked.lineHeight();
    for (const int row : {0, 2}) {
        for (int y = row * height; y < (row + 1) * height; ++y) {
            for (int x = 0; x < withMarks.width(); ++x) {
                if (withMarks.pixel(x, y) != without.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("row %1 inked at %2,%3").arg(row).arg(x).arg(y)));
            }
        }
    }
}

// A CR alone ends a line as an LF does; its box at that line's end tells the line after it
// from an entry of its own. Nothing else of the picture changes.
void BoxesTest::aCrAloneShowsItsBoxAtTheLineEnd()
{
    const QByteArrayList lines{"user=bob", "2026-12-19 10:00:00 INFO admin login ok", "next"};
    auto crAlone = std::make_unique<testing::FakeLineSource>(testing::toLines(lines));
    crAlone->loneCrs = {0};
    testing::Shown withCr(std::move(crAlone));
    testing::Shown withLf(lines);
    const QImage cr = withCr.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage lf = withLf.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int height = withCr.lineHeight();
    const int lineEnd = withCr.pointOf(0, lines.at(0).size()).x();
    int firstChanged = -1;
    for (int y = 0; y < cr.height(); ++y) {
        for (int x = 0; x < cr.width(); ++x) {
            if (cr.pixel(x, y) == lf.pixel(x, y))
                continue;
            QVERIFY2(y < height, qPrintable(QStringLiteral("another row changed at %1,%2").arg(x).arg(y)));
            if (firstChanged < 0 || x < firstChanged)
                firstChanged = x;
        }
    }
    QVERIFY2(firstChanged >= lineEnd - 2, qPrintable(QStringLiteral("changed from x %1, the line ends at %2")
                                                         .arg(firstChanged)
                                                         .arg(lineEnd)));
    // The box is drawn, in the controls' colours, not only a pixel or two.
    int inked = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = firstChanged; x < cr.width(); ++x)
            inked += cr.pixel(x, y) != lf.pixel(x, y) ? 1 : 0;
    }
    QVERIFY2(inked > height * 2, qPrintable(QString::number(inked)));
}

// The LF of a CR LF written after its CR changes no line: the line's break is known again
// at the next change after it, which starts on the line after.
void BoxesTest::aCrWhoseLfCameLaterLosesItsBox()
{
    const QByteArrayList lines{"user=bob", "next"};
    auto crAlone = std::make_unique<testing::FakeLineSource>(testing::toLines(lines));
    crAlone->loneCrs = {0};
    testing::Shown withCr(std::move(crAlone));
    testing::Shown withLf(lines);
    const auto picture = [](testing::Shown& shown) {
        return shown.view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage lf = picture(withLf);
    QVERIFY(picture(withCr) != lf);
    withCr.source->loneCrs.clear();
    withCr.view.sourceChanged(textview::SourceChange::Appended);
    QTRY_COMPARE(picture(withCr), lf);
}

// The box of a CR alone after a line wider than the view is in the horizontal range: at
// the far right, the whole box shows. The caret at the line's end stays before it.
void BoxesTest::theRangeReachesTheBoxOfACrAlone()
{
    const QByteArrayList lines{QByteArray(300, 'x'), "next"};
    auto crAlone = std::make_unique<testing::FakeLineSource>(testing::toLines(lines));
    crAlone->loneCrs = {0};
    testing::Shown shown(std::move(crAlone));
    const LayoutMetrics metrics(shown.view.font());
    textview::LineLayout layout(*shown.source, LineNumber(0), metrics);
    const qreal boxRight = layout.measuredWidth();
    const qreal textEnd = *layout.textWidth();
    QVERIFY(boxRight > textEnd + 2 * metrics.averageCharWidth());
    QCOMPARE(layout.xAt(ByteOffset(lines.at(0).size())), textEnd);

    QWidget& viewport = *shown.view.viewport();
    QVERIFY(textEnd > viewport.width());
    // The range is exact once the line is painted.
    QTRY_VERIFY([&] {
        viewport.grab();
        shown.view.scrollTo(LineNumber(0), std::numeric_limits<std::int32_t>::max());
        return static_cast<qreal>(shown.view.horizontalOffset() + viewport.width()) >= boxRight;
    }());
    const QImage image = viewport.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal offset = static_cast<qreal>(shown.view.horizontalOffset());
    const QRgb base = shown.view.palette().color(QPalette::Base).rgb();
    const int y = shown.lineHeight() / 2;
    int rightmostInked = -1;
    for (int x = static_cast<int>(std::ceil(textEnd - offset)); x < image.width(); ++x) {
        if (image.pixel(x, y) != base)
            rightmostInked = x;
    }
    // The box's frame is drawn a pixel in from either edge of its advance.
    QCOMPARE(rightmostInked, static_cast<int>(std::lround(boxRight - offset)) - 2);
}

QTEST_MAIN(BoxesTest)
#include "tst_boxes.moc"
