# Entity descriptions and level layouts: the writers (library bv_desctools,
# used by the tests and the level tools) and their commands bvdesc
# (descriptions, entity templates) and bvlvb (level layouts). The layouts
# are the engine's own (framework/qmEntityDesc.h, frSpawnController.h); the
# inspectors (--list) run the engine's checks. Demo data sources
# data/<package>/X.edb.txt and X.lvb.txt are packed as X.edb and X.lvb.
add_library(bv_desctools STATIC ${CMAKE_SOURCE_DIR}/tools/desc/DescWriter.cpp
                                ${CMAKE_SOURCE_DIR}/tools/desc/LayoutWriter.cpp)
target_include_directories(bv_desctools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_desctools PUBLIC qm_framework bv_splinetools)

add_executable(bvdesc ${CMAKE_SOURCE_DIR}/tools/desc/bvdesc.cpp)
target_link_libraries(bvdesc PRIVATE bv_desctools bv_paktools bv_enginecheck)

add_executable(bvlvb ${CMAKE_SOURCE_DIR}/tools/desc/bvlvb.cpp)
target_link_libraries(bvlvb PRIVATE bv_desctools bv_paktools bv_enginecheck)

if(COMMAND bv_data_compiler)
  bv_data_compiler(.edb.txt .edb bvdesc)
  bv_data_compiler(.lvb.txt .lvb bvlvb)
endif()

if(TARGET test_engine_framework)
  target_link_libraries(test_engine_framework PRIVATE bv_desctools)
endif()

if(BV_BUILD_TESTS)
  file(GLOB BV_DESC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/desc/*.cpp)
  if(BV_DESC_TEST_SOURCES)
    add_executable(test_tools_desc ${BV_DESC_TEST_SOURCES})
    target_link_libraries(test_tools_desc PRIVATE bv_desctools GTest::gtest GTest::gtest_main)
    gtest_discover_tests(test_tools_desc DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

# The inspector tests (test_tools_inspect, made by tools.cmake, a later
# fragment) run bvdesc and bvlvb too, and the game's level tests (test_game)
# write layouts and templates: joined once every fragment has been read.
function(bv_desc_join_inspector_tests)
  if(TARGET test_game)
    target_link_libraries(test_game PRIVATE bv_desctools)
  endif()
  if(TARGET test_tools_inspect)
    target_link_libraries(test_tools_inspect PRIVATE bv_desctools)
    add_dependencies(test_tools_inspect bvdesc bvlvb)
    target_compile_definitions(test_tools_inspect PRIVATE BVDESC_PATH="$<TARGET_FILE:bvdesc>"
                                                          BVLVB_PATH="$<TARGET_FILE:bvlvb>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_desc_join_inspector_tests)
