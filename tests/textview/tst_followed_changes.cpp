// A view that follows a document's changes: a rewrite of some lines leaves the selection,
// the caret and the layouts of the lines before it as they were, when they are on lines
// that did not change.
#include "memory_byte_source.h"
#include "text_document.h"
#include "text_view.h"

#include <QApplication>
#include <QTest>

#include <string>

using namespace lorvane;
using textcore::LoadOutcome;
using textcore::TextDocument;
using textview::TextPosition;
using textview::TextSelection;
using textview::TextView;

namespace {

constexpr std::size_t kBlock = 256;

std::string numberedText(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(1000 + i) + " of the log\n";
    return text;
}

// Where line `line` of numberedText starts: every line is as long.
std::size_t lineStart(int line) { return static_cast<std::size_t>(line) * numberedText(1).size(); }

struct Followed {
    TextDocument document{textcore::MemoryBudget{ByteCount(std::int64_t{1} << 30)}, kBlock, 0};
    TextView view;
    std::string text = numberedText(400);

    Followed()
    {
        view.resize(500, 260);
        view.setSource(&document);
        load();
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("view not exposed");
    }
    LoadOutcome load()
    {
        testing::MemoryByteSource source = testing::fileSource(text);
        const LoadOutcome outcome = document.load(source).outcome;
        view.followSource();
        return outcome;
    }
    void paint()
    {
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
};

} // namespace

class FollowedChangesTest : public QObject {
    Q_OBJECT
private slots:
    void rewriteBelowKeepsSelectionAndLayoutsAbove();
    void rewriteOfTheSelectedLinesClearsTheSelection();
    void rewrittenFirstLineKeepsASelectionFarBelow();
};

void FollowedChangesTest::rewriteBelowKeepsSelectionAndLayoutsAbove()
{
    Followed f;
    const TextSelection selected{{LineNumber(2), ByteOffset(5)}, {LineNumber(4), ByteOffset(3)}};
    f.view.scrollTo(LineNumber(0), 0);
    QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(&f.view, Qt::Key_Down);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&f.view, Qt::Key_Right);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(&f.view, Qt::Key_Down, Qt::ShiftModifier);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(&f.view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(f.view.selection(), selected);
    const QString copied = f.view.selectedText();
    f.paint();
    const std::int64_t decoded = f.view.stats().decodedBytes;

    // Line 7, in view, rewritten in place: the lines above it are not laid out again.
    f.text[lineStart(7) + 6] = '#';
    QCOMPARE(f.load(), LoadOutcome::Replaced);
    f.paint();
    QCOMPARE(f.view.selection(), selected);
    QCOMPARE(f.view.caret(), selected.caret);
    QCOMPARE(f.view.selectedText(), copied);
    const std::int64_t relaid = f.view.stats().decodedBytes - decoded;
    QVERIFY2(relaid > 0, "the rewritten line is laid out again");
    // Against the same rows all laid out again: the seven above the change are not.
    const std::int64_t before = f.view.stats().decodedBytes;
    f.view.sourceChanged(textview::SourceChange::Replaced);
    f.paint();
    const std::int64_t all = f.view.stats().decodedBytes - before;
    const auto lineLength = static_cast<std::int64_t>(numberedText(1).size() - 1);
    QVERIFY2(all - relaid >= 7 * lineLength, qPrintable(QStringLiteral("%1 of %2 bytes laid out again").arg(relaid).arg(all)));
}

void FollowedChangesTest::rewriteOfTheSelectedLinesClearsTheSelection()
{
    Followed f;
    QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_Down, Qt::ShiftModifier);
    QVERIFY(f.view.hasSelection());
    f.text[lineStart(3) + 6] = '#';
    QCOMPARE(f.load(), LoadOutcome::Replaced);
    QVERIFY(!f.view.hasSelection());
    // The caret stays where the change began.
    QCOMPARE(f.view.caret(), (TextPosition{LineNumber(3), ByteOffset(6)}));
}

// The header of a log rewritten in place while lines are appended: a selection made
// below it survives every tick, and what it copies is what was selected.
void FollowedChangesTest::rewrittenFirstLineKeepsASelectionFarBelow()
{
    Followed f;
    f.view.scrollTo(LineNumber(200), 0);
    QTest::keyClick(&f.view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 250; ++i)
        QTest::keyClick(&f.view, Qt::Key_Down);
    QTest::keyClick(&f.view, Qt::Key_End, Qt::ShiftModifier);
    const TextSelection selected = f.view.selection();
    const QString copied = f.view.selectedText();
    QCOMPARE(copied, QStringLiteral("line 1250 of the log"));
    for (int tick = 0; tick < 5; ++tick) {
        f.text[5] = static_cast<char>('2' + tick);
        f.text += "appended line " + std::to_string(tick) + '\n';
        QCOMPARE(f.load(), LoadOutcome::Replaced);
        QCOMPARE(f.view.selection(), selected);
        QCOMPARE(f.view.selectedText(), copied);
    }
}

QTEST_MAIN(FollowedChangesTest)
#include "tst_followed_changes.moc"
