# Static collision record sets (.clb): the writer (library bv_clbtools, used
# by the tool and the tests) and its command bvclb, which cmake/data.cmake
# runs on the demo sources data/<package>/X.clb.txt (packed as X.clb).
add_library(bv_clbtools STATIC ${CMAKE_SOURCE_DIR}/tools/clb/ClbWriter.cpp)
target_include_directories(bv_clbtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
# The reader keeps to the engine's own check (qmStaticCollisionFormat).
target_link_libraries(bv_clbtools PUBLIC qm_files)

add_executable(bvclb ${CMAKE_SOURCE_DIR}/tools/clb/bvclb.cpp)
target_link_libraries(bvclb PRIVATE bv_clbtools bv_paktools bv_enginecheck qm_files)

if(BV_BUILD_TESTS)
  file(GLOB BV_CLB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/clb/*.cpp)
  if(BV_CLB_TEST_SOURCES)
    add_executable(test_tools_clb ${BV_CLB_TEST_SOURCES})
    target_link_libraries(test_tools_clb PRIVATE bv_test_support bv_clbtools bv_enginecheck qm_files)
    add_dependencies(test_tools_clb bvclb)
    target_compile_definitions(test_tools_clb PRIVATE BVCLB_PATH="$<TARGET_FILE:bvclb>"
                               BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_clb DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
