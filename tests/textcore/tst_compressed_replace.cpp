// Loads that differ from the held text inside a compressed block: a byte rewritten, a
// break of another kind, and the append path's last span reaching back into a sealed
// block from the raw tail.

#include "compressed_text_support.h"

#include <QtTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

constexpr std::size_t kSpan = CheckSpans::kSpan;

// Lines of letters ending in LF, at most `longest` bytes with it.
std::string shortLines(std::size_t bytes, unsigned seed, std::size_t longest)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes)
        text += std::string(1 + random() % (longest - 1), static_cast<char>('a' + random() % 26)) + '\n';
    text.resize(bytes);
    return text;
}

// Where, in `next`, its lines stop being those of `held` (every break of any kind taken
// as one): the first byte whose folded form differs, or next.size() if next ends first.
std::size_t lineDifference(std::string_view held, std::string_view next)
{
    const auto fold = [](std::string_view text, std::vector<std::size_t>* offsets) {
        std::string folded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
                continue;
            folded.push_back(text[i] == '\r' ? '\n' : text[i]);
            if (offsets)
                offsets->push_back(i);
        }
        return folded;
    };
    std::vector<std::size_t> offsets;
    const std::string a = fold(held, nullptr);
    const std::string b = fold(next, &offsets);
    const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).second - b.begin());
    return at < offsets.size() ? offsets[at] : next.size();
}

} // namespace

class TestCompressedReplace : public QObject {
    Q_OBJECT
private slots:
    void replaceFromASealedBlock_data();
    void replaceFromASealedBlock();
    void breakKindsInASealedBlock_data();
    void breakKindsInASealedBlock();
    void lastSpanAcrossTailAndSealedBlock_data();
    void lastSpanAcrossTailAndSealedBlock();
};

void TestCompressedReplace::replaceFromASealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("changeAt");    // the byte rewritten
    QTest::addColumn<int>("sizeChange");  // bytes then added at the end, or (negative) cut from it

    for (const int b : {7, 64, 4096}) {
        const auto row = [&](const char* what, int changeAt, int sizeChange) {
            QTest::addRow("%d-byte blocks, %s", b, what) << b << changeAt << sizeChange;
        };
        row("block 3 of 10, grown", 3 * b + b / 2, 5 * b + 3);
        row("block 3 of 10, shrunk", 3 * b + b / 2, -4 * b - 1);
        row("block 3 of 10, same size", 3 * b + b / 2, 0);
        row("first byte of block 3, grown", 3 * b, 3);
        row("last byte of block 3, shrunk", 4 * b - 1, -3);
        row("first byte of the text, grown", 0, b);
        row("in the tail, grown", 10 * b + 1, b);
    }
}

void TestCompressedReplace::replaceFromASealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(int, changeAt);
    QFETCH(int, sizeChange);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string held = logLines(10 * block + block / 2 + 2, 21);
    std::string next = rewrittenAt(held, static_cast<std::size_t>(changeAt));
    if (sizeChange >= 0)
        next += logLines(static_cast<std::size_t>(sizeChange), 22);
    else
        next.resize(next.size() - static_cast<std::size_t>(-sizeChange));

    for (const unsigned workers : kWorkerCounts) {
        for (const std::size_t maxRead : {kUnlimited, std::size_t{5}}) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource first(held);
            document.load(first);
            QCOMPARE(document.store().sealedBlocks(), std::size_t{10});
            // A view has read every line: blocks after the difference are in the cache.
            QCOMPARE(linesOf(document), referenceLines(held));

            MemoryByteSource source(next);
            source.maxRead = maxRead;
            const LoadResult result = document.load(source);
            QCOMPARE(result.outcome, LoadOutcome::Replaced);
            QCOMPARE(result.consumed.value, signedSize(next.size()));
            // Every byte once: the compare's up to the difference, then the rest after them.
            QCOMPARE(source.bytesRead, signedSize(next.size()));
            QCOMPARE(document.store().sealedBlocks(), next.size() / block);
            verifyDocument(document, next, std::size_t(changeAt), std::size_t(changeAt) + 1);
            QCOMPARE(linesOf(document), wholeLoadLines(next));
            if (QTest::currentTestFailed())
                QFAIL((context(block, workers) + ", reads of at most " + QByteArray::number(qulonglong(maxRead))).constData());
        }
    }
}

void TestCompressedReplace::breakKindsInASealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("next");

    for (const int b : {7, 64, 4096}) {
        const auto block = static_cast<std::size_t>(b);
        // A break in nearly every 7-byte block.
        std::string lf = shortLines(10 * block + block / 2, 31, std::min<std::size_t>(block, 60));
        // At least one LF inside block 3, between two letters.
        const std::size_t middle = 3 * block + block / 2;
        lf[middle] = '\n';
        lf[middle - 1] = lf[middle + 1] = 'q';
        // The first LF of block 3, away from its edges where the block allows it.
        const auto lfInBlock3 = [&](const std::string& text) {
            const std::size_t at = text.find('\n', 3 * block + (block > 2 ? 1 : 0));
            Q_ASSERT(at != std::string::npos && at < 4 * block);
            return at;
        };
        const auto withCrLf = [&](std::string text) { return text.replace(lfInBlock3(text), 1, "\r\n"); };
        const auto withCr = [&](std::string text) { return text.replace(lfInBlock3(text), 1, "\r"); };
        // A CR LF whose CR ends block 3 and whose LF starts block 4.
        std::string split = lf;
        split[4 * block - 1] = '\r';
        split[4 * block] = '\n';
        std::string splitToLf = split;
        splitToLf.erase(4 * block - 1, 1);
        std::string everyCrLf;
        for (const char c : lf)
            everyCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);

        const auto row = [&](const char* what, const std::string& held, const std::string& next) {
            QTest::addRow("%d-byte blocks, %s", b, what)
                << b << QByteArray::fromStdString(held) << QByteArray::fromStdString(next);
        };
        row("LF to CR LF in block 3", lf, withCrLf(lf));
        row("CR LF to LF in block 3", withCrLf(lf), lf);
        row("LF to CR in block 3", lf, withCr(lf));
        row("CR LF over blocks 3 and 4 to LF", split, splitToLf);
        row("every LF to CR LF", lf, everyCrLf);
        row("LF to CR LF in block 3, a byte rewritten in block 6", lf, rewrittenAt(withCrLf(lf), 6 * block + 1));
        row("LF to CR LF in block 3, then grown", lf, withCrLf(lf) + "more\n");
    }
}

void TestCompressedReplace::breakKindsInASealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, next);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string heldText = held.toStdString();
    const std::string nextText = next.toStdString();
    const bool sameLines = referenceLines(heldText) == referenceLines(nextText);
    const auto first = static_cast<std::size_t>(
        std::mismatch(heldText.begin(), heldText.end(), nextText.begin(), nextText.end()).second - nextText.begin());
    QVERIFY(first / block < 10);

    for (const unsigned workers : kWorkerCounts) {
        for (const std::size_t maxRead : {kUnlimited, std::size_t{5}}) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource initial(heldText);
            document.load(initial);
            QCOMPARE(linesOf(document), referenceLines(heldText));

            MemoryByteSource source(nextText);
            source.maxRead = maxRead;
            const LoadResult result = document.load(source);
            QCOMPARE(result.consumed.value, next.size());
            if (sameLines) {
                // The held bytes stay, breaks and all, and the source was read once.
                QCOMPARE(result.outcome, LoadOutcome::Unchanged);
                verifyDocument(document, heldText, first, first + 2);
                QCOMPARE(source.bytesRead, next.size());
            } else {
                QCOMPARE(result.outcome, LoadOutcome::Replaced);
                verifyDocument(document, nextText, first, first + 2);
                // Read again from the first byte that differs, and before it no more than
                // the compare needed to find where the lines differ.
                const std::size_t readUnit = std::min(block, maxRead);
                const std::size_t compared = std::min(nextText.size(), lineDifference(heldText, nextText) + readUnit);
                QVERIFY(source.bytesRead >= next.size());
                QVERIFY2(source.bytesRead <= signedSize(compared + (nextText.size() - first)),
                         qPrintable(QStringLiteral("read %1 bytes").arg(source.bytesRead)));
            }
            if (QTest::currentTestFailed())
                QFAIL((context(block, workers) + ", reads of at most " + QByteArray::number(qulonglong(maxRead))).constData());
        }
    }
}

void TestCompressedReplace::lastSpanAcrossTailAndSealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("changeAt");
    QTest::addColumn<bool>("breakKind");  // an LF there turned into a CR, rather than a byte rewritten

    const auto rows = [](int b, int held) {
        const int span = static_cast<int>(kSpan);
        const int tail = held % b;
        Q_ASSERT(held > 2 * span && tail < span);
        const auto row = [&](const char* what, int at, bool breakKind) {
            QTest::addRow("%d-byte blocks, %d in the tail, %s", b, tail, what) << b << held << at << breakKind;
        };
        row("the span's first byte", held - span, false);
        row("the last sealed block's last byte", held - tail - 1, false);
        if (tail > 0)
            row("the held text's last byte", held - 1, false);
        row("a break in the span, before the tail", held - span, true);
        if (tail > 0)
            row("the tail's first byte", held - tail, false);
    };
    rows(4096, 3 * 4096 + 100);
    rows(4096, 3 * 4096);
    rows(6000, 2 * 6000 + 1000);
    rows(64, 200 * 64 + 10);
    rows(7, 1300 * 7 + 3);
}

void TestCompressedReplace::lastSpanAcrossTailAndSealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(int, held);
    QFETCH(int, changeAt);
    QFETCH(bool, breakKind);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string heldText = logLines(std::size_t(held), 91);
    const std::string more = logLines(3000, 92);
    std::string rewritten = heldText;
    if (breakKind) {
        // An LF between two other bytes, so that its CR makes the same lines.
        std::size_t at = std::size_t(changeAt);
        while (rewritten[at] != '\n' || rewritten[at - 1] == '\r' || rewritten[at + 1] == '\n'
               || rewritten[at + 1] == '\r')
            ++at;
        QVERIFY(at < heldText.size() - heldText.size() % block);
        rewritten[at] = '\r';
    } else {
        rewritten = rewrittenAt(rewritten, std::size_t(changeAt));
    }

    for (const unsigned workers : kWorkerCounts) {
        const auto heldDocument = [&](TextDocument& document) {
            MemoryByteSource initial(heldText);
            initial.reportedIdentity = kFile;
            document.load(initial);
            QVERIFY(document.store().sealedBlocks() * block > heldText.size() - kSpan);
        };
        // Grown as it was, the file is appended to...
        TextDocument grown(kPlenty, block, workers);
        heldDocument(grown);
        QCOMPARE(growTo(grown, heldText + more, heldText.size() + more.size()).outcome, LoadOutcome::Appended);
        verifyDocument(grown, heldText + more, heldText.size() - 1, heldText.size() + 1);

        // ...and rewritten in the last span, it is read whole.
        TextDocument document(kPlenty, block, workers);
        heldDocument(document);
        MemoryByteSource source(rewritten + more);
        source.reportedIdentity = kFile;
        QCOMPARE(document.load(source).outcome, LoadOutcome::Replaced);
        QVERIFY(source.bytesRead >= signedSize(rewritten.size() + more.size()));
        verifyDocument(document, rewritten + more, std::size_t(changeAt), std::size_t(changeAt) + 1);
        QCOMPARE(linesOf(document), wholeLoadLines(rewritten + more));
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

QTEST_APPLESS_MAIN(TestCompressedReplace)
#include "tst_compressed_replace.moc"
