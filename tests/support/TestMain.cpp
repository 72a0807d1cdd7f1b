// Shared main of the test programs. Process-wide engine set-up that every
// suite relies on happens here, once per test program.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
