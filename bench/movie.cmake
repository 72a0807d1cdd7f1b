bv_add_bench(bench_movie ${CMAKE_SOURCE_DIR}/bench/movie_bench.cpp qm_framework bv_movietools bv_paktools)
