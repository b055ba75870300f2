#include "layout_cache.h"

#include <algorithm>
#include <cassert>

namespace lorvane::textview {
namespace {

constexpr std::size_t kRetainedLongLines = 64;

} // namespace

LineLayout& LayoutCache::layoutOf(const textcore::LineSource& source, LineNumber line, const LayoutMetrics& metrics)
{
    assert(line.isWithin(source.lineCount()));
    auto& slot = layouts_[line.value];
    if (!slot)
        slot = std::make_unique<LineLayout>(source, line, metrics, decodedBytes_);
    return *slot;
}

void LayoutCache::invalidateFrom(LineNumber line, const textcore::LineSource& source)
{
    std::erase_if(layouts_, [&](const auto& entry) { return LineNumber(entry.first) >= line; });
    // The LF after a CR that ended the text comes in a later change, from the line after it.
    if (!line.isFirst()) {
        const LineNumber before = line - LineCount(1);
        if (const auto found = layouts_.find(before.value);
            found != layouts_.end() && found->second->endsAtLoneCr() != source.endsAtLoneCr(before))
            layouts_.erase(found);
    }
    std::erase_if(pendingEstimates_, [&](const auto& entry) { return LineNumber(entry.first) >= line; });
    if (line.isFirst()) {
        widestSeen_ = 0;
        longestMeasured_ = false;
    } else if (source.longestLine() != measuredLongest_) {
        // A longer line came: its width is not known yet.
        longestMeasured_ = false;
    }
}

void LayoutCache::trim(LineNumber first, LineNumber last, LineNumber keep)
{
    std::size_t retained = 0;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const LineNumber line(it->first);
        if ((line >= first && line <= last) || line == keep) {
            ++it;
            continue;
        }
        if (it->second->length() > ByteCount::of(LineLayout::kSegmentBytes)
            && retained < kRetainedLongLines) {
            it->second->dropRuns();
            ++retained;
            ++it;
            continue;
        }
        it = layouts_.erase(it);
    }
}

void LayoutCache::noteWidthOf(LineNumber line, const LineLayout& layout, const textcore::LineSource& source,
                              qreal averageCharWidth)
{
    if (const std::optional<qreal> exact = layout.width()) {
        widestSeen_ = std::max(widestSeen_, *exact);
        pendingEstimates_.erase(line.value);
        if (layout.length() == source.longestLine()) {
            longestMeasured_ = true;
            measuredLongest_ = layout.length();
        }
    } else {
        pendingEstimates_[line.value] = layout.estimatedWidth(averageCharWidth);
    }
}

qreal LayoutCache::widest(const textcore::LineSource& source, qreal averageCharWidth) const
{
    // The average may be too small (the range then grows as wider lines are painted) or
    // too large, which only the measured width can put right.
    const qreal estimate = longestMeasured_ ? 0 : source.longestLine().toDouble() * averageCharWidth;
    qreal widest = std::max(estimate, widestSeen_);
    for (const auto& [line, pending] : pendingEstimates_)
        widest = std::max(widest, pending);
    return widest;
}

} // namespace lorvane::textview
