// The strong types of positions and counts: their arithmetic at the limits of
// std::int64_t, their narrowing to what Qt and the containers take, their order.

#include "units.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <utility>

using namespace lorvane;

namespace {

// Held as qint64 because QtTest matches a streamed value's type to its column's, so rows can
// stream these limits and sums on them without a cast.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// The int limits are widened to 64 bits so that kIntMax + 1 and kIntMin - 1 in the rows are
// ordinary values and not int overflow.
constexpr qint64 kIntMax = std::numeric_limits<int>::max();
constexpr qint64 kIntMin = std::numeric_limits<int>::min();

// A missing operator makes the concept false instead of stopping the build, which is what lets the
// assertions below state that an operation does not exist. Operand order counts: only A + B is
// tried, not B + A.
template <class A, class B>
concept Addable = requires(A a, B b) { a + b; };
template <class A, class B>
concept Comparable = requires(A a, B b) { a < b; };
// Covers implicit conversion only; explicit construction such as ByteCount(value) stays possible
// and is used throughout the tests.
template <class From, class To>
concept Converts = std::is_convertible_v<From, To>;

// Byte and line quantities never mix, and a raw integer is never taken for either.
static_assert(!Addable<ByteOffset, LineCount>);
static_assert(!Addable<LineNumber, ByteCount>);
// Two positions have no sum, though their difference is a count, as positionsAndCountsMeet checks.
static_assert(!Addable<LineNumber, LineNumber>);
static_assert(!Addable<ByteOffset, std::int64_t>);
static_assert(!Comparable<ByteCount, LineCount>);
static_assert(!Comparable<ByteCount, ByteOffset>);
static_assert(!Converts<std::int64_t, ByteCount>);
static_assert(!Converts<ByteCount, std::int64_t>);
// The counterpart of the refusals above, which would also hold if these types had no addition at
// all.
static_assert(Addable<ByteOffset, ByteCount> && Addable<LineCount, LineCount>);

} // namespace

// QtTest finds the private slots by name and runs each test once for every row that the slot of
// the same name with _data adds. positionsAndCountsMeet has no such slot and runs once.
class UnitsTest : public QObject {
    Q_OBJECT

private slots:
    void saturates_data();
    void saturates();
    void narrowsToInt_data();
    void narrowsToInt();
    void narrowsToSize_data();
    void narrowsToSize();
    void scales_data();
    void scales();
    void orders_data();
    void orders();
    void positionsAndCountsMeet();
};

// Sum and difference are expected separately because one operand pair can saturate in one and not
// in the other: max and -1 add up to max - 1, but their difference would be max + 1 and stays at
// max.
void UnitsTest::saturates_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<qint64>("difference");
    QTest::newRow("small") << qint64{7} << qint64{-3} << qint64{4} << qint64{10};
    QTest::newRow("zeros") << qint64{0} << qint64{0} << qint64{0} << qint64{0};
    QTest::newRow("max plus one") << kMax << qint64{1} << kMax << kMax - 1;
    QTest::newRow("max minus one") << kMax << qint64{-1} << kMax - 1 << kMax;
    QTest::newRow("min minus one") << kMin << qint64{-1} << kMin << kMin + 1;
    QTest::newRow("min plus one") << kMin << qint64{1} << kMin + 1 << kMin;
    QTest::newRow("max and max") << kMax << kMax << kMax << qint64{0};
    QTest::newRow("min and min") << kMin << kMin << kMin << qint64{0};
    // The sum is exactly -1, while the difference is near 2^64 and stops at the maximum.
    QTest::newRow("max and min") << kMax << kMin << qint64{-1} << kMax;
    // 0 - min is 2^63, one past the maximum. Subtracting by adding the negated operand would fail
    // here, since -min itself overflows.
    QTest::newRow("zero minus min") << qint64{0} << kMin << kMin << kMax;
    // One less than the row above: -1 - min is 2^63 - 1, the maximum itself, reached without
    // clamping.
    QTest::newRow("minus one minus min") << qint64{-1} << kMin << kMin << kMax;
    QTest::newRow("just fits") << kMax - 5 << qint64{5} << kMax << kMax - 10;
}

void UnitsTest::saturates()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(qint64, sum);
    QFETCH(qint64, difference);
    QCOMPARE(saturatingAdd(a, b), sum);
    QCOMPARE(saturatingSub(a, b), difference);
    // A position plus or minus a count is again a position, with the same limits as the raw
    // integers.
    QCOMPARE(saturatingAdd(LineNumber(a), LineCount(b)), LineNumber(sum));
    QCOMPARE(saturatingSub(LineNumber(a), LineCount(b)), LineNumber(difference));
    QCOMPARE(saturatingAdd(ByteCount(a), ByteCount(b)), ByteCount(sum));
    QCOMPARE(saturatingSub(ByteCount(a), ByteCount(b)), ByteCount(difference));
}

void UnitsTest::narrowsToInt_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("clamped");
    QTest::newRow("zero") << qint64{0} << 0;
    QTest::newRow("negative") << qint64{-42} << -42;
    // The braces compile only because the constant is known to fit an int; a value that did not
    // would be a narrowing error.
    QTest::newRow("int max") << kIntMax << int{kIntMax};
    QTest::newRow("int min") << kIntMin << int{kIntMin};
    QTest::newRow("past int max") << kIntMax + 1 << int{kIntMax};
    QTest::newRow("past int min") << kIntMin - 1 << int{kIntMin};
    QTest::newRow("a line number of 2^40") << (qint64{1} << 40) << int{kIntMax};
    QTest::newRow("int64 max") << kMax << int{kIntMax};
    QTest::newRow("int64 min") << kMin << int{kIntMin};
}

void UnitsTest::narrowsToInt()
{
    QFETCH(qint64, value);
    QFETCH(int, clamped);
    QCOMPARE(clampedTo<int>(value), clamped);
    QCOMPARE(LineCount(value).toInt(), clamped);
    QCOMPARE(LineNumber(value).toInt(), clamped);
    QCOMPARE(ByteCount(value).toInt(), clamped);
    QCOMPARE(ByteCount(value).clamped<std::int32_t>(), std::int32_t{clamped});
    // Clamping takes any value, but checked is called only for rows that fit: zero, -42 and the
    // two int limits.
    if (std::in_range<int>(value))
        QCOMPARE(LineNumber(value).checked<int>(), clamped);
}

void UnitsTest::narrowsToSize_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("inRange");
    QTest::addColumn<quint64>("narrowed");
    QTest::newRow("zero") << qint64{0} << true << quint64{0};
    QTest::newRow("a block") << qint64{512 << 10} << true << quint64{512 << 10};
    // In range only where std::size_t has 64 bits.
    QTest::newRow("int64 max") << kMax << true << quint64{kMax};
    // A plain cast would turn -1 into the largest size; clamping gives 0.
    QTest::newRow("minus one") << qint64{-1} << false << quint64{0};
    QTest::newRow("int64 min") << kMin << false << quint64{0};
}

void UnitsTest::narrowsToSize()
{
    QFETCH(qint64, value);
    QFETCH(bool, inRange);
    QFETCH(quint64, narrowed);
    QCOMPARE(quint64{clampedTo<std::size_t>(value)}, narrowed);
    QCOMPARE(std::in_range<std::size_t>(value), inRange);
    // A narrower target puts both bounds to use: 524288 becomes 255 and -1 becomes 0.
    QCOMPARE(qint64{clampedTo<std::uint8_t>(value)}, std::clamp<qint64>(value, 0, 255));
    if (!inRange) {
#ifdef NDEBUG
        // A fault asserts in a debug build; a release build goes on with the nearest value.
        QCOMPARE(quint64{ByteCount(value).toSize()}, narrowed);
        QCOMPARE(quint64{LineNumber(value).index()}, narrowed);
#endif
        // Out-of-range rows end here, since the clamped 0 could not be turned back into the
        // negative value below.
        return;
    }
    QCOMPARE(quint64{ByteCount(value).toSize()}, narrowed);
    QCOMPARE(quint64{LineNumber(value).index()}, narrowed);
    QCOMPARE(quint64{checkedTo<std::size_t>(value)}, narrowed);
    QCOMPARE(ByteCount::of(std::size_t{narrowed}), ByteCount(value));
    QCOMPARE(LineNumber::of(std::size_t{narrowed}), LineNumber(value));
}

void UnitsTest::scales_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("k");
    QTest::addColumn<qint64>("product");
    QTest::addColumn<qint64>("quotient");
    QTest::addColumn<qint64>("remainder");
    QTest::newRow("exact") << qint64{12} << qint64{4} << qint64{48} << qint64{3} << qint64{0};
    QTest::newRow("rounds toward zero") << qint64{7} << qint64{2} << qint64{14} << qint64{3} << qint64{1};
    // Division truncates and the remainder takes the dividend's sign: -7 / 2 is -3 with -1 left,
    // and 2 * -3 - 1 is -7 again.
    QTest::newRow("negative toward zero") << qint64{-7} << qint64{2} << qint64{-14} << qint64{-3} << qint64{-1};
    QTest::newRow("less than one") << qint64{3} << qint64{5} << qint64{15} << qint64{0} << qint64{3};
    // 5 * 2^40 + 1 bytes in blocks of 2^19 make 5 * 2^21 blocks, which is 10 * 2^20, with one byte
    // over. The product, just above 5 * 2^59, still fits below 2^63.
    QTest::newRow("blocks of a large file") << (qint64{5} << 40) + 1 << qint64{512 << 10} << (qint64{5} << 59) + (512 << 10)
                                            << (qint64{10} << 20) << qint64{1};
}

void UnitsTest::scales()
{
    QFETCH(qint64, count);
    QFETCH(qint64, k);
    QFETCH(qint64, product);
    QFETCH(qint64, quotient);
    QFETCH(qint64, remainder);
    const ByteCount c(count);
    QCOMPARE(c * k, ByteCount(product));
    QCOMPARE(k * c, ByteCount(product));
    QCOMPARE(c / k, ByteCount(quotient));
    // A count divided by a count is a plain number, whereas divided by a number it stays a count.
    QCOMPARE(c / ByteCount(k), quotient);
    QCOMPARE(c % ByteCount(k), ByteCount(remainder));
    QCOMPARE(ByteCount(k) * (c / ByteCount(k)) + c % ByteCount(k), c);
    QCOMPARE(-c, ByteCount(-count));
    QCOMPARE(c.toDouble(), double(count));
}

void UnitsTest::orders_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::newRow("equal") << qint64{5} << qint64{5};
    QTest::newRow("less") << qint64{-1} << qint64{0};
    QTest::newRow("greater") << qint64{1} << qint64{0};
    // An order worked out by subtracting would overflow on this pair.
    QTest::newRow("the limits") << kMin << kMax;
    QTest::newRow("near max") << kMax << kMax - 1;
}

void UnitsTest::orders()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    const auto order = a <=> b;
    QVERIFY((LineNumber(a) <=> LineNumber(b)) == order);
    QVERIFY((ByteCount(a) <=> ByteCount(b)) == order);
    QCOMPARE(LineNumber(a) == LineNumber(b), a == b);
    QCOMPARE(LineNumber(a) != LineNumber(b), a != b);
    QCOMPARE(LineNumber(a) < LineNumber(b), a < b);
    QCOMPARE(LineNumber(a) <= LineNumber(b), a <= b);
    QCOMPARE(ByteCount(a) > ByteCount(b), a > b);
    QCOMPARE(ByteCount(a) >= ByteCount(b), a >= b);
    QCOMPARE(std::max(ByteOffset(a), ByteOffset(b)), ByteOffset(std::max(a, b)));
    QCOMPARE(std::min(LineCount(a), LineCount(b)), LineCount(std::min(a, b)));
    QCOMPARE(ByteCount(a).isZero(), a == 0);
    QCOMPARE(ByteCount(a).isPositive(), a > 0);
    QCOMPARE(ByteCount(a).isNegative(), a < 0);
    QCOMPARE(LineNumber(a).isFirst(), a == 0);
    QCOMPARE(LineNumber(a).isNegative(), a < 0);
    QCOMPARE(LineNumber(a).isWithin(LineCount(b)), a >= 0 && a < b);
}

void UnitsTest::positionsAndCountsMeet()
{
    // A default LineNumber is 0, the first line; the move by +3 and -1 below ends at 2 because of
    // it.
    const LineNumber first;
    const LineCount lines(10);
    // Ten lines are numbered 0 to 9, so the position after them is 10, which is not within them,
    // while 9 is.
    const LineNumber end = LineNumber::after(lines);
    QCOMPARE(end, first + lines);
    QCOMPARE(end - first, lines);
    QCOMPARE(end.fromFirst(), lines);
    QCOMPARE(end - lines, first);
    QVERIFY(!end.isWithin(lines));
    QVERIFY((end - LineCount(1)).isWithin(lines));
    LineNumber moved = first;
    moved += LineCount(3);
    moved -= LineCount(1);
    QCOMPARE(moved, LineNumber(2));
    // The distance between positions is signed: 2 - 7 gives -5, neither clamped to zero nor made
    // absolute.
    QCOMPARE(ByteOffset(2) - ByteOffset(7), ByteCount(-5));
#ifdef NDEBUG
    // The largest size exceeds what a 64-bit signed count holds, so it ends at the maximum.
    // Checked only with NDEBUG, where such a value does not assert.
    QCOMPARE(ByteCount::of(std::numeric_limits<std::size_t>::max()), ByteCount(kMax));
#endif
}

QTEST_APPLESS_MAIN(UnitsTest)
#include "tst_units.moc"
