/*
 * Keeps the place last drawn and the topmost changed line until take() turns both into steps and
 * starts afresh from the new place.
 */
#include "repaint_plan.h"

#include <algorithm>

namespace lorvane::textview {

void RepaintPlan::reset(Place place)
{
    shown_ = place;
    changedFrom_.reset();
}

void RepaintPlan::linesChanged(LineNumber line)
{
    changedFrom_ = changedFrom_ ? std::min(*changedFrom_, line) : line;
}

RepaintPlan::Steps RepaintPlan::take(Place place, std::int64_t rows)
{
    Steps steps;
    const std::int64_t moved = place.top.value - shown_.top.value;
    if (place.horizontalOffset != shown_.horizontalOffset || moved >= rows || -moved >= rows) {
        steps.everything = true;
    } else {
        steps.scrollLines = moved;
        // Rows the move uncovered, at the bottom or at the top, and those of changed lines.
        if (moved < 0)
            steps.rows.emplace_back(0, -moved);
        // Uncovered and changed rows both run to the bottom, so one range serves: of 40 rows,
        // moved 3 with a change at row 30, it is [30, 40). A change above the top counts from row
        // 0.
        std::int64_t from = moved > 0 ? rows - moved : rows;
        if (changedFrom_)
            from = std::min(from, std::max<std::int64_t>(0, changedFrom_->value - place.top.value));
        if (from < rows)
            steps.rows.emplace_back(from, rows);
    }
    reset(place);
    return steps;
}

} // namespace lorvane::textview
