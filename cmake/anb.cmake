# 2D animation sets: the .anb writer (library bv_anbtools: PNG frames through
# the texture writer's encoders, LZ containers) and its command bvanb, which
# writes and lists a file only once the engine's own check (render/qmAnim.h)
# passes. Demo data sources data/<package>/X.anb.txt are packed as X.anb.
add_library(bv_anbtools STATIC ${CMAKE_SOURCE_DIR}/tools/anb/AnbWriter.cpp)
target_include_directories(bv_anbtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_anbtools PUBLIC bv_textools bv_lztools qm_base)

add_executable(bvanb ${CMAKE_SOURCE_DIR}/tools/anb/bvanb.cpp)
target_link_libraries(bvanb PRIVATE bv_anbtools bv_paktools bv_enginecheck qm_render)

# The data fragment (a later one) defines the compiler table: joined once
# every fragment has been read, before the packages are made.
function(bv_anb_join_data)
  if(COMMAND bv_data_compiler)
    bv_data_compiler(.anb.txt .anb bvanb)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_anb_join_data)

if(BV_BUILD_TESTS)
  # The animation cache tests build their files with the writer.
  if(TARGET test_engine_render)
    target_link_libraries(test_engine_render PRIVATE bv_anbtools)
  endif()
  file(GLOB BV_ANB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/anb/*.cpp)
  if(BV_ANB_TEST_SOURCES)
    add_executable(test_tools_anb ${BV_ANB_TEST_SOURCES})
    target_link_libraries(test_tools_anb PRIVATE bv_anbtools bv_test_support qm_render GTest::gtest)
    add_dependencies(test_tools_anb bvanb)
    target_compile_definitions(test_tools_anb PRIVATE BVANB_PATH="$<TARGET_FILE:bvanb>"
                               BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_anb DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
