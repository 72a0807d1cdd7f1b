bv_add_bench(bench_path ${CMAKE_SOURCE_DIR}/bench/path_bench.cpp qm_framework bv_splinetools)
