bv_add_bench(bench_pak ${CMAKE_SOURCE_DIR}/bench/pak_bench.cpp qm_files bv_paktools)
