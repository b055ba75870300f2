#pragma once
// What the box standing for an invisible character says.

#include <QString>

#include <cstdint>

namespace lorvane::textview {

// The name on the box shown for a control or invisible character (a unit of kind
// Box): its short name (ESC, DEL, NEL, RLO, ZWSP, BOM, SHY, ...) or, without one,
// its code point as U+XXXX.
QString boxName(char32_t character);

// The label of the box that stands for the rest of an overlong cluster: "+N", N the
// characters it holds, and "…" after it when the cluster goes on past them.
QString clusterRestBoxName(std::int64_t characters, bool continues);

} // namespace lorvane::textview
