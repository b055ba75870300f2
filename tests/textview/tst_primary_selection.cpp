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
};

void PrimarySelectionTest::builtOnlyWhenAskedFor()
{
    Shown shown(std::make_unique<FakeLineSource>(2'000'000, numbered, 40));
    press(shown.view, "C+A");
    const std::int64_t before = shown.source->bytesCopied;
    SelectionMimeData data(&shown.view);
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

QTEST_MAIN(PrimarySelectionTest)
#include "tst_primary_selection.moc"
