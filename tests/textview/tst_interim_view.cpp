// A view that shows an interim reads nothing of its own text, keeps its place and its
// selection, and paints the interim's last lines as the view at the end shows them.

#include "fake_line_source.h"
#include "selection_mime_data.h"
#include "shown_view.h"
#include "text_view.h"

#include <QAccessible>
#include <QClipboard>
#include <QTest>
#include <QWheelEvent>

using namespace lorvane;
using namespace lorvane::testing;

// The two view tests each build their own Shown view and tail source, so neither needs the other
// to have run first.
class InterimViewTest : public QObject {
    Q_OBJECT

private slots:
    void progressText_data();
    void progressText();
    void readsNothingOfItsTextAndKeepsItsState();
    void paintsTheInterimsEndAsTheViewAtTheEnd();
};

// In these rows the total alone picks the unit and the decimals for both numbers: 64.25 MB and 14
// GB take one decimal, 200 GB and 500 KB take none.
void InterimViewTest::progressText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = KiB << 10;
    constexpr qint64 GiB = MiB << 10;
    QTest::newRow("GB with a decimal") << qint64(4.2 * GiB) << 14 * GiB << "Reading 4.2 of 14.0 GB";
    QTest::newRow("nothing yet") << qint64(0) << 14 * GiB << "Reading 0.0 of 14.0 GB";
    // A half rounds up: 300.5 MB reads as 301.
    QTest::newRow("MB") << 300 * MiB + MiB / 2 << 900 * MiB << "Reading 301 of 900 MB";
    QTest::newRow("MB with a decimal") << 12 * MiB << 64 * MiB + MiB / 4 << "Reading 12.0 of 64.3 MB";
    // Half a GB is written as 0.5 and not as 512 MB, because the unit follows the total.
    QTest::newRow("just a GB") << GiB / 2 << GiB << "Reading 0.5 of 1.0 GB";
    QTest::newRow("KB") << 100 * KiB << 500 * KiB << "Reading 100 of 500 KB";
    // A count that ran past the total is held to it, so 20 of 14 GB reads as 14.0 of 14.0.
    QTest::newRow("past the total") << 20 * GiB << 14 * GiB << "Reading 14.0 of 14.0 GB";
    QTest::newRow("200 GB") << 10 * GiB << 200 * GiB << "Reading 10 of 200 GB";
}

void InterimViewTest::progressText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(textview::loadProgressText(ByteCount(done), ByteCount(total)), text);
}

// Notes the selection, the top line and the horizontal offset, puts the view through input,
// painting and queries during an interim, then compares all three and the source's record of
// reads.
void InterimViewTest::readsNothingOfItsTextAndKeepsItsState()
{
    Shown shown(std::make_unique<FakeLineSource>(500, [](std::int64_t line) { return numbered(line); }, 40));
    shown.view.setFocus();
    press(shown.view, "PgDn Down S+Down S+End");
    shown.view.scrollBy(3, LineCount(4));
    const textview::TextSelection selection = shown.view.selection();
    const LineNumber top = shown.view.topLine();
    const std::int64_t x = shown.view.horizontalOffset();
    // With an empty selection, the checks for empty text during the interim would pass for the
    // wrong reason.
    QVERIFY(!shown.view.selectedText().isEmpty());

    FakeLineSource tail({"the tail's last line but one", "the tail's last line"});
    // The view is handed a pointer, so tail has to live until endInterim.
    shown.view.showInterim(&tail);
    // Cleared once the interim is up, so that the record holds just what the steps below cause.
    shown.source->reads.clear();
    // A marker: if copy() or Ctrl+C put anything on the clipboard, even an empty text, the
    // comparison below fails.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Everything that would read the text.
    shown.view.viewport()->grab();
    shown.view.resize(shown.view.width() + 30, shown.view.height() + 20);
    // Lets the events that the resize posted run while reads are still being recorded.
    QCoreApplication::processEvents();
    QCOMPARE(shown.view.selectedText(), QString());
    shown.view.copy();
    shown.view.selectAll();
    press(shown.view, "C+A Down S+End C+C");
    QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(30, 20));
    // An angle of -240 is two wheel notches down, which would move the top line if the interim let
    // it scroll.
    QWheelEvent wheel(QPointF(10, 10), shown.view.viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -240),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shown.view.viewport(), &wheel);
    // A larger font changes the metrics, so the view has to lay out again, still without its own
    // text.
    QFont font = shown.view.font();
    font.setPointSize(font.pointSize() + 3);
    shown.view.setFont(font);
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.view)) {
        QAccessibleTextInterface* text = accessible->textInterface();
        text->characterCount();
        text->characterRect(0);
        // This and the cursor position below try to replace the selection from outside; the one
        // noted at the start must survive.
        text->setSelection(0, 0, 3);
        text->setCursorPosition(2);
        text->scrollToSubstring(0, 1);
    }
    // The PRIMARY selection's text, made when another program pastes it.
    textview::SelectionMimeData primary(&shown.view);
    QCOMPARE(primary.text(), QString());
    shown.view.viewport()->grab();
    QVERIFY2(shown.source->reads.empty(), "the view read its text while it showed an interim");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(shown.view.selection(), selection);
    QCOMPARE(shown.view.topLine(), top);
    QCOMPARE(shown.view.horizontalOffset(), x);

    shown.view.endInterim();
    QVERIFY(!shown.view.showsInterim());
    QCOMPARE(shown.view.selection(), selection);
    QVERIFY(!shown.view.selectedText().isEmpty());
    // The same object gave an empty text during the interim, so it looks the text up when asked
    // and not when it is made.
    QCOMPARE(primary.text(), shown.view.selectedText());
    shown.view.viewport()->grab();
    // Shows that the source does record reads once the interim is over, so the empty record above
    // means something.
    QVERIFY(!shown.source->reads.empty());
}

void InterimViewTest::paintsTheInterimsEndAsTheViewAtTheEnd()
{
    // Every seventh line gets 300 dashes more, so the picture holds both short and very long
    // lines.
    const auto line = [](std::int64_t n) { return numbered(n) + std::string(n % 7 == 0 ? 300 : 0, '-'); };
    Shown shown(std::make_unique<FakeLineSource>(300, line, 340));
    // The whole text's last lines, and fewer than a page of them in the interim would not do.
    FakeLineSource tail(kPageLines + 3, [&](std::int64_t n) { return line(300 - kPageLines - 3 + n); }, 340);
    shown.view.showInterim(&tail);
    const QImage interim = shown.view.viewport()->grab().toImage();
    shown.view.endInterim();
    shown.view.scrollTo(LineNumber(0), 0);
    shown.view.scrollBy(0, LineCount(299));
    QCOMPARE(shown.view.topLine().value, 300 - kPageLines);
    // The caret a replacement left comes to the last line, which the interim does not draw.
    QCOMPARE(shown.view.caret(), (textview::TextPosition{LineNumber(299), ByteOffset(0)}));
    const QRect caret = shown.view.characterRect(shown.view.caret());
    // Paints the caret's two pixel columns in one colour on a copy of each image, clipped to its
    // right and bottom edges, so that the caret cannot make them differ.
    const auto withoutCaret = [&](QImage image) {
        for (int y = caret.top(); y <= caret.bottom() && y < image.height(); ++y)
            for (int x = std::max(0, caret.left()); x <= caret.left() + 1 && x < image.width(); ++x)
                image.setPixel(x, y, qRgb(255, 0, 255));
        return image;
    };
    QCOMPARE(withoutCaret(shown.view.viewport()->grab().toImage()), withoutCaret(interim));
}

QTEST_MAIN(InterimViewTest)
#include "tst_interim_view.moc"
