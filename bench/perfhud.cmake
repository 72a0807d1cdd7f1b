bv_add_bench(bench_perfhud ${CMAKE_SOURCE_DIR}/bench/perfhud_bench.cpp qm_render)
