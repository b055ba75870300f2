/*
 * Checks what reaches the system clipboard when text is copied from a TextView, and what is left
 * there when a copy is refused. A test shows made-up lines through a Shown, selects with key
 * presses, copies by keys or by the context menu, then compares the clipboard with the view's own
 * selectedText() and its counters. Refusals come from the copy limit, measured in UTF-8 bytes of
 * the copied text, or from a source told to fail its reads. The clipboard outlives each test, so
 * tests seed or clear it before a copy they judge.
 */
#include "fake_line_source.h"
#include "shown_view.h"
#include "text_view.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>

using namespace lorvane;
using testing::FakeLineSource;
using testing::numbered;
using testing::press;
using testing::Shown;
using textview::TextView;

namespace {

const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

// Copies the selection as the user may: keys ("C+C"), or "menu" for the context menu's Copy.
void copyBy(TextView& view, const QString& how)
{
    if (how != QStringLiteral("menu")) {
        press(view, how);
        return;
    }
    // The caller owns the menu it gets. It is never shown: its actions are triggered directly, and
    // a disabled Copy would do nothing when triggered.
    const std::unique_ptr<QMenu> menu(view.createContextMenu(nullptr));
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Copy"))
            action->trigger();
}

// What the clipboard gives a program that pastes: its UTF-8.
QByteArray pasted()
{
    const QMimeData* data = clipboard()->mimeData();
    return data ? data->data(kUtf8) : QByteArray();
}

QString clipboardAfterCopy(TextView& view)
{
    // The marker tells two outcomes apart: an empty result means the copy emptied the clipboard,
    // while "untouched" coming back would mean it did nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    press(view, "C+C");
    return QGuiApplication::clipboard()->text();
}

} // namespace

// Qt Test runs a slot once for each row its _data partner adds, or once if it has none. Rows
// stream their values in column order, and QFETCH finds them by name.
class CopyTest : public QObject {
    Q_OBJECT
private slots:
    void limitCountsTheCopiedText_data();
    void limitCountsTheCopiedText();
    void limitCountsLongLinesPieceByPiece_data();
    void limitCountsLongLinesPieceByPiece();
    void countingStopsPastTheLimit();
    void outOfMemoryCopiesNothing_data();
    void outOfMemoryCopiesNothing();
    void copyLimit_data();
    void copyLimit();
    void copyLimitNeverWalksAHugeSelection();
    void contextMenuOffersCopyAndSelectAll();
};

void CopyTest::limitCountsTheCopiedText_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("copied");
    // The limit counts the copied text's UTF-8, each line break one byte.
    const QByteArrayList ascii{"aaaa", "bb"};
    QTest::newRow("ASCII at the limit") << ascii << qint64(7) << true;
    QTest::newRow("ASCII one over") << ascii << qint64(6) << false;
    // 0x80 copies as U+20AC, three bytes: three bytes selected take nine.
    const QByteArrayList windows{"\x80\x80\x80"};
    QTest::newRow("0x80 bytes at the limit") << windows << qint64(9) << true;
    QTest::newRow("0x80 bytes one over") << windows << qint64(8) << false;
    // The limit equals the three bytes selected, yet the copy needs nine: comparing the limit with
    // the selection's own size would wrongly let this through.
    QTest::newRow("0x80 bytes within their own number") << windows << qint64(3) << false;
    const QByteArrayList latin{"\xE9\xFF\x81"};  // U+00E9, U+00FF, U+0081: two bytes each
    QTest::newRow("Latin-1 bytes at the limit") << latin << qint64(6) << true;
    QTest::newRow("Latin-1 bytes one over") << latin << qint64(5) << false;
    const QByteArrayList emoji{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"};  // copied as they are
    QTest::newRow("4-byte UTF-8 at the limit") << emoji << qint64(8) << true;
    QTest::newRow("4-byte UTF-8 one over") << emoji << qint64(7) << false;
    // 1 + 3 + 2, a line break, 4 + 2.
    const QByteArrayList mixed{"a\x80\xC3\xA9", "\xF0\x9F\x98\x80\xFF"};
    QTest::newRow("mixed at the limit") << mixed << qint64(13) << true;
    QTest::newRow("mixed one over") << mixed << qint64(12) << false;
    // A sequence cut short copies as its bytes in Windows-1252: U+00E2 and U+201A.
    const QByteArrayList cut{"\xE2\x82"};
    // U+00E2 takes two bytes and U+201A three, so two selected bytes need a limit of 5.
    QTest::newRow("a cut sequence at the limit") << cut << qint64(5) << true;
    QTest::newRow("a cut sequence one over") << cut << qint64(4) << false;
}

void CopyTest::limitCountsTheCopiedText()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(qint64, limit);
    QFETCH(bool, copied);
    Shown shown(lines);
    shown.view.setCopyLimit(ByteCount(limit));
    press(shown.view, "C+A");
    clipboard()->setText(QStringLiteral("untouched"));
    const textview::ViewStats before = shown.view.stats();
    press(shown.view, "C+C");
    const QString text = shown.view.selectedText();
    QCOMPARE(text.isEmpty(), !copied);
    // selectedText() obeys the same limit, so one comparison serves both cases: the text when
    // copied, and an empty clipboard rather than the marker when refused.
    QCOMPARE(clipboard()->text(), text);
    QCOMPARE(pasted(), text.toUtf8());
    if (copied)
        QCOMPARE(pasted().size(), limit);
    // The difference spans the key press and the selectedText() call, so a refused copy must count
    // once and asking for the text must add nothing.
    QCOMPARE(shown.view.stats().refusedCopies - before.refusedCopies, copied ? 0 : 1);
}

void CopyTest::limitCountsLongLinesPieceByPiece_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("copiedPerPattern");  // UTF-8 bytes one pattern copies as
    QTest::newRow("0x80 bytes") << QByteArray("\x80") << 3;
    // 1 MiB pieces are not a multiple of 5, so pieces end inside the sequences.
    QTest::newRow("4-byte UTF-8 across the pieces' ends") << QByteArray("a\xF0\x9F\x98\x80") << 5;
    QTest::newRow("3-byte UTF-8 and 0x80 bytes") << QByteArray("\xE2\x82\xACx\x80") << 7;
}

void CopyTest::limitCountsLongLinesPieceByPiece()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, copiedPerPattern);
    const auto period = static_cast<std::int64_t>(pattern.size());
    // Rounded down to whole patterns, so that the expected size is exact, and long enough to need
    // more than two pieces. With pieces of 1 MiB and a 5-byte pattern, 2,109,497 / 5 gives 421,899
    // patterns, or 2,109,495 bytes.
    const std::int64_t length = period * ((2 * textview::kCopyPieceBytes.value + 12'345) / period);
    const std::int64_t size = length / period * copiedPerPattern;
    auto source = std::make_unique<FakeLineSource>(1, testing::numbered, 20);
    // The long line has to be set up before the source is moved into the Shown; afterwards this
    // pointer is null.
    source->repeatLine(0, pattern.toStdString(), length);
    Shown shown(std::move(source));
    press(shown.view, "C+A");
    // One selection, two limits: the exact size passes and one byte less empties the clipboard, so
    // a miscount of a single byte at a piece's end shows.
    for (const std::int64_t limit : {size, size - 1}) {
        shown.view.setCopyLimit(ByteCount(limit));
        clipboard()->setText(QStringLiteral("untouched"));
        press(shown.view, "C+C");
        QCOMPARE(pasted().size(), limit == size ? size : 0);
    }
    // The loop ended on a refusing limit, so it is raised again; equal sizes alone would not show
    // characters changed or out of order.
    shown.view.setCopyLimit(ByteCount(size));
    press(shown.view, "C+C");
    QCOMPARE(pasted(), shown.view.selectedText().toUtf8());
}

void CopyTest::countingStopsPastTheLimit()
{
    // 4.1 MB selected, copied as 12.1 MB: more than the limit, which the number of bytes
    // alone cannot tell. The count reads a third of the limit's worth, not the whole.
    constexpr std::int64_t kLimit = 5'000'000;
    Shown shown(std::make_unique<FakeLineSource>(100'000, [](std::int64_t) { return std::string(40, '\x80'); }, 40));
    shown.view.setCopyLimit(ByteCount(kLimit));
    press(shown.view, "C+A");
    shown.source->clearCounts();
    clipboard()->setText(QStringLiteral("untouched"));
    press(shown.view, "C+C");
    QCOMPARE(clipboard()->text(), QString());
    // At 121 copied bytes a line the limit is passed after about 41,323 lines, some 1.65 million
    // bytes read. The bound is 1,766,666, well under the 4 million of a full read.
    QVERIFY2(shown.source->bytesCopied < kLimit / 3 + 100'000, qPrintable(QString::number(shown.source->bytesCopied)));
}

void CopyTest::outOfMemoryCopiesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("failFrom");  // bytes read before the allocation fails
    QTest::newRow("Ctrl+C, at once") << "C+C" << qint64(0);
    QTest::newRow("Ctrl+C, halfway") << "C+C" << qint64(2'000);
    QTest::newRow("Ctrl+Insert") << "C+Ins" << qint64(2'000);
    QTest::newRow("the context menu's Copy") << "menu" << qint64(2'000);
}

void CopyTest::outOfMemoryCopiesNothing()
{
    QFETCH(QString, how);
    QFETCH(qint64, failFrom);
    Shown shown(std::make_unique<FakeLineSource>(200, testing::numbered, 30));
    press(shown.view, "C+A S+Up");
    const textview::TextSelection selection = shown.view.selection();
    const textview::ViewStats before = shown.view.stats();
    clipboard()->setText(QStringLiteral("untouched"));
    shown.source->clearCounts();
    shown.source->failReadsFrom = failFrom;
    copyBy(shown.view, how);
    // Failures end here: the repaint and the second copy read the source again and have to
    // succeed.
    shown.source->failReadsFrom = -1;
    // As over the limit: nothing copied, nothing older left to paste, a beep.
    QCOMPARE(clipboard()->text(), QString());
    QCOMPARE(shown.view.stats().refusedCopies - before.refusedCopies, 1);
    QCOMPARE(shown.view.stats().copiedTexts, before.copiedTexts);
    // The view goes on as it was.
    QVERIFY(shown.view.selection() == selection);
    shown.view.viewport()->update();
    // update() just schedules a paint, so the wait runs the event loop until a new frame is
    // counted.
    QTRY_VERIFY(shown.frames() > before.frames);
    copyBy(shown.view, how);
    QVERIFY(clipboard()->text().startsWith(QStringLiteral("line 0 of the log\nline 1 of the log\n")));
    QCOMPARE(clipboard()->text(), shown.view.selectedText());
}

void CopyTest::copyLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("copied");
    // Selecting all of "aaaa", "bbbb", "cc" covers 12 bytes, the line breaks counted.
    // Over the limit the clipboard is emptied: a paste must not give what was there before.
    QTest::newRow("at the limit") << qint64(12) << "aaaa\nbbbb\ncc";
    QTest::newRow("one byte over") << qint64(11) << "";
    QTest::newRow("far over") << qint64(1) << "";
}

void CopyTest::copyLimit()
{
    QFETCH(qint64, limit);
    QFETCH(QString, copied);
    Shown shown(QByteArrayList{"aaaa", "bbbb", "cc"});
    shown.view.setCopyLimit(ByteCount(limit));
    press(shown.view, "C+A");
    QCOMPARE(clipboardAfterCopy(shown.view), copied);
    QCOMPARE(shown.view.selectedText().isEmpty(), copied.isEmpty());
}

void CopyTest::copyLimitNeverWalksAHugeSelection()
{
    Shown shown(std::make_unique<FakeLineSource>(10'000'000, numbered, 40));
    shown.view.setCopyLimit(ByteCount(10'000));
    press(shown.view, "C+A");
    shown.source->reads.clear();
    QCOMPARE(clipboardAfterCopy(shown.view), "");
    // Lines of about 20 bytes pass 10,000 after some 500, so even a count line by line stays far
    // below 2,000 reads, against ten million lines selected.
    QVERIFY2(shown.source->reads.size() < 2'000, qPrintable(QString::number(shown.source->reads.size())));
}

void CopyTest::contextMenuOffersCopyAndSelectAll()
{
    Shown shown(QByteArrayList{"some text", "more"});
    TextView& view = shown.view;
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                out << action->text();
        return out;
    };
    std::unique_ptr<QMenu> menu(view.createContextMenu(nullptr));
    QCOMPARE(texts(menu.get()), (QStringList{"Copy", "Select All"}));
    // Nothing is selected yet, so Copy is offered but disabled. first() and last() stand for Copy
    // and Select All, in the order just compared.
    QVERIFY(!menu->actions().first()->isEnabled());
    menu->actions().last()->trigger();
    QCOMPARE(view.selectedText(), "some text\nmore");
    menu.reset(view.createContextMenu(nullptr));
    QVERIFY(menu->actions().first()->isEnabled());
    QGuiApplication::clipboard()->clear();
    menu->actions().first()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), "some text\nmore");

    // The context menu event shows the same menu.
    QStringList shownTexts;
    // The menu is expected to run its own event loop inside sendEvent(), so nothing after that
    // call runs while it is open. The timer fires within that loop, notes the entries and closes
    // the popup, which lets sendEvent() return.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shownTexts = texts(popup);
            popup->close();
        }
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(shownTexts, (QStringList{"Copy", "Select All"}));
}
QTEST_MAIN(CopyTest)
#include "tst_copy.moc"
