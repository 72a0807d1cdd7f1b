/*
 * Checks qmRandom against ReferenceJsf, a standalone copy of the generator. Each test seeds the
 * calling thread's sequence, draws through qmRandom::Next or the float and vector helpers, and
 * compares the results with the reference run from the same counter. Seeding is per thread, so the
 * tests start worker threads for two reasons: to get a fresh, unseeded sequence, and to show that
 * one thread's draws leave another thread's sequence alone. The first-draw test reads
 * QueryPerformanceCounter before and after the draws, then searches that window for the seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "math/qmRandom.h"
#include "support/MathExpect.h"
#include "win32/Time.h"

namespace {

// The generator written out from its definition: four words, rotations 27
// and 17, seeded with a = 0xf1ea5eed, b = c = d = counter x 1000003 and
// twenty dropped steps; each draw is d >> 1.
struct ReferenceJsf {
    u32 a, b, c, d;
    explicit ReferenceJsf(u32 counter)
    {
        a = 0xf1ea5eedu;
        b = c = d = counter * 1000003u;
        for (int i = 0; i < 20; ++i)
            Raw();
    }
    // Left rotation by k bits. Here k is only 27 or 17, so neither shift reaches 32.
    static u32 Rot(u32 x, int k) { return (x << k) | (x >> (32 - k)); }
    // One step of the generator. e is taken from the old a and b before they are overwritten, so
    // the four assignments must stay in this order. d, the last word written, is the output.
    u32 Raw()
    {
        u32 e = a - Rot(b, 27);
        a = b ^ Rot(c, 17);
        b = c + d;
        c = d + e;
        d = e + a;
        return d;
    }
    // Dropping the low bit leaves 31 bits, so every value lies in 0 to 2147483647 and fits a
    // non-negative s32.
    s32 Next() { return static_cast<s32>(Raw() >> 1); }
};

// Draws count values from the calling thread's qmRandom sequence, advancing it by count steps.
std::vector<s32> Draw(int count)
{
    std::vector<s32> values;
    for (int i = 0; i < count; ++i)
        values.push_back(qmRandom::Next());
    return values;
}

// Gives the values a freshly seeded generator produces for this counter, for comparison with Draw.
std::vector<s32> Reference(u32 counter, int count)
{
    ReferenceJsf ref(counter);
    std::vector<s32> values;
    for (int i = 0; i < count; ++i)
        values.push_back(ref.Next());
    return values;
}

}  // namespace

TEST(qmRandom, SeededSequenceFollowsTheGenerator)
{
    // Counter 0 gives b = c = d = 0, and 0xffffffff makes the seed multiply wrap in u32; both must
    // agree with the reference.
    const u32 counters[] = {0u, 1u, 123456789u, 0xffffffffu};
    for (u32 counter : counters) {
        qmRandom::Seed(counter);
        const std::vector<s32> drawn = Draw(1000);
        EXPECT_EQ(drawn, Reference(counter, 1000)) << counter;
        // Every draw must be non-negative, as the shift in Next guarantees.
        for (s32 v : drawn)
            ASSERT_GE(v, 0);
    }
    // Different counter ticks give different sequences.
    qmRandom::Seed(1000);
    const std::vector<s32> first = Draw(8);
    qmRandom::Seed(1001);
    EXPECT_NE(first, Draw(8));
}

TEST(qmRandom, EachThreadDrawsFromItsOwnSequence)
{
    qmRandom::Seed(77);
    const std::vector<s32> mainFirst = Draw(3);

    std::vector<s32> workerDraws;
    std::thread worker([&] {
        qmRandom::Seed(77);
        workerDraws = Draw(50);
    });
    worker.join();

    // There are 53 reference values: the 3 main-thread draws made before the worker ran, plus 50
    // made after it. The worker's 50 must equal the first 50, so it started fresh from seed 77 on
    // its own sequence.
    const std::vector<s32> expected = Reference(77, 53);
    EXPECT_EQ(std::vector<s32>(workerDraws.begin(), workerDraws.begin() + 3), mainFirst);
    EXPECT_EQ(workerDraws, std::vector<s32>(expected.begin(), expected.begin() + 50));
    // The worker's draws did not move this thread's sequence.
    EXPECT_EQ(Draw(50), std::vector<s32>(expected.begin() + 3, expected.end()));
}

TEST(qmRandom, FirstDrawSeedsFromTheCounterOnce)
{
    std::vector<s32> drawn;
    u64 before = 0, after = 0;
    // A new thread has no seed yet, so its first Next has to seed from the performance counter.
    std::thread fresh([&] {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        before = static_cast<u64>(t.QuadPart);
        drawn = Draw(4);
        QueryPerformanceCounter(&t);
        after = static_cast<u64>(t.QuadPart);
    });
    fresh.join();
    // Every tick between before and after is tried as a seed, so a long window would make the
    // search loop too costly.
    if (after - before > 10000000u)
        GTEST_SKIP() << "thread was descheduled too long to search the seed";

    // Some counter value read during the first draw seeded the thread, and
    // the later draws continue that same sequence (no second seeding).
    bool found = false;
    // Stops at the first tick whose four reference values equal the drawn ones. A match shows that
    // one seeding covered all four draws. The cast keeps the low 32 bits, matching the reference's
    // u32 counter.
    for (u64 t = before; t <= after && !found; ++t)
        found = Reference(static_cast<u32>(t), 4) == drawn;
    EXPECT_TRUE(found);

    // An explicit seed before the first draw is kept.
    std::thread seeded([&] {
        // The seed is set before any draw, so the first draw must not reseed from the counter.
        qmRandom::Seed(5);
        drawn = Draw(4);
    });
    seeded.join();
    EXPECT_EQ(drawn, Reference(5, 4));
}

TEST(qmRandom, FloatHelpersStayInTheirRange)
{
    qmRandom::Seed(99);
    struct Case {
        f32 min, max;
    } cases[] = {{0.0f, 1.0f}, {-5.0f, 5.0f}, {2.5f, 2.5f}, {10.0f, -10.0f}};
    for (const Case& c : cases) {
        // The last case passes min above max. lo and hi order the bounds, so the check holds
        // whichever end the helper treats as the start.
        const f32 lo = c.min < c.max ? c.min : c.max;
        const f32 hi = c.min < c.max ? c.max : c.min;
        for (int i = 0; i < 2000; ++i) {
            const f32 r = qmRandomRange(c.min, c.max);
            ASSERT_GE(r, lo);
            ASSERT_LE(r, hi);
        }
    }
    EXPECT_EQ(qmRandomRange(3.25f, 3.25f), 3.25f);
    for (int i = 0; i < 2000; ++i) {
        const f32 r = qmRandomFloat(4.0f);
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 4.0f);
    }
    // Exact formula on a known draw.
    qmRandom::Seed(42);
    const s32 next = Reference(42, 1)[0];
    // The expected formula maps a draw of 0 to 0 and a draw of 2147483647 to exactly max.
    EXPECT_FLOAT_EQ(qmRandomFloat(2.0f), static_cast<f32>(next) * 2.0f / 2147483647.0f);
}

TEST(qmRandom, UnitVectorsFollowTheirDraws)
{
    struct Case {
        qmVec (*draw)();
        int zeroAxis;  // -1: on the sphere
    } cases[] = {{&qmRandomUnitVectorXY, 2}, {&qmRandomUnitVectorYZ, 0}, {&qmRandomUnitVectorXZ, 1},
                 {&qmRandomUnitVector, -1}};
    for (const Case& c : cases) {
        qmRandom::Seed(2024);
        for (int i = 0; i < 500; ++i) {
            const qmVec v = c.draw();
            const f32 axes[3] = {v.x, v.y, v.z};
            // Every vector must have unit length within 1e-5. The planar ones must also have
            // exactly zero on the axis they leave out.
            ASSERT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-5f);
            if (c.zeroAxis >= 0)
                ASSERT_EQ(axes[c.zeroAxis], 0.0f);
        }
    }

    // The angles come from the draws in order: azimuth, then polar angle.
    qmRandom::Seed(8);
    const std::vector<s32> draws = Reference(8, 2);
    // Azimuth lies in [0, 2 pi] from the first draw and polar angle in [0, pi] from the second.
    // Both divide in double before narrowing to f32.
    const f32 phi = static_cast<f32>(draws[0] / 2147483647.0) * 6.2831855f;
    const f32 theta = static_cast<f32>(draws[1] / 2147483647.0) * 3.1415927f;
    qmVec sphere;
    qmRandomUnitVector(sphere);
    ExpectVecNear(sphere, qmVec(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)),
                  1e-6f);

    // Reseeding with 8 gives the XZ helper the same first draw, so its x and z are the cosine and
    // sine of the same phi.
    qmRandom::Seed(8);
    const qmVec flat = qmRandomUnitVectorXZ();
    EXPECT_NEAR(flat.x, std::cos(phi), 1e-6f);
    EXPECT_NEAR(flat.z, std::sin(phi), 1e-6f);
}
