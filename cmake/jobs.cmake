
# LZ encoder for the host tools (the package writer can link bv_lztools; it
# needs only the engine's format header, no engine library) and the bvlz
# command line, which decodes with the engine's codec library.
add_library(bv_lztools STATIC ${CMAKE_SOURCE_DIR}/tools/lz/LzEncoder.cpp)
target_include_directories(bv_lztools PUBLIC ${CMAKE_SOURCE_DIR}/tools
                                              ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src
                                              ${CMAKE_SOURCE_DIR}/engine/runtime/qmengine/src)

add_executable(bvlz ${CMAKE_SOURCE_DIR}/tools/lz/bvlz.cpp)
target_link_libraries(bvlz PRIVATE bv_lztools qmjobs)

# The codec and decompress job tests build their containers with the encoder.
foreach(suite test_engine_qmJobs test_engine_jobs)
  if(TARGET ${suite})
    target_link_libraries(${suite} PRIVATE bv_lztools)
  endif()
endforeach()
