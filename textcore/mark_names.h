#pragma once
// What the mark standing for an invisible character says.

#include <QString>

#include <cstdint>

namespace lorvane::textcore {

// The label of the mark shown for a control or invisible character (a unit of kind
// Symbol): its short name (ESC, DEL, NEL, RLO, ZWSP, BOM, SHY, ...) or, without one,
// its code point as U+XXXX.
QString markLabel(char32_t character);

// The label of the mark that stands for the rest of an overlong cluster: "+N", N the
// characters it holds, and "…" after it when the cluster goes on past them.
QString collapsedMarksLabel(std::int64_t characters, bool continues);

} // namespace lorvane::textcore
