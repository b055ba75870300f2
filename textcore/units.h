#pragma once

#include "moc_safe_compare.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace lorvane {

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturatingSub(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The value of To nearest to v. For what is shown or handed to Qt (scroll bar ranges,
// pixels, row counts): past the limit, the limit is still the right picture.
template <class To, class From>
constexpr To clampedTo(From v)
{
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (std::cmp_less(v, std::numeric_limits<To>::min()))
        return std::numeric_limits<To>::min();
    if (std::cmp_greater(v, std::numeric_limits<To>::max()))
        return std::numeric_limits<To>::max();
    return static_cast<To>(v);
}

// v as To where out of range is a fault (an index, a size, a length): asserted, and the
// nearest value stands in so that a release build stays defined.
template <class To, class From>
constexpr To checkedTo(From v)
{
    assert(std::in_range<To>(v));
    return clampedTo<To>(v);
}

// Positions and counts of bytes and of lines are separate types, so that scroll
// and layout arithmetic cannot add a byte offset to a line number by accident.
// A position minus a position is a count; a position plus a count is a position.
// The operators overflow as std::int64_t does; saturatingAdd/Sub where the operands
// come from outside (scrolling, a count read from a file).
template <class Tag>
struct Count {
    std::int64_t value = 0;

    constexpr Count() = default;
    constexpr explicit Count(std::int64_t v) : value(v) {}
    // From a container's size or another unsigned count.
    template <class I>
    static constexpr Count of(I n) { return Count(checkedTo<std::int64_t>(n)); }

    friend constexpr auto operator<=>(Count, Count) = default;
    friend constexpr bool operator==(Count, Count) = default;

    constexpr bool isZero() const { return value == 0; }
    constexpr bool isPositive() const { return value > 0; }
    constexpr bool isNegative() const { return value < 0; }

    friend constexpr Count operator-(Count c) { return Count(-c.value); }
    friend constexpr Count operator+(Count a, Count b) { return Count(a.value + b.value); }
    friend constexpr Count operator-(Count a, Count b) { return Count(a.value - b.value); }
    constexpr Count& operator+=(Count o) { value += o.value; return *this; }
    constexpr Count& operator-=(Count o) { value -= o.value; return *this; }
    friend constexpr Count operator*(Count c, std::int64_t k) { return Count(c.value * k); }
    friend constexpr Count operator*(std::int64_t k, Count c) { return Count(k * c.value); }
    friend constexpr Count operator/(Count c, std::int64_t k) { return Count(c.value / k); }
    // How many whole b fit in a, and what is left.
    friend constexpr std::int64_t operator/(Count a, Count b) { return a.value / b.value; }
    friend constexpr Count operator%(Count a, Count b) { return Count(a.value % b.value); }

    template <class To>
    constexpr To clamped() const { return clampedTo<To>(value); }
    template <class To>
    constexpr To checked() const { return checkedTo<To>(value); }
    constexpr int toInt() const { return clamped<int>(); }
    constexpr std::size_t toSize() const { return checked<std::size_t>(); }
    constexpr double toDouble() const { return static_cast<double>(value); }
};

template <class Tag>
struct Position {
    std::int64_t value = 0;

    constexpr Position() = default;
    constexpr explicit Position(std::int64_t v) : value(v) {}
    template <class I>
    static constexpr Position of(I n) { return Position(checkedTo<std::int64_t>(n)); }
    // The position c past the first one: the end of a text or a line of that size.
    static constexpr Position after(Count<Tag> c) { return Position(c.value); }

    friend constexpr auto operator<=>(Position, Position) = default;
    friend constexpr bool operator==(Position, Position) = default;

    constexpr bool isFirst() const { return value == 0; }
    constexpr bool isNegative() const { return value < 0; }
    // Within [first, first + count): a valid index into something count long.
    constexpr bool isWithin(Count<Tag> count) const { return value >= 0 && value < count.value; }

    friend constexpr Position operator+(Position p, Count<Tag> c) { return Position(p.value + c.value); }
    friend constexpr Position operator-(Position p, Count<Tag> c) { return Position(p.value - c.value); }
    friend constexpr Count<Tag> operator-(Position a, Position b) { return Count<Tag>(a.value - b.value); }
    constexpr Position& operator+=(Count<Tag> c) { value += c.value; return *this; }
    constexpr Position& operator-=(Count<Tag> c) { value -= c.value; return *this; }

    // The distance from the first position.
    constexpr Count<Tag> fromFirst() const { return Count<Tag>(value); }
    template <class To>
    constexpr To clamped() const { return clampedTo<To>(value); }
    template <class To>
    constexpr To checked() const { return checkedTo<To>(value); }
    constexpr std::size_t index() const { return checked<std::size_t>(); }
    constexpr int toInt() const { return clamped<int>(); }
};

template <class Tag>
constexpr Count<Tag> saturatingAdd(Count<Tag> a, Count<Tag> b) { return Count<Tag>(saturatingAdd(a.value, b.value)); }
template <class Tag>
constexpr Count<Tag> saturatingSub(Count<Tag> a, Count<Tag> b) { return Count<Tag>(saturatingSub(a.value, b.value)); }
template <class Tag>
constexpr Position<Tag> saturatingAdd(Position<Tag> p, Count<Tag> c) { return Position<Tag>(saturatingAdd(p.value, c.value)); }
template <class Tag>
constexpr Position<Tag> saturatingSub(Position<Tag> p, Count<Tag> c) { return Position<Tag>(saturatingSub(p.value, c.value)); }

struct ByteTag;
struct LineTag;

using ByteCount = Count<ByteTag>;
using ByteOffset = Position<ByteTag>;   // from the start of the text, or of a line where so named
using LineCount = Count<LineTag>;
using LineNumber = Position<LineTag>;   // 0 is the first line

} // namespace lorvane
