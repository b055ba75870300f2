#pragma once
// What the box standing for an invisible character says.

#include <QString>

#include <cstdint>

namespace lorvane::textview {

// What a box stands for, which its colours tell apart.
enum class BoxKind : std::uint8_t {
    Control,     // C0 and C1 controls, DEL; and the rest of an overlong cluster
    Direction,   // the directional marks, embeddings, overrides and isolates
    Format,      // invisible formatting: ZWSP, joiners, WJ, SHY, BOM, selectors, fillers, separators
    Tag,         // tag characters
    Unassigned,  // noncharacters and code points not assigned yet
};
inline constexpr std::size_t kBoxKinds = 5;

BoxKind boxKind(char32_t character);

// The name on the box shown for a control or invisible character (a decoded character of kind
// Box): its short name (ESC, DEL, NEL, RLO, ZWSP, BOM, SHY, ...) or, without one,
// its code point as U+XXXX.
QString boxName(char32_t character);

// The label of the box that stands for the rest of an overlong cluster: "+N", N the
// characters it holds.
QString clusterRestBoxName(std::int64_t characters);

} // namespace lorvane::textview
