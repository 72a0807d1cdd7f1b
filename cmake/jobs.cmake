# The LZ block codec (engine/runtime/qmJobs/src) is part of the engine
# library: the decompress job in core/ calls it, and the codec needs only the
# engine's basic types, so one library avoids a qmcore <-> qmjobs cycle.
if(QM_JOBS_SOURCES)
  target_sources(qmcore PRIVATE ${QM_JOBS_SOURCES})
  target_include_directories(qmcore PUBLIC ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src)
  if(TARGET qmjobs)
    # Same sources as above; kept out of the default build.
    set_target_properties(qmjobs PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()

# LZ encoder for the host tools (the package writer can link bv_lztools; it
# needs only the engine's format header, no engine library) and the bvlz
# command line, which carries its own copy of the pure decoder.
add_library(bv_lztools STATIC ${CMAKE_SOURCE_DIR}/tools/lz/LzEncoder.cpp)
target_include_directories(bv_lztools PUBLIC ${CMAKE_SOURCE_DIR}/tools
                                              ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src
                                              ${CMAKE_SOURCE_DIR}/engine/runtime/qmengine/src)

add_executable(bvlz ${CMAKE_SOURCE_DIR}/tools/lz/bvlz.cpp ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src/qmLZBlock.cpp)
target_link_libraries(bvlz PRIVATE bv_lztools)

# The codec and decompress job tests build their containers with the encoder.
if(TARGET test_engine_qmJobs)
  target_link_libraries(test_engine_qmJobs PRIVATE bv_lztools)
endif()
