#pragma once
// How a line was shaped, as the shaping tables check it: the runs described, the clusters
// and their visual order, the glyphs drawn and the fonts they came from.

#include "fake_line_source.h"
#include "line_layout.h"
#include "one_line.h"
#include "text_motion.h"

#include <QApplication>
#include <QRawFont>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace lorvane::testing {

using textview::GlyphRun;
using textview::LayoutMetrics;
using textview::LineLayout;
using textview::RunKind;

// "G" drawn a glyph a character, "S" shaped ("S[label,...]" with the boxes inside it), "T"
// a tab, "B(label)" a box.
inline QString describe(const std::vector<const GlyphRun*>& runs)
{
    QStringList out;
    for (const GlyphRun* run : runs) {
        switch (run->kind) {
        case RunKind::Glyphs: out << "G"; break;
        case RunKind::Shaped: {
            QStringList boxes;
            for (const textview::ShapedBox& box : run->shaped->boxes)
                boxes << box.shape->text;
            out << (boxes.isEmpty() ? QStringLiteral("S") : QStringLiteral("S[%1]").arg(boxes.join(',')));
            break;
        }
        case RunKind::Tab: out << "T"; break;
        case RunKind::Box: out << QStringLiteral("B(%1)").arg(run->shape ? run->shape->text : QString()); break;
        }
    }
    return out.join(' ');
}

// The cluster starts of the line, from the caret's moves to the right.
inline std::vector<std::int64_t> clusterStarts(const testing::FakeLineSource& source)
{
    std::vector<std::int64_t> starts;
    const std::int64_t end = source.lineLength(LineNumber(0)).value;
    for (textview::TextPosition at{}; at.byte.value < end; at = textview::clusterRight(source, at))
        starts.push_back(at.byte.value);
    return starts;
}

// The clusters' first bytes, ordered by where their middles are drawn, left to right.
inline std::vector<std::int64_t> visualOrder(OneLine& one, const std::vector<std::int64_t>& clusters)
{
    std::vector<std::pair<qreal, std::int64_t>> middles;
    const auto runs = one.runs();
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const ByteOffset from(clusters[i]);
        const ByteOffset to(i + 1 < clusters.size() ? clusters[i + 1] : one.layout.length().value);
        for (const GlyphRun* run : runs) {
            if (from < run->begin || from >= run->end)
                continue;
            const auto spans = run->spansOf(from, to);
            if (!spans.empty())
                middles.emplace_back((spans.front().first + spans.front().second) / 2, clusters[i]);
        }
    }
    std::stable_sort(middles.begin(), middles.end());
    std::vector<std::int64_t> order;
    for (const auto& m : middles)
        order.push_back(m.second);
    return order;
}

inline QByteArray utf8(const char8_t* text)
{
    return QByteArray(reinterpret_cast<const char*>(text));
}

inline QString joined(const std::vector<std::int64_t>& list)
{
    QStringList out;
    for (const std::int64_t n : list)
        out << QString::number(n);
    return out.join(',');
}

inline int glyphCount(const std::vector<const GlyphRun*>& runs, bool* dottedCircle)
{
    int glyphs = 0;
    for (const GlyphRun* run : runs) {
        if (run->kind == RunKind::Glyphs)
            glyphs += static_cast<int>(run->shown.size());
        if (run->kind != RunKind::Shaped)
            continue;
        for (const QGlyphRun& g : run->shaped->glyphs) {
            glyphs += static_cast<int>(g.glyphIndexes().size());
            const QList<quint32> circle = g.rawFont().glyphIndexesForString(QStringLiteral("\u25CC"));
            if (!circle.isEmpty() && circle.first() != 0 && g.glyphIndexes().contains(circle.first()))
                *dottedCircle = true;
        }
    }
    return glyphs;
}

// The families the shaped runs draw in, each once, sorted.
inline QString familiesDrawn(const std::vector<const GlyphRun*>& runs)
{
    QStringList families;
    for (const GlyphRun* run : runs) {
        if (run->kind != RunKind::Shaped)
            continue;
        for (const QGlyphRun& glyphs : run->shaped->glyphs) {
            if (!families.contains(glyphs.rawFont().familyName()))
                families << glyphs.rawFont().familyName();
        }
    }
    families.sort();
    return families.join('+');
}

inline void addShapingColumns()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("runs");
    QTest::addColumn<int>("glyphs");       // at most, in what the runs draw
    QTest::addColumn<QString>("clusters");  // their first bytes
    QTest::addColumn<QString>("visual");    // the clusters, left to right on screen
}

// The line laid out as the row's runs, glyphs, clusters and their order on screen say.
inline void checkShaping(OneLine& one)
{
    QFETCH(QString, runs);
    QFETCH(int, glyphs);
    QFETCH(QString, clusters);
    QFETCH(QString, visual);
    const auto laidOut = one.runs();
    bool dottedCircle = false;
    const int drawn = glyphCount(laidOut, &dottedCircle);
    const auto starts = clusterStarts(one.source);
    const auto order = visualOrder(one, starts);
    if (qEnvironmentVariableIsSet("LORVANE_DUMP"))
        qInfo("%s | %d | %s | %s | circle %d | %s", qPrintable(describe(laidOut)), drawn, qPrintable(joined(starts)),
              qPrintable(joined(order)), dottedCircle, qPrintable(familiesDrawn(laidOut)));
    QCOMPARE(describe(laidOut), runs);
    QVERIFY2(drawn <= glyphs, qPrintable(QString::number(drawn)));
    QVERIFY(!dottedCircle);
    QCOMPARE(joined(starts), clusters);
    QCOMPARE(joined(order), visual);
}


} // namespace lorvane::testing
