# The text bench reads the installed font file that the build packs as the
# engine's font.
bv_add_bench(bench_text ${CMAKE_SOURCE_DIR}/bench/text_bench.cpp qm_render qm_text bv_paktools PkgConfig::FREETYPE)
target_compile_definitions(bench_text PRIVATE BV_FONT_FILE="${BV_FONT_SOURCE}")
