# Button configuration files: the .acts writer (library bv_actstools, used by
# the tools, the demo-data build and the tests) and its command bvacts.
add_library(bv_actstools STATIC ${CMAKE_SOURCE_DIR}/tools/acts/ActsWriter.cpp)
target_include_directories(bv_actstools PUBLIC ${CMAKE_SOURCE_DIR}/tools)

add_executable(bvacts ${CMAKE_SOURCE_DIR}/tools/acts/bvacts.cpp)
target_link_libraries(bvacts PRIVATE bv_actstools bv_paktools bv_enginecheck qm_input)

if(BV_BUILD_TESTS)
  file(GLOB BV_ACTS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/acts/*.cpp)
  if(BV_ACTS_TEST_SOURCES)
    add_executable(test_tools_acts ${BV_ACTS_TEST_SOURCES})
    target_link_libraries(test_tools_acts PRIVATE bv_actstools bv_paktools GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_tools_acts PRIVATE BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_acts DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
  # The input tests build their button configurations and packages with the writers.
  if(TARGET test_engine_input)
    target_link_libraries(test_engine_input PRIVATE bv_actstools bv_paktools)
  endif()
endif()
