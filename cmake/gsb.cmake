# Game-state tables: the .gsb writer (library bv_gsbtools, used by the tool,
# the demo-data build and the tests) and its command bvgsb. Demo data
# sources data/<package>/X.gsb.txt are packed as X.gsb.
add_library(bv_gsbtools STATIC ${CMAKE_SOURCE_DIR}/tools/gsb/GsbWriter.cpp)
target_include_directories(bv_gsbtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)

add_executable(bvgsb ${CMAKE_SOURCE_DIR}/tools/gsb/bvgsb.cpp)
target_link_libraries(bvgsb PRIVATE bv_gsbtools bv_paktools bv_enginecheck qm_framework)

if(COMMAND bv_data_compiler)
  bv_data_compiler(.gsb.txt .gsb bvgsb)
endif()

if(BV_BUILD_TESTS)
  file(GLOB BV_GSB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/gsb/*.cpp)
  if(BV_GSB_TEST_SOURCES)
    add_executable(test_tools_gsb ${BV_GSB_TEST_SOURCES})
    target_link_libraries(test_tools_gsb PRIVATE bv_gsbtools bv_paktools GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_tools_gsb PRIVATE BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_gsb DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
  # The game-flow tests build their state tables with the writer.
  if(TARGET test_engine_framework)
    target_link_libraries(test_engine_framework PRIVATE bv_gsbtools)
  endif()
  if(TARGET test_game)
    target_link_libraries(test_game PRIVATE bv_gsbtools)
  endif()
endif()

# The game started with "-gamestate SecondState" enters that state first.
if(BV_BUILD_TESTS AND TARGET Brassvale)
  add_test(NAME integration.GameStateOptionChoosesTheFirstState
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/run_brassvale.sh $<TARGET_FILE:Brassvale>
                   ${CMAKE_BINARY_DIR}/data gamestate SecondState)
  set_tests_properties(integration.GameStateOptionChoosesTheFirstState PROPERTIES TIMEOUT 180)
endif()
