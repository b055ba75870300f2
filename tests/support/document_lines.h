#pragma once

#include "memory_byte_source.h"
#include "reference_lines.h"
#include "text_document.h"

#include <QtTest>

#include <algorithm>
#include <string_view>

inline constexpr lorvane::textcore::MemoryBudget kPlenty{lorvane::ByteCount(std::int64_t{1} << 30)};

inline QList<QByteArray> linesOf(const lorvane::textcore::TextDocument& document)
{
    QList<QByteArray> lines;
    for (std::int64_t i = 0; i < document.lineCount().value; ++i) {
        const auto line = document.lineBytes(lorvane::LineNumber(i));
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

// A document is consistent when its index describes exactly the bytes it holds.
inline void verifyConsistent(const lorvane::textcore::TextDocument& document)
{
    const auto expected = referenceLines(document.bytes());
    QCOMPARE(linesOf(document), expected);
    QCOMPARE(document.size().value, static_cast<std::int64_t>(document.bytes().size()));
    QCOMPARE(document.longestLine().value, static_cast<std::int64_t>(referenceLongest(expected)));
}

// The lines of a fresh document that loaded `text` whole, for a load that took another path.
inline QList<QByteArray> wholeLoadLines(std::string_view text)
{
    using lorvane::textcore::TextDocument;
    TextDocument fresh(kPlenty, TextDocument::kDefaultBlockSize, 0);
    lorvane::testing::MemoryByteSource source{std::string(text)};
    fresh.load(source);
    return linesOf(fresh);
}

// What a load that reads only the new bytes reads: the held bytes in the spans, the
// piece of the sealed blocks compared in turn (when there is one; for block sizes that
// are below the piece or a multiple of it), then everything after them.
inline std::int64_t appendPathReads(std::size_t held, std::size_t total, std::size_t blockSize)
{
    constexpr std::size_t span = lorvane::textcore::CheckSpans::kSpan;
    const std::size_t spans = held <= 2 * span ? held : 2 * span;
    const std::size_t compared =
        held >= blockSize ? std::min(blockSize, lorvane::textcore::TextDocument::kComparedPerLoad) : 0;
    return static_cast<std::int64_t>(spans + compared + (total - held));
}
