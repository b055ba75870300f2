#pragma once

#include "layout_metrics.h"
#include "line_layout.h"
#include "line_source.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace lorvane::textview {

// The layouts of the lines a view has shown, and the widths known of the text: the
// view's one invalidation point. Layouts are made on demand and dropped when out of view;
// a long line keeps its measured segment starts for a while, which are costly to find again.
class LayoutCache {
public:
    // decodedBytes, if given, counts every byte the layouts decode.
    explicit LayoutCache(std::int64_t* decodedBytes = nullptr) : decodedBytes_(decodedBytes) {}

    LineLayout& layoutOf(const textcore::LineSource& source, LineNumber line, const LayoutMetrics& metrics);
    // What is known of the lines from `line` on is dropped, layouts and widths alike, and
    // the layout of the line before if its break is no longer what it was.
    void invalidateFrom(LineNumber line, const textcore::LineSource& source);
    // Lines outside [first, last] but keep give up their layouts.
    void trim(LineNumber first, LineNumber last, LineNumber keep);
    std::size_t size() const { return layouts_.size(); }

    // Lines up to a segment long are measured whole at once. A longer one is measured as
    // far as it has been shown, and the rest estimated at the average width until it is
    // measured whole; that estimate, which may be too large, then gives way to the exact width.
    void noteWidthOf(LineNumber line, const LineLayout& layout, const textcore::LineSource& source,
                     qreal averageCharWidth);
    // The widest the text is known or estimated to be, the longest line in bytes at the
    // average width counting until it has been measured.
    qreal widest(const textcore::LineSource& source, qreal averageCharWidth) const;

private:
    std::int64_t* decodedBytes_;
    std::unordered_map<std::int64_t, std::unique_ptr<LineLayout>> layouts_;
    qreal widestSeen_ = 0;
    std::unordered_map<std::int64_t, qreal> pendingEstimates_;  // long lines not measured whole yet
    bool longestMeasured_ = false;  // the longest line's exact width is in widestSeen_
    ByteCount measuredLongest_;     // the length of that line
};

} // namespace lorvane::textview
