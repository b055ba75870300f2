/*
 * Lists a document's lines and checks them, its size and its longest line against a plain split of
 * the bytes it holds itself, so whether those are the right bytes is for the caller to compare.
 */
#pragma once

#include "reference_lines.h"
#include "text_document.h"

#include <QtTest>

inline QList<QByteArray> linesOf(const lorvane::textcore::TextDocument& document)
{
    QList<QByteArray> lines;
    for (std::int64_t i = 0; i < document.lineCount().value; ++i) {
        const auto line = document.lineBytes(lorvane::LineNumber(i));
        // Copies the bytes, so the list does not depend on the view.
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
