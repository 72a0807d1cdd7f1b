# Navigation files (.nav): the writer (library bv_navtools: Recast builds the
# tiles from a level's collision records, read with the clb tools) and its
# command bvnav, which cmake/data.cmake runs on the demo level's collision
# source. The inspector keeps to the game's own reader (bv_navfile).
add_library(bv_navtools STATIC ${CMAKE_SOURCE_DIR}/tools/nav/NavWriter.cpp)
target_include_directories(bv_navtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_navtools PUBLIC bv_clbtools bv_navfile bv_recast)

add_executable(bvnav ${CMAKE_SOURCE_DIR}/tools/nav/bvnav.cpp)
target_link_libraries(bvnav PRIVATE bv_navtools bv_paktools bv_enginecheck)

if(BV_BUILD_TESTS)
  file(GLOB BV_NAV_TOOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/nav/*.cpp)
  if(BV_NAV_TOOL_TEST_SOURCES)
    add_executable(test_tools_nav ${BV_NAV_TOOL_TEST_SOURCES})
    target_link_libraries(test_tools_nav PRIVATE bv_test_support bv_navtools bv_enginecheck)
    add_dependencies(test_tools_nav bvnav)
    target_compile_definitions(test_tools_nav PRIVATE BVNAV_PATH="$<TARGET_FILE:bvnav>"
                               BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_nav DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
