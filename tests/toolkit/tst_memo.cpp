#include "file_writer.h"
#include "form.h"
#include "fresh_home.h"
#include "memo.h"
#include "sample_texts.h"
#include "toolkit_errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

// A stream whose writer appends while it is being read: Size() is taken before the
// read, the reads see the longer text.
class GrowingStream final : public TStream {
public:
    GrowingStream(std::string before, std::string appended)
        : bytes_(std::move(before)), appended_(std::move(appended)) {}

    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) override
    {
        if (!appended_.empty()) {
            bytes_ += appended_;
            appended_.clear();
        }
        return TStringStream(bytes_).ReadAt(Offset, Buffer);
    }

private:
    std::string bytes_;
    std::string appended_;
};

// `head`, a hole of `hole` zero bytes that NextData() reports, then `tail`; counts the
// bytes reads took from the hole.
class HoleStream final : public TStream {
public:
    HoleStream(std::string head, std::int64_t hole, std::string tail)
        : head_(std::move(head)), hole_(hole), tail_(std::move(tail)) {}

    std::int64_t holeBytesRead = 0;

    std::int64_t Size() const override { return holeEnd() + static_cast<std::int64_t>(tail_.size()); }
    std::int64_t NextData(std::int64_t Offset) override
    {
        return Offset >= holeBegin() && Offset < holeEnd() ? holeEnd() : Offset;
    }
    std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) override
    {
        std::size_t n = 0;
        for (std::int64_t at = Offset; n < Buffer.size() && at < Size(); ++at, ++n) {
            if (at < holeBegin()) {
                Buffer[n] = head_[static_cast<std::size_t>(at)];
            } else if (at < holeEnd()) {
                Buffer[n] = '\0';
                ++holeBytesRead;
            } else {
                Buffer[n] = tail_[static_cast<std::size_t>(at - holeEnd())];
            }
        }
        return n;
    }

private:
    std::int64_t holeBegin() const { return static_cast<std::int64_t>(head_.size()); }
    std::int64_t holeEnd() const { return holeBegin() + hole_; }
    std::string head_;
    std::int64_t hole_;
    std::string tail_;
};

class FailingStream final : public TStream {
public:
    std::int64_t Size() const override { return 100; }
    std::size_t ReadAt(std::int64_t, std::span<char>) override { throw EReadError("the disk went away"); }
};

void load(TMemo& memo, const std::string& bytes)
{
    TStringStream stream(bytes);
    memo.Lines->LoadFromStream(stream);
}

} // namespace

class MemoTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void countsLines_data();
    void countsLines();
    void loadsFromThePositionAndLeavesItAtTheEnd();
    void bytesAppendedDuringTheReadAreHeldAndCounted();
    void equalLinesLeaveTheViewUntouched();
    void otherLinesReplaceAndRepaintOnce();
    void growthOfTheSameFileKeepsTheSelection();
    void failuresPropagate();
    void holesOfTheStreamAreNotRead();
    void lineScrollIsRelativeAndClamped();
    void fillsTheFormWithBothBarsShown();
    void nothingTheUserDoesEditsTheText_data();
    void nothingTheUserDoesEditsTheText();

private:
    std::unique_ptr<TForm> form_;
    TMemo* memo_ = nullptr;
};

void MemoTest::init()
{
    form_ = std::make_unique<TForm>();
    form_->resize(400, 200);
    memo_ = new TMemo(form_.get());
    memo_->Apply({.align = alClient, .readOnly = true, .scrollBars = ssBoth, .tabOrder = 0, .parentFont = true, .text = ""});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void MemoTest::cleanup()
{
    form_.reset();
    memo_ = nullptr;
}

void MemoTest::countsLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one line without break") << QByteArray("a") << 1;
    QTest::newRow("final break not counted") << QByteArray("a\nb\n") << 2;
    QTest::newRow("two final breaks") << QByteArray("a\r\n\r\n") << 2;
    QTest::newRow("only a break") << QByteArray("\n") << 1;
    QTest::newRow("every kind of break") << QByteArray("a\rb\r\nc\nd") << 4;
}

void MemoTest::countsLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    load(*memo_, bytes.toStdString());
    QCOMPARE(memo_->Lines->Count(), count);
}

void MemoTest::loadsFromThePositionAndLeavesItAtTheEnd()
{
    TStringStream stream("skip|kept\nlines\n");
    stream.Seek(5, soBeginning);
    memo_->Lines->LoadFromStream(stream);
    QCOMPARE(memo_->Document().bytes(), std::string_view("kept\nlines\n"));
    QCOMPARE(stream.Position(), 16);
    QCOMPARE(memo_->Lines->Count(), 2);
}

void MemoTest::bytesAppendedDuringTheReadAreHeldAndCounted()
{
    GrowingStream stream("first\n", "second\n");
    QCOMPARE(stream.Size(), 6);
    memo_->Lines->LoadFromStream(stream);
    // The position is what the memo holds, not the size seen before the read.
    QCOMPARE(memo_->Document().bytes(), std::string_view("first\nsecond\n"));
    QCOMPARE(stream.Position(), 13);
}

void MemoTest::equalLinesLeaveTheViewUntouched()
{
    load(*memo_, numberedLines(1, 200).toStdString());
    LineScroll(*memo_, 0, 50);
    memo_->selectAll();
    QCoreApplication::processEvents();
    const LineNumber top = memo_->topLine();
    QVERIFY(top.value > 0);
    const auto frames = memo_->stats().frames;

    // The same lines with other breaks: nothing to show.
    std::string crlf;
    for (char c : numberedLines(1, 200).toStdString())
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TStringStream stream(crlf);
    memo_->Lines->LoadFromStream(stream);
    QCoreApplication::processEvents();
    QCOMPARE(stream.Position(), static_cast<std::int64_t>(crlf.size()));
    QCOMPARE(memo_->stats().frames, frames);
    QCOMPARE(memo_->topLine(), top);
    QVERIFY(memo_->hasSelection());
    QCOMPARE(memo_->Document().bytes(), std::string_view(numberedLines(1, 200).toStdString()));
}

void MemoTest::otherLinesReplaceAndRepaintOnce()
{
    load(*memo_, numberedLines(1, 200).toStdString());
    LineScroll(*memo_, 3, 50);
    memo_->selectAll();
    QCoreApplication::processEvents();
    const auto frames = memo_->stats().frames;

    load(*memo_, numberedLines(1, 201).toStdString());
    QTRY_COMPARE(memo_->stats().frames, frames + 1);
    QCoreApplication::processEvents();
    QCOMPARE(memo_->stats().frames, frames + 1);
    QCOMPARE(memo_->topLine(), LineNumber(0));
    QCOMPARE(memo_->horizontalOffset(), 0);
    QVERIFY(!memo_->hasSelection());
    QCOMPARE(memo_->Lines->Count(), 201);
}

// Only a stream that says which file it reads lets the memo keep what it holds.
void MemoTest::growthOfTheSameFileKeepsTheSelection()
{
    QTemporaryDir dir;
    const FileWriter writer(dir.filePath(QStringLiteral("app.log")));
    const auto loadFile = [&] {
        TFileStream stream(writer.path(), fmOpenRead | fmShareDenyNone);
        memo_->Lines->LoadFromStream(stream);
        QCOMPARE(stream.Position(), stream.Size());
    };
    QVERIFY(writer.write(numberedLines(1, 50)));
    loadFile();
    memo_->selectAll();
    const textview::TextSelection all = memo_->selection();

    QVERIFY(writer.append("line 51\n"));
    loadFile();
    QVERIFY(memo_->selection() == all);
    QCOMPARE(memo_->Lines->Count(), 51);

    // The same bytes and more, from another file under the same name (the first one
    // kept, so that its inode cannot be reused): a new text.
    QVERIFY(QFile::rename(writer.path(), writer.path() + ".1"));
    QVERIFY(writer.write(numberedLines(1, 52)));
    loadFile();
    QVERIFY(!memo_->hasSelection());
    QCOMPARE(memo_->Lines->Count(), 52);

    // A memory stream of the same bytes and more: no identity, a new text too.
    memo_->selectAll();
    load(*memo_, numberedLines(1, 53).toStdString());
    QVERIFY(!memo_->hasSelection());
}

void MemoTest::failuresPropagate()
{
    load(*memo_, "held\n");
    FailingStream failing;
    QVERIFY_THROWS_EXCEPTION(EReadError, memo_->Lines->LoadFromStream(failing));
    QCOMPARE(failing.Position(), 0);

    TMemo small(nullptr, textcore::MemoryBudget{ByteCount(64)});
    TStringStream big(numberedLines(1, 100).toStdString());
    QVERIFY_THROWS_EXCEPTION(textcore::CapacityError, small.Lines->LoadFromStream(big));
    QCOMPARE(big.Position(), 0);
}

void MemoTest::holesOfTheStreamAreNotRead()
{
    // Read from a position, so that the hole's offsets are the stream's less that.
    constexpr std::int64_t kHole = std::int64_t{256} << 20;
    HoleStream stream("skip|kept\n", kHole, "line\n");
    stream.Seek(5, soBeginning);
    memo_->Lines->LoadFromStream(stream);
    const textcore::TextDocument& document = memo_->Document();
    QCOMPARE(document.size().value, 5 + kHole + 5);
    QCOMPARE(stream.Position(), stream.Size());
    QCOMPARE(memo_->Lines->Count(), 2);
    QCOMPARE(textcore::lineBytes(document, LineNumber(1), ByteOffset(kHole - 2)), std::string("\0\0line", 6));
    // Reads that start in data (the first block, the look at the tail while loading, a
    // few MiB at most) may run into the hole; the load reads none of the rest.
    QVERIFY2(stream.holeBytesRead <= kHole / 16,
             qPrintable(QString::number(stream.holeBytesRead)));
}

void MemoTest::lineScrollIsRelativeAndClamped()
{
    LineScroll(*memo_, 0, -1);  // an empty text: nothing moves
    QCOMPARE(memo_->topLine(), LineNumber(0));

    load(*memo_, numberedLines(1, 100).toStdString());
    LineScroll(*memo_, 0, 10);
    QCOMPARE(memo_->topLine(), LineNumber(10));
    LineScroll(*memo_, 0, 5);
    QCOMPARE(memo_->topLine(), LineNumber(15));
    LineScroll(*memo_, 0, -20);
    QCOMPARE(memo_->topLine(), LineNumber(0));
    LineScroll(*memo_, 0, 1000);
    const LineNumber last = memo_->topLine();
    QVERIFY(last.value > 15 && last.value < 100);
    // The view's last line, the empty one after the final break, at the bottom.
    QCOMPARE(last.value + memo_->pageLines().value, 101);
}

// Both bars even while the text fits, as in the form the memo stands in.
void MemoTest::fillsTheFormWithBothBarsShown()
{
    load(*memo_, "short\n");
    QCOMPARE(memo_->geometry(), form_->rect());
    form_->resize(613, 377);
    QCOMPARE(memo_->geometry(), QRect(0, 0, 613, 377));
    QVERIFY(memo_->verticalScrollBar()->isVisible());
    QVERIFY(memo_->horizontalScrollBar()->isVisible());
    QCOMPARE(memo_->font(), form_->font());
}

void MemoTest::nothingTheUserDoesEditsTheText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("letters") << "xyz" << 0 << 0;
    QTest::newRow("Return") << "" << int(Qt::Key_Return) << 0;
    QTest::newRow("Backspace") << "" << int(Qt::Key_Backspace) << 0;
    QTest::newRow("Delete") << "" << int(Qt::Key_Delete) << 0;
    QTest::newRow("Ctrl+V") << "" << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Insert") << "" << int(Qt::Key_Insert) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+X") << "" << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Z") << "" << int(Qt::Key_Z) << int(Qt::ControlModifier);
    QTest::newRow("text dropped on it") << "" << -1 << 0;
}

// Over a selection of everything, where an editor would replace or remove it: the
// memo holds the file's bytes still, and the file is as it was.
void MemoTest::nothingTheUserDoesEditsTheText()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QTemporaryDir dir;
    const FileWriter writer(dir.filePath(QStringLiteral("app.log")));
    const QByteArray text = numberedLines(1, 30);
    QVERIFY(writer.write(text));
    TFileStream stream(writer.path(), fmOpenRead | fmShareDenyNone);
    memo_->Lines->LoadFromStream(stream);
    QApplication::clipboard()->setText(QStringLiteral("pasted\n"));
    memo_->setFocus();
    memo_->selectAll();

    if (!typed.isEmpty())
        QTest::keyClicks(memo_, typed);
    if (key > 0)
        QTest::keyClick(memo_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (key < 0) {
        QMimeData dropped;
        dropped.setText(QStringLiteral("dropped\n"));
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo_->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo_->viewport(), &drop);
    }
    QCoreApplication::processEvents();
    QCOMPARE(memo_->Document().bytes(), std::string_view(text.constData(), std::size_t(text.size())));
    QCOMPARE(memo_->Lines->Count(), 30);
    QCOMPARE(fileBytes(writer.path()), text);
}

// After every test: the memo wrote no file of its own (settings, history, caches).
void MemoTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(MemoTest)
#include "tst_memo.moc"
