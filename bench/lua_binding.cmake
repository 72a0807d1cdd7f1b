bv_add_bench(bench_lua_binding ${CMAKE_SOURCE_DIR}/bench/bench_lua_binding.cpp bv_script bv_game)
