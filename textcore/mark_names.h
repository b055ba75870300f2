#pragma once
// What the mark standing for an invisible character says.

#include <QString>

#include <cstdint>

namespace lorvane::textcore {

// The label of the mark shown for a control or invisible character (a unit of kind
// Symbol): a C0 control or DEL gives its control picture, the others their short name
// (RLO, ZWSP, BOM, SHY, NEL, ...) or, without one, their code point as U+XXXX.
QString markLabel(char32_t character);

// The label of the mark that stands for the rest of an overlong cluster: "+N", N the
// characters it holds.
QString collapsedMarksLabel(std::int64_t characters);

} // namespace lorvane::textcore
