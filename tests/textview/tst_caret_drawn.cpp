/*
 * Checks where the caret is drawn by grabbing the viewport as an image and reading its pixels, not
 * by asking the layout for coordinates. One helper finds the caret as a full-height column of the
 * text's colour, another finds where a row's glyphs stop. The two need opposite focus states:
 * measuring the ink takes the focus away, so the view must be focused again before keys are
 * pressed or the caret is looked for. The tests then compare columns within a few pixels.
 */
#include "fake_line_source.h"
#include "shown_view.h"
#include "text_view.h"

#include <QTest>

using namespace lorvane;
using testing::press;
using testing::Shown;
using textview::TextView;

namespace {

const QByteArray kMixed = QStringLiteral("abc \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 123 def").toUtf8();

// The column where the caret is drawn in a row: the one that is the text's colour from
// the row's top to its bottom, which no glyph is.
int caretColumn(Shown& shown, int row)
{
    TextView& view = shown.view;
    const QImage image = view.viewport()->grab().toImage();
    const QColor ink = view.palette().color(QPalette::Text);
    const int h = shown.lineHeight();
    // The scan runs from the left and the first full column wins; -1 means that no column of the
    // row qualifies.
    for (int x = 0; x < image.width(); ++x) {
        bool whole = true;
        for (int y = row * h; y < (row + 1) * h && whole; ++y)
            whole = image.pixelColor(x, y) == ink;
        if (whole)
            return x;
    }
    return -1;
}

// The column just right of the last ink of a row, drawn without the caret.
int inkEnd(Shown& shown, int row)
{
    // The focus stays cleared on return, so a caller that wants the caret afterwards has to call
    // focus().
    shown.view.clearFocus();
    const QImage image = shown.view.viewport()->grab().toImage();
    const QColor background = shown.view.palette().color(QPalette::Base);
    const int h = shown.lineHeight();
    // One past the last inked column: ink at x = 49 gives 50, and a blank row gives 0.
    int end = 0;
    for (int y = row * h; y < (row + 1) * h; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                end = std::max(end, x + 1);
    return end;
}

void focus(TextView& view)
{
    view.activateWindow();
    view.setFocus();
    // A QVERIFY here would return from this helper alone and let the test go on, so a window that
    // stays inactive ends the whole run.
    if (!QTest::qWaitForWindowActive(&view))
        qFatal("view not active");
}

} // namespace

class CaretDrawnTest : public QObject {
    Q_OBJECT

private slots:
    void caretAtTheLineEndMeetsTheInk_data();
    void caretAtTheLineEndMeetsTheInk();
    void downIntoBidiTextKeepsTheX();
};

void CaretDrawnTest::caretAtTheLineEndMeetsTheInk_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("how");  // keys, or "click" just right of the last glyph
    const QByteArray arabic = QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645").toUtf8();
    const QByteArray hebrew = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd end").toUtf8();
    const QByteArray hebrewAlone = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd").toUtf8();
    const QByteArray flags = QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF\U0001F1F5").toUtf8();
    const QByteArray emoji = QStringLiteral("ok \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD").toUtf8();
    // Six lines with three ways to the end make 18 rows. The pairs must deduce to one type, hence
    // the QByteArray around the latin text.
    for (const auto& [name, line] : {std::pair{"latin", QByteArray("disk full")}, std::pair{"arabic", arabic},
                                     std::pair{"hebrew ending in latin", hebrew}, std::pair{"hebrew", hebrewAlone},
                                     std::pair{"flags", flags}, std::pair{"emoji", emoji}}) {
        QTest::addRow("End, %s", name) << line << "End";
        QTest::addRow("Right at the last character, %s", name) << line << "End Left Right";
        QTest::addRow("click past the last glyph, %s", name) << line << "click";
    }
}

void CaretDrawnTest::caretAtTheLineEndMeetsTheInk()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, how);
    Shown shown(QByteArrayList{line});
    // Measured before focus(), because measuring clears the focus.
    const int end = inkEnd(shown, 0);
    focus(shown.view);
    if (how == "click")
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(end + 2, shown.lineHeight() / 2));
    else
        press(shown.view, how);
    QCOMPARE(shown.view.caret().byte.value, line.size());
    const int caret = caretColumn(shown, 0);
    // With ink up to 50, columns 48 to 52 pass. This holds for the Hebrew and Arabic lines too:
    // the end of the text is expected at the right of the ink, not at the left.
    QVERIFY2(caret >= end - 2 && caret <= end + 2, qPrintable(QStringLiteral("caret at %1, ink to %2").arg(caret).arg(end)));
}

void CaretDrawnTest::downIntoBidiTextKeepsTheX()
{
    Shown shown(QByteArrayList{"the quick brown fox jumps over", kMixed});
    focus(shown.view);
    press(shown.view, "Down End");
    const int lineEnd = caretColumn(shown, 1);
    for (int right = 0; right < 24; ++right) {
        // Starting again from the text's start makes the x that Down has to keep come from this
        // round's Right presses.
        press(shown.view, "C+Home");
        for (int i = 0; i < right; ++i)
            press(shown.view, "Right");
        // If the upper caret stands further right than the second line reaches, that line's end is
        // the best Down can do.
        const int above = std::min(caretColumn(shown, 0), lineEnd);
        press(shown.view, "Down");
        const int below = caretColumn(shown, 1);
        // At the edge between two characters nearest to it: half the widest apart at most.
        QVERIFY2(std::abs(below - above) <= 5,
                 qPrintable(QStringLiteral("%1 right: %2 above, %3 below").arg(right).arg(above).arg(below)));
    }
}

QTEST_MAIN(CaretDrawnTest)
#include "tst_caret_drawn.moc"
