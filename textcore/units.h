#pragma once

#include <cstdint>

namespace lorvane {

// Positions and counts of bytes and of lines are separate types, so that scroll
// and layout arithmetic cannot add a byte offset to a line number by accident.
// A position minus a position is a count; a position plus a count is a position.
// Comparisons are spelled out, not defaulted with <=>: the moc of Qt 6.4 cannot parse
// the <concepts> header that <compare> brings in, and these headers reach moc.
template <class Tag>
struct Count {
    std::int64_t value = 0;

    constexpr Count() = default;
    constexpr explicit Count(std::int64_t v) : value(v) {}
    friend constexpr bool operator==(Count a, Count b) { return a.value == b.value; }
    friend constexpr bool operator!=(Count a, Count b) { return a.value != b.value; }
    friend constexpr bool operator<(Count a, Count b) { return a.value < b.value; }
    friend constexpr bool operator<=(Count a, Count b) { return a.value <= b.value; }
    friend constexpr bool operator>(Count a, Count b) { return a.value > b.value; }
    friend constexpr bool operator>=(Count a, Count b) { return a.value >= b.value; }
    friend constexpr Count operator+(Count a, Count b) { return Count(a.value + b.value); }
    friend constexpr Count operator-(Count a, Count b) { return Count(a.value - b.value); }
    constexpr Count& operator+=(Count o) { value += o.value; return *this; }
    constexpr Count& operator-=(Count o) { value -= o.value; return *this; }
};

template <class Tag>
struct Position {
    std::int64_t value = 0;

    constexpr Position() = default;
    constexpr explicit Position(std::int64_t v) : value(v) {}
    friend constexpr bool operator==(Position a, Position b) { return a.value == b.value; }
    friend constexpr bool operator!=(Position a, Position b) { return a.value != b.value; }
    friend constexpr bool operator<(Position a, Position b) { return a.value < b.value; }
    friend constexpr bool operator<=(Position a, Position b) { return a.value <= b.value; }
    friend constexpr bool operator>(Position a, Position b) { return a.value > b.value; }
    friend constexpr bool operator>=(Position a, Position b) { return a.value >= b.value; }
    friend constexpr Position operator+(Position p, Count<Tag> c) { return Position(p.value + c.value); }
    friend constexpr Position operator-(Position p, Count<Tag> c) { return Position(p.value - c.value); }
    friend constexpr Count<Tag> operator-(Position a, Position b) { return Count<Tag>(a.value - b.value); }
    constexpr Position& operator+=(Count<Tag> c) { value += c.value; return *this; }
    constexpr Position& operator-=(Count<Tag> c) { value -= c.value; return *this; }
};

struct ByteTag;
struct LineTag;

using ByteCount = Count<ByteTag>;
using ByteOffset = Position<ByteTag>;   // from the start of the text, or of a line where so named
using LineCount = Count<LineTag>;
using LineNumber = Position<LineTag>;   // 0 is the first line

} // namespace lorvane
