bv_add_bench(bench_network ${CMAKE_SOURCE_DIR}/bench/net_bench.cpp qm_network)
