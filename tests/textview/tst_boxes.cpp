// The boxes that stand for invisible and control characters, as painted.

#include "one_line.h"
#include "run_painter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <string>
#include <vector>

using namespace lorvane;
using testing::OneLine;
using textview::GlyphRun;
using textview::LayoutMetrics;
using textview::RunKind;

namespace {

const QColor kBackground(Qt::white);
const textview::RunColors kColors{Qt::black, Qt::white, Qt::blue, QColor(200, 0, 0), QColor(255, 240, 240)};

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
        metrics.boxShape(QString::number(i));
    QCOMPARE(painted(metrics, runs, width), before);
}

QTEST_MAIN(BoxesTest)
#include "tst_boxes.moc"
