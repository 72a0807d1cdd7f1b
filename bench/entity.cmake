bv_add_bench(bench_entity ${CMAKE_SOURCE_DIR}/bench/entity_bench.cpp qm_framework)
