/*
 * Drives a growable byte region, and the typed array beside it, through growth, shrinking and
 * moves. Bytes go in by a fixed order: appendSpace gives room at the end, the caller fills it, and
 * commit counts the filled bytes into size.
 */
#include "growable_region.h"

#include <QtTest>

#include <cstdint>
#include <cstring>

using namespace lorvane::textcore;

class TestGrowableRegion : public QObject {
    Q_OBJECT
private slots:
    void growthKeepsContent();
    void truncateAndRelease();
    void arrayAndMove();
};

void TestGrowableRegion::growthKeepsContent()
{
    GrowableRegion region;
    QCOMPARE(region.size(), std::size_t{0});
    // Appending in odd steps forces several remaps, some of which move the region.
    std::size_t written = 0;
    for (int step = 0; step < 200; ++step) {
        // Lengths run from 7919 to 8118, 1603700 bytes in all. The space is asked for anew at each
        // step, since growth may move the region and leave an older pointer dangling.
        const std::size_t length = 7919 + static_cast<std::size_t>(step);
        const auto space = region.appendSpace(length);
        QVERIFY(space.size() >= length);
        // The pattern repeats every 251 bytes, a prime, so content shifted by a power of two would
        // not match.
        for (std::size_t i = 0; i < length; ++i)
            space[i] = static_cast<char>((written + i) % 251);
        region.commit(length);
        written += length;
    }
    QCOMPARE(region.size(), written);
    QVERIFY(region.capacity() >= written);
    for (std::size_t i = 0; i < written; ++i) {
        if (region.data()[i] != static_cast<char>(i % 251))
            QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }
}

void TestGrowableRegion::truncateAndRelease()
{
    GrowableRegion region;
    region.reserve(1 << 20);
    const std::size_t capacity = region.capacity();
    std::memset(region.appendSpace(1 << 20).data(), 'x', 1 << 20);
    region.commit(1 << 20);
    region.truncate(5000);
    region.releaseUnused();
    QCOMPARE(region.size(), std::size_t{5000});
    QCOMPARE(region.capacity(), capacity);
    QCOMPARE(std::string_view(region.data(), region.size()), std::string(5000, 'x'));
    // Released pages read back as zero, the kept page keeps its bytes.
    const auto space = region.appendSpace(1 << 20);
    QCOMPARE(space[0], 'x');
    // The new space starts at byte 5000, so this index is byte 1048575, the last one the memset
    // wrote: it held 'x' until its page was released.
    QCOMPARE(space[(1 << 20) - 5001], '\0');
}

void TestGrowableRegion::arrayAndMove()
{
    GrowableArray<std::int64_t> values;
    for (std::int64_t i = 0; i < 100000; ++i)
        values.push_back(i * 3);
    values.pop_back();
    values.truncate(50000);
    QCOMPARE(values.size(), std::size_t{50000});
    QCOMPARE(values.bytes(), 50000 * sizeof(std::int64_t));
    // pop_back leaves 99999 values and truncate 50000, so the last is the one pushed for i =
    // 49999, or 149997.
    QCOMPARE(values.back(), std::int64_t{49999 * 3});

    GrowableRegion a;
    std::memcpy(a.appendSpace(3).data(), "abc", 3);
    a.commit(3);
    GrowableRegion b(std::move(a));
    QCOMPARE(a.size(), std::size_t{0});
    QCOMPARE(std::string_view(b.data(), b.size()), std::string_view("abc"));
    GrowableRegion c;
    c = std::move(b);
    QCOMPARE(std::string_view(c.data(), c.size()), std::string_view("abc"));
}

QTEST_APPLESS_MAIN(TestGrowableRegion)
#include "tst_growable_region.moc"
