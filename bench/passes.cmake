bv_add_bench(bench_passes ${CMAKE_SOURCE_DIR}/bench/passes_bench.cpp qm_render)
