/*
 * Checks that qmSingleton registers only the first live instance and reports both a lookup with no
 * instance and a second construction.
 */
#include <gtest/gtest.h>

#include "base/qmSingleton.h"
#include "support/AssertRecorder.h"

namespace {

class Registry : public qmSingleton<Registry> {};

TEST(SingletonTest, OneInstanceIsRegisteredAndMisuseIsReported)
{
    AssertRecorder rec;
    // With no instance, GetSingleton reports and returns null.
    EXPECT_EQ(nullptr, Registry::GetSingleton());
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("s_singleton != NULL", rec.Reports()[0].expression);
    {
        Registry first;
        EXPECT_EQ(&first, Registry::GetSingleton());
        {
            // The second instance is reported, and its destruction leaves the first one
            // registered.
            Registry second;
            EXPECT_TRUE(rec.Saw("s_singleton == NULL"));
            EXPECT_EQ(&first, Registry::GetSingleton());
        }
        EXPECT_EQ(&first, Registry::GetSingleton());
    }
    // PeekSingleton returns null without a report, as the count staying at 2 shows.
    EXPECT_EQ(nullptr, Registry::PeekSingleton());
    EXPECT_EQ(2u, rec.Count());
}

}  // namespace
