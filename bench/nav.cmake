bv_add_bench(bench_nav ${CMAKE_SOURCE_DIR}/bench/nav_bench.cpp bv_game bv_navtools)
target_compile_definitions(bench_nav PRIVATE BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
