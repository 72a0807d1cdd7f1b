bv_add_bench(bench_save ${CMAKE_SOURCE_DIR}/bench/save_bench.cpp qm_profile bv_steam)
