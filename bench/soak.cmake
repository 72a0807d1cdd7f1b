# The whole game for BV_SOAK_FRAMES frames on a copy of the demo data built
# here; not run by ctest (it takes minutes).
bv_add_bench(bench_soak ${CMAKE_SOURCE_DIR}/bench/soak_bench.cpp bv_app)
target_compile_definitions(bench_soak PRIVATE BV_SOAK_DATA_DIR="${CMAKE_BINARY_DIR}/data")
# The data targets; some are made at the end of the configure, so this runs then.
function(bv_soak_data_dependencies)
  foreach(data_target IN ITEMS bv_data bv_shaders bv_groove_data)
    if(TARGET ${data_target})
      add_dependencies(bench_soak ${data_target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_soak_data_dependencies)
