bv_add_bench(bench_anim2d ${CMAKE_SOURCE_DIR}/bench/anim2d_bench.cpp qm_render bv_anbtools bv_paktools)
