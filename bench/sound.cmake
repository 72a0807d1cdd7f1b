# The event system's mix of one frame against a plain gain-and-sum loop.
bv_add_bench(bench_sound ${CMAKE_SOURCE_DIR}/bench/sound_bench.cpp bv_soundtools PkgConfig::SNDFILE)
add_dependencies(bench_sound bv_sound_media)
target_compile_definitions(bench_sound PRIVATE BV_SOUND_MEDIA_DIR="${CMAKE_BINARY_DIR}/data/sound")
