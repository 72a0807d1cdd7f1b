bv_add_bench(bench_debugdraw ${CMAKE_SOURCE_DIR}/bench/debugdraw_bench.cpp qm_render)
