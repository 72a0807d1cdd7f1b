bv_add_bench(bench_physics ${CMAKE_SOURCE_DIR}/bench/physics_bench.cpp qm_physics)
