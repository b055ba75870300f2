#pragma once

#include "units.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lorvane::textview {

// What stands on screen against what the view now shows, and the least repaint that
// brings the one to the other: pixels moved by whole lines, and the rows that came into
// view or whose line changed, when the view moved only vertically and less than a page;
// everything otherwise.
class RepaintPlan {
public:
    struct Place {
        LineNumber top;
        std::int64_t horizontalOffset = 0;
        bool operator==(const Place&) const = default;
    };
    struct Steps {
        bool everything = false;
        std::int64_t scrollLines = 0;  // the content moves up by this many lines (down if negative)
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;  // [first, end) rows to paint
    };

    // The screen will show place whole, as after a full repaint.
    void reset(Place place);
    // The lines from `line` on may read otherwise than they were drawn.
    void linesChanged(LineNumber line);
    // What takes the screen to place, with rows rows in view; the screen then stands there.
    Steps take(Place place, std::int64_t rows);
    bool pending(Place place) const { return place != shown_ || changedFrom_.has_value(); }

private:
    Place shown_;
    std::optional<LineNumber> changedFrom_;
};

} // namespace lorvane::textview
