bv_add_bench(bench_controller ${CMAKE_SOURCE_DIR}/bench/controller_bench.cpp qm_physics)
