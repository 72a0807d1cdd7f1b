// Brassvale entry point. Start-up is built up step by step; for now the
// program brings up the engine core and exits.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Brassvale\n");
    return 0;
}
