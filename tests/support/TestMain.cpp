// Shared main of the test programs. Process-wide engine set-up that every
// suite relies on happens here, once per test program, and so does the end
// of video: the GL driver winds down before the process exits.
#include <gtest/gtest.h>

#include <cstdio>

#include "memory/qmMemory.h"
#include "win32/Window.h"

#if defined(BV_SANITIZE)
// gcc 12's sanitizer runtime takes a dynamic TLS block that starts 16 bytes
// into a page for one with the header glibc wrote before 2.25, and reads the
// block's bounds from the two words in front of it. For a block from malloc
// those words are the allocator's chunk header, so LeakSanitizer's exit-time
// scan then walks a made-up range and dies ("Tracer caught signal 11"). The
// GL driver's shader compiler keeps such a block on every thread that
// compiled a shader, here the main thread, which lives on into that scan.
// Without the runtime's TLS tracking nothing goes unscanned: glibc allocates
// those blocks from the dynamic linker, and LeakSanitizer counts what the
// dynamic linker allocated as reachable.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The engine heaps are carved once per process; every suite shares them.
    qmMemory::Init();
    int result = RUN_ALL_TESTS();
    // A device a test left behind (its window still held) keeps the driver
    // running: that fails the program.
    if (!win32::ShutdownVideo()) {
        std::fprintf(stderr, "TestMain(ERROR) Video could not be shut down at the end of the tests.\n");
        result = 1;
    }
    return result;
}
