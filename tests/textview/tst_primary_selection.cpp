/*
 * Selects text in a view with keys or the mouse and checks what a SelectionMimeData then hands out
 * as PRIMARY, the selection that is pasted without a copy command. Some tests build that object
 * directly on the view, so they also run where the platform has no PRIMARY; the others go through
 * QClipboard and skip there. The text is made on request and kept for later ones, so several tests
 * read a counter before the action and compare the difference afterwards. Clipboard contents are
 * mostly polled with the QTRY macros, because the offer need not be in place when a key press
 * returns.
 */
#include "growing_lines.h"
#include "selection_mime_data.h"
#include "shown_view.h"

#include <QClipboard>
#include <QtTest>

using namespace lorvane;
using namespace lorvane::testing;
using lorvane::textview::SelectionMimeData;

class PrimarySelectionTest : public QObject {
    Q_OBJECT
private slots:
    void builtOnlyWhenAskedFor();
    void givesWhatCopyWouldGive_data();
    void givesWhatCopyWouldGive();
    void offeredWhereThePlatformHasIt();
    void outOfMemoryGivesNothing();
    void madeOncePerSelection_data();
    void madeOncePerSelection();
    void letGoWhenTheSelectionGoes();
    void copyAndPrimaryShareOneText();
    void wordAndLineClicksAreOffered();
};

namespace {

const QString kUtf8 = QStringLiteral("text/plain;charset=utf-8");

// What happens between the first paste and the second; madeOncePerSelection() turns the value into
// a key press, a source change or nothing.
enum class Between { Nothing, OtherSelection, Replaced, LinesAppended, LastLineGrown, CharacterCompleted };

} // namespace

// QTest keeps column values by metatype, which addColumn<Between>() and QFETCH rely on. The macro
// specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Between)

void PrimarySelectionTest::builtOnlyWhenAskedFor()
{
    Shown shown(std::make_unique<FakeLineSource>(2'000'000, numbered, 40));
    press(shown.view, "C+A");
    const std::int64_t before = shown.source->bytesCopied;
    SelectionMimeData data(&shown.view);
    // Asking what is on offer must not read the text: with two million lines selected, a program
    // that only lists the formats would otherwise pay for the whole copy.
    QVERIFY(data.hasText());
    QVERIFY(data.formats().contains(QStringLiteral("text/plain")));
    QCOMPARE(shown.source->bytesCopied, before);
    // Asked for, it is the whole selection.
    const QString text = data.text();
    QVERIFY(text.startsWith(QStringLiteral("line 0 of the log\nline 1 of the log\n")));
    QVERIFY(text.endsWith(QStringLiteral("line 1999999 of the log")));
    QVERIFY(shown.source->bytesCopied > before);
}

void PrimarySelectionTest::givesWhatCopyWouldGive_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("viewGone");
    QTest::addColumn<QString>("pasted");
    QTest::newRow("within the copy limit") << qint64(100) << false << "abc\ndef";
    // "abc\ndef" is 7 bytes, so a limit of 3 refuses it whole and does not cut it to "abc".
    QTest::newRow("over the copy limit") << qint64(3) << false << "";
    QTest::newRow("the view closed") << qint64(100) << true << "";
}

void PrimarySelectionTest::givesWhatCopyWouldGive()
{
    QFETCH(qint64, limit);
    QFETCH(bool, viewGone);
    QFETCH(QString, pasted);
    auto shown = std::make_unique<Shown>(QByteArrayList{"abc", "def"});
    shown->view.setCopyLimit(ByteCount(limit));
    press(shown->view, "C+A");
    SelectionMimeData data(&shown->view);
    // Shown sits in a unique_ptr so that the view can be destroyed before the mime object. Both
    // requests below must then come back empty and not reach for the view.
    if (viewGone)
        shown.reset();
    QCOMPARE(data.text(), pasted);
    QCOMPARE(data.data(QStringLiteral("text/plain;charset=utf-8")), pasted.toUtf8());
}

void PrimarySelectionTest::offeredWhereThePlatformHasIt()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("this platform has no PRIMARY selection (the offscreen one has none)");
    Shown shown(QByteArrayList{"abc", "def"});
    press(shown.view, "S+Right S+Right");
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("ab"));
    // A whole reload takes away what was selected, and the offer with it.
    shown.view.sourceChanged(textview::SourceChange::Replaced);
    QTRY_VERIFY(!clipboard->ownsSelection());
}

void PrimarySelectionTest::outOfMemoryGivesNothing()
{
    Shown shown(std::make_unique<FakeLineSource>(200, numbered, 30));
    press(shown.view, "C+A");
    const textview::ViewStats before = shown.view.stats();
    SelectionMimeData data(&shown.view);
    shown.source->failReadsFrom = 2'000;
    // Two pastes, as another program asks: one format each.
    QCOMPARE(data.data(kUtf8), QByteArray());
    QCOMPARE(data.data(QStringLiteral("text/plain")), QByteArray());
    shown.source->failReadsFrom = -1;
    // Each failed request is a refusal of its own, so two formats asked for give 2. An empty
    // result must not be kept as if it were the selection's text.
    QCOMPARE(shown.view.stats().refusedCopies - before.refusedCopies, 2);
    QVERIFY(!data.holdsText());
    // Nothing of the failure stays: the next paste has the text.
    QVERIFY(data.text().startsWith(QStringLiteral("line 0 of the log\n")));
    QCOMPARE(data.text(), shown.view.selectedText());
    // Only the successful paste counts: neither the two refusals nor the selectedText() call adds
    // to the copied texts.
    QCOMPARE(shown.view.stats().copiedTexts - before.copiedTexts, 1);
}

void PrimarySelectionTest::madeOncePerSelection_data()
{
    QTest::addColumn<Between>("between");
    QTest::addColumn<int>("made");  // texts made for the two pastes
    QTest::newRow("nothing") << Between::Nothing << 1;
    QTest::newRow("another selection") << Between::OtherSelection << 2;
    QTest::newRow("the text replaced, the same selection made again") << Between::Replaced << 2;
    QTest::newRow("lines appended after it") << Between::LinesAppended << 1;
    QTest::newRow("its last line grown") << Between::LastLineGrown << 1;
    // The cut sequence at the selection's end becomes a character the end falls inside.
    QTest::newRow("a character completed at its end") << Between::CharacterCompleted << 2;
}

void PrimarySelectionTest::madeOncePerSelection()
{
    QFETCH(Between, between);
    QFETCH(int, made);
    // E2 82 are the first two bytes of the euro sign (E2 82 AC), so the last line ends in a cut
    // sequence. Declared before the view that reads them, the lines outlive it.
    testing::GrowingLines lines({"abc", "def\xE2\x82"});
    Shown shown(std::make_unique<FakeLineSource>(1, numbered, 30));
    textview::TextView& view = shown.view;
    view.setSource(&lines);
    press(view, "C+A");
    const std::int64_t before = view.stats().copiedTexts;
    SelectionMimeData data(&view);
    // Each byte of the cut sequence comes out as its Windows-1252 character: E2 as U+00E2 (C3 A2
    // in UTF-8) and 82 as U+201A (E2 80 9A). This request makes the first text counted.
    QCOMPARE(data.data(kUtf8), QByteArray("abc\ndef\xC3\xA2\xE2\x80\x9A"));
    switch (between) {
    case Between::Nothing: break;
    case Between::OtherSelection: press(view, "S+Left"); break;
    case Between::Replaced:
        // Replacing the text drops the selection, so it is made again. It covers the same range,
        // yet the kept text must not be reused, since other content may lie under it.
        view.sourceChanged(textview::SourceChange::Replaced);
        press(view, "C+A");
        break;
    case Between::LinesAppended:
        lines.grow("", {"ghi"});
        view.sourceChanged(textview::SourceChange::Appended);
        break;
    case Between::LastLineGrown:
        lines.grow("more", {});
        view.sourceChanged(textview::SourceChange::Appended);
        break;
    case Between::CharacterCompleted:
        // AC completes the character at bytes 3 to 5 of the line. The selection ended at offset 5,
        // now between 82 and AC, so it has to move back to 3 and the text made earlier no longer
        // fits.
        lines.grow("\xAC", {});
        view.sourceChanged(textview::SourceChange::Appended);
        break;
    }
    QCOMPARE(data.text(), view.selectedText());
    QCOMPARE(view.stats().copiedTexts - before, made);
}

void PrimarySelectionTest::letGoWhenTheSelectionGoes()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("this platform has no PRIMARY selection (the offscreen one has none)");
    Shown shown(QByteArrayList{"abc", "def"});
    press(shown.view, "S+Right S+Right");
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("ab"));
    // Within one process the clipboard returns the object that was set, so the cast succeeds. The
    // QPointer turns null once that object is deleted, which the last check needs.
    QPointer<const SelectionMimeData> offered = qobject_cast<const SelectionMimeData*>(clipboard->mimeData(QClipboard::Selection));
    QVERIFY(offered);
    QVERIFY(offered->holdsText());
    // A click elsewhere leaves nothing selected: the text made for the selection goes.
    press(shown.view, "Right");
    QVERIFY(offered);
    QVERIFY(!offered->holdsText());
    QCOMPARE(clipboard->text(QClipboard::Selection), QString());
    QVERIFY(!offered->holdsText());
    // Right left the caret at the selection's end, offset 2, so one step back selects "b"; from
    // offset 3 it would be "c". The new offer replaces the old object, which is then deleted.
    press(shown.view, "S+Left");
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("b"));
    QVERIFY(offered.isNull());
}

void PrimarySelectionTest::copyAndPrimaryShareOneText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("this platform has no PRIMARY selection (the offscreen one has none)");
    Shown shown(QByteArrayList{"abc", "def"});
    const std::int64_t before = shown.view.stats().copiedTexts;
    // Pasted, then copied: the copy takes the pasted text.
    press(shown.view, "C+A");
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("abc\ndef"));
    press(shown.view, "C+C");
    QCOMPARE(clipboard->text(), QStringLiteral("abc\ndef"));
    QCOMPARE(shown.view.stats().copiedTexts - before, 1);
    // Copied, then pasted: the paste takes the copied text.
    press(shown.view, "S+Left C+C");
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("abc\nde"));
    QCOMPARE(clipboard->text(), QStringLiteral("abc\nde"));
    // Two selections make two texts, although each was both pasted and copied.
    QCOMPARE(shown.view.stats().copiedTexts - before, 2);
}

void PrimarySelectionTest::wordAndLineClicksAreOffered()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        QSKIP("this platform has no PRIMARY selection (the offscreen one has none)");
    Shown shown(QByteArrayList{"abc", "one two three", "def"});
    QWidget* area = shown.view.viewport();
    // Offset 5 is the w of "two", which takes up bytes 4 to 6 of the line.
    const QPoint at = shown.pointOf(1, 5);
    QTest::mouseDClick(area, Qt::LeftButton, {}, at);
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("two"));
    // A third press at the same point, right after the double click, widens the selection from the
    // word to the line, without a line break.
    QTest::mousePress(area, Qt::LeftButton, {}, at, 1);
    QTest::mouseRelease(area, Qt::LeftButton, {}, at);
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("one two three"));
}

QTEST_MAIN(PrimarySelectionTest)
#include "tst_primary_selection.moc"
