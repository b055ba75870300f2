/*
 * Checks the row height that LayoutMetrics derives from a font and a device pixel ratio. Each data
 * row sets one font size and one ratio; the test multiplies the height by the ratio and, where the
 * row asks for it, wants a whole number. Every height must also lie between the font's own spacing
 * and 3 more.
 */
#include "layout_metrics.h"

#include <QFontMetricsF>
#include <QTest>

#include <cmath>

using lorvane::textview::LayoutMetrics;

class LayoutMetricsTest : public QObject {
    Q_OBJECT

private slots:
    void rowsAreWholeDevicePixels_data();
    void rowsAreWholeDevicePixels();
};

void LayoutMetricsTest::rowsAreWholeDevicePixels_data()
{
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("whole");  // the scales of screens: a whole device height is near
    for (const qreal size : {7.0, 8.0, 9.0, 10.5, 13.0}) {
        for (const qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
            QTest::addRow("%gpt at %g", size, ratio) << size << ratio << true;
        // At 1.1 a whole logical height is whole in device pixels just at every tenth, as 20 gives
        // 22, so only the limits are checked here.
        QTest::addRow("%gpt at 1.1", size) << size << 1.1 << false;
    }
}

void LayoutMetricsTest::rowsAreWholeDevicePixels()
{
    QFETCH(qreal, pointSize);
    QFETCH(qreal, ratio);
    QFETCH(bool, whole);
    QFont font;
    font.setPointSizeF(pointSize);
    const LayoutMetrics metrics(font, ratio);
    const int spacing = static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing()));
    const qreal device = metrics.lineHeight() * ratio;
    if (whole)
        QCOMPARE(device, std::round(device));
    // Never tighter than the font, nor much looser.
    QVERIFY2(metrics.lineHeight() >= spacing && metrics.lineHeight() <= spacing + 3,
             qPrintable(QStringLiteral("%1 for a spacing of %2").arg(metrics.lineHeight()).arg(spacing)));
}

QTEST_MAIN(LayoutMetricsTest)
#include "tst_layout_metrics.moc"
