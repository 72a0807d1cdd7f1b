# libFuzzer targets, built with -DBV_BUILD_FUZZ=ON and clang. Each target
# compiles the sources it exercises itself, with the fuzzer's coverage
# instrumentation and ASan/UBSan.
if(BV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "BV_BUILD_FUZZ needs clang; the fuzz targets are skipped")
  else()
    function(bv_add_fuzzer name)
      add_executable(${name} ${ARGN})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/engine/runtime/qmengine/src
                                                 ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src
                                                 ${CMAKE_SOURCE_DIR}/tools)
    endfunction()

    bv_add_fuzzer(lz_fuzz ${CMAKE_SOURCE_DIR}/fuzz/lz_fuzz.cpp
                  ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src/qmLZBlock.cpp
                  ${CMAKE_SOURCE_DIR}/tools/lz/LzEncoder.cpp)
  endif()
endif()
