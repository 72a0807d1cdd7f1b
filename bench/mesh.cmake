bv_add_bench(bench_mesh ${CMAKE_SOURCE_DIR}/bench/mesh_bench.cpp qm_math bv_granny bv_modeltools)
