bv_add_bench(bench_pak ${CMAKE_SOURCE_DIR}/bench/pak_bench.cpp qmcore bv_paktools)
