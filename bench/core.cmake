bv_add_bench(bench_heap ${CMAKE_SOURCE_DIR}/bench/heap_bench.cpp qm_memory)
