#pragma once

// What the tests of text held in compressed blocks share: the marks of rewritten bytes, the
// checks of a document against the reference split, and growing a document through the
// append path. Small blocks put every case on an edge with a few bytes.

#include "document_lines.h"
#include "sample_texts.h"

#include <QtTest>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

inline constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
inline constexpr unsigned kWorkerCounts[] = {0, 2};

inline std::int64_t signedSize(std::size_t n) { return static_cast<std::int64_t>(n); }

inline QByteArray context(std::size_t blockSize, unsigned workers)
{
    return "block size " + QByteArray::number(static_cast<qulonglong>(blockSize)) + ", workers "
         + QByteArray::number(workers);
}

inline void compareBytes(std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return;
    const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    QFAIL(qPrintable(QStringLiteral("%1 bytes where %2 were expected; the first difference at %3")
                         .arg(actual.size())
                         .arg(expected.size())
                         .arg(difference.first - actual.begin())));
}

// readLine from every offset of a line (and past its end) into buffers of every size up
// to one past its length (of a long line, a few sizes): it gives the line's bytes there,
// as many as fit, and writes nothing after them.
inline void verifyReads(const lorvane::textcore::TextDocument& document, lorvane::LineNumber line,
                        const QByteArray& expected)
{
    constexpr char kUntouched = '\xA5';
    const auto length = static_cast<std::size_t>(expected.size());
    std::string buffer;
    for (std::size_t from = 0; from <= length + 1; ++from) {
        const std::size_t rest = from < length ? length - from : 0;
        std::vector<std::size_t> sizes;
        if (length <= 24) {
            for (std::size_t size = 0; size <= length + 1; ++size)
                sizes.push_back(size);
        } else {
            sizes = {0, 1, 2, 3, 7, rest, rest + 1};
        }
        for (const std::size_t size : sizes) {
            buffer.assign(size + 1, kUntouched);
            const std::size_t got = document.readLine(line, lorvane::ByteOffset(signedSize(from)), {buffer.data(), size});
            const std::size_t wanted = std::min(size, rest);
            const std::size_t written = std::min(got, size);
            const bool untouched = std::all_of(buffer.begin() + std::ptrdiff_t(written), buffer.end(),
                                               [](char c) { return c == kUntouched; });
            const std::string_view there = from < length ? std::string_view(expected.constData() + from, wanted) : std::string_view();
            if (got != wanted || std::string_view(buffer.data(), written) != there || !untouched)
                QFAIL(qPrintable(QStringLiteral("reading %1 bytes from offset %2 of a line of %3 gave %4 bytes%5")
                                     .arg(size)
                                     .arg(from)
                                     .arg(length)
                                     .arg(got)
                                     .arg(untouched ? QString() : QStringLiteral(", and wrote after them"))));
        }
    }
}

// Everything a view asks of a document, against the reference split of `text`. The lines
// that hold a byte of [nearBegin, nearEnd) (or the empty last line there) are read from
// every offset in pieces of every size as well.
inline void verifyDocument(const lorvane::textcore::TextDocument& document, std::string_view text,
                           std::size_t nearBegin = 0, std::size_t nearEnd = kUnlimited)
{
    const QList<QByteArray> expected = referenceLines(text);
    const std::vector<std::size_t> starts = referenceStarts(text);
    compareBytes(document.bytes(), text);
    QCOMPARE(document.lineCount().value, expected.size());
    QCOMPARE(document.listedLines().value, referenceListed(text));
    QCOMPARE(document.longestLine().value, referenceLongest(expected));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const lorvane::LineNumber line(i);
        QCOMPARE(document.lineLength(line).value, expected[i].size());
        QCOMPARE(QByteArray::fromStdString(document.lineBytes(line)), expected[i]);
        const std::size_t start = starts[static_cast<std::size_t>(i)];
        const std::size_t end = i + 1 < expected.size() ? starts[static_cast<std::size_t>(i) + 1] : text.size();
        if (start < nearEnd && end >= nearBegin)
            verifyReads(document, line, expected[i]);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));
    }
}

// Loads the first `size` bytes of `text` as the same file grown from what the document
// holds, which must be the start of it: through the append path, whose outcome says
// whether the lines changed.
inline lorvane::textcore::LoadResult growTo(lorvane::textcore::TextDocument& document, std::string_view text,
                                            std::size_t size)
{
    using lorvane::textcore::LoadOutcome;
    const auto held = static_cast<std::size_t>(document.size().value);
    lorvane::testing::MemoryByteSource source = lorvane::testing::fileSource(std::string(text.substr(0, size)));
    const lorvane::textcore::LoadResult result = document.load(source);
    // Two new bytes or more always make a line or lengthen one; one may leave the lines as they were.
    const bool sameLines = size == held + 1 && referenceLines(text.substr(0, held)) == referenceLines(text.substr(0, size));
    const LoadOutcome expected = held == 0 ? LoadOutcome::Replaced
                               : sameLines ? LoadOutcome::Unchanged
                                           : LoadOutcome::Appended;
    [&] {
        QCOMPARE(result.outcome, expected);
        QCOMPARE(result.consumed.value, signedSize(size));
        QCOMPARE(source.bytesRead, held == 0 ? signedSize(size) : appendPathReads(held, size, document.store().blockSize()));
    }();
    return result;
}
