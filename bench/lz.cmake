pkg_check_modules(LZ4 IMPORTED_TARGET liblz4)
if(LZ4_FOUND)
  bv_add_bench(bench_lz ${CMAKE_SOURCE_DIR}/bench/lz_bench.cpp bv_lztools qm_jobs PkgConfig::LZ4)
endif()
