# The game's save module runs the profile's save and load actions and
# registers its tweaks.
if(TARGET bv_game)
  target_link_libraries(bv_game PUBLIC qm_profile qm_tweak)
endif()

# The game's check of a loaded save block on its own, for the save inspector
# and writer (bvsave) and the loader's fuzz target.
add_library(bv_savecheck STATIC ${CMAKE_SOURCE_DIR}/src/game/SaveDataCheck.cpp)
target_include_directories(bv_savecheck PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(bv_savecheck PUBLIC qm_base)
add_executable(bvsave ${CMAKE_SOURCE_DIR}/tools/save/bvsave.cpp)
target_link_libraries(bvsave PRIVATE bv_savecheck)
if(BV_BUILD_TESTS)
  file(GLOB BV_SAVE_TOOL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/save/*.cpp)
  if(BV_SAVE_TOOL_TEST_SOURCES)
    add_executable(test_tools_save ${BV_SAVE_TOOL_TEST_SOURCES})
    target_link_libraries(test_tools_save PRIVATE GTest::gtest GTest::gtest_main)
    target_include_directories(test_tools_save PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(test_tools_save bvsave)
    target_compile_definitions(test_tools_save PRIVATE BVSAVE_PATH="$<TARGET_FILE:bvsave>")
    gtest_discover_tests(test_tools_save DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endif()
