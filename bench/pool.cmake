bv_add_bench(bench_pool ${CMAKE_SOURCE_DIR}/bench/pool_bench.cpp bv_core)
