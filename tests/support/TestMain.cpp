// Shared main of the test programs. Process-wide engine set-up that every
// suite relies on happens here, once per test program.
#include <gtest/gtest.h>

#include "memory/qmMemory.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The engine heaps are carved once per process; every suite shares them.
    qmMemory::Init();
    return RUN_ALL_TESTS();
}
