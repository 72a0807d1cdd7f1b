bv_add_bench(bench_script ${CMAKE_SOURCE_DIR}/bench/script_bench.cpp qm_framework)
