# Host tools: the package writer and the string-table compiler, as a library
# (used by the tools, the demo-data build and the tests) and as commands.
add_library(bv_paktools STATIC
  ${CMAKE_SOURCE_DIR}/tools/pak/PakWriter.cpp
  ${CMAKE_SOURCE_DIR}/tools/pak/PakReader.cpp
  ${CMAKE_SOURCE_DIR}/tools/pak/SourceTool.cpp
  ${CMAKE_SOURCE_DIR}/tools/ltb/LtbWriter.cpp)
target_include_directories(bv_paktools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
# The name hash is the engine's own.
target_link_libraries(bv_paktools PUBLIC qm_base)

# The inspectors (the --list commands) run the engine's own checks of a
# file and print the engine's report for a file it refuses; each tool links
# the engine library that holds its format's check.
add_library(bv_enginecheck STATIC ${CMAKE_SOURCE_DIR}/tools/check/EngineCheck.cpp)
target_include_directories(bv_enginecheck PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_enginecheck PUBLIC qm_memory)

add_executable(bvpak ${CMAKE_SOURCE_DIR}/tools/pak/bvpak.cpp)
target_link_libraries(bvpak PRIVATE bv_paktools bv_enginecheck qm_files)

add_executable(bvltb ${CMAKE_SOURCE_DIR}/tools/ltb/bvltb.cpp)
target_link_libraries(bvltb PRIVATE bv_paktools bv_enginecheck qm_text)

# The tools' own tests need nothing of the engine.
if(BV_BUILD_TESTS)
  file(GLOB BV_TOOLS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
  if(BV_TOOLS_TEST_SOURCES)
    add_executable(test_tools ${BV_TOOLS_TEST_SOURCES})
    target_link_libraries(test_tools PRIVATE bv_paktools GTest::gtest GTest::gtest_main)
    gtest_discover_tests(test_tools DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

# The inspectors against the engine: every damaged file an engine check
# refuses is refused by its --list command with the engine's own text.
if(BV_BUILD_TESTS)
  file(GLOB BV_INSPECT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/inspect/*.cpp)
  if(BV_INSPECT_TEST_SOURCES)
    add_executable(test_tools_inspect ${BV_INSPECT_TEST_SOURCES})
    target_link_libraries(test_tools_inspect PRIVATE bv_test_support bv_paktools bv_gsbtools bv_actstools
                          bv_splinetools bv_textools qm_files qm_text qm_input qm_framework qm_render)
    set(BV_INSPECTORS bvpak bvltb bvgsb bvacts bvspline bvtex)
    add_dependencies(test_tools_inspect ${BV_INSPECTORS})
    foreach(tool IN LISTS BV_INSPECTORS)
      string(TOUPPER ${tool} upper)
      target_compile_definitions(test_tools_inspect PRIVATE ${upper}_PATH="$<TARGET_FILE:${tool}>")
    endforeach()
    gtest_discover_tests(test_tools_inspect DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

# Engine test programs build their packages and string tables with the writer.
foreach(suite test_engine_files test_engine_text test_engine_input test_engine_jobs test_engine_shell)
  if(TARGET ${suite})
    target_link_libraries(${suite} PRIVATE bv_paktools)
  endif()
endforeach()

# bvdamage: damages a file in place, deterministically, for the tests that
# start the game on broken data (tests/integration/damaged_data.sh).
add_library(bv_damagetools STATIC ${CMAKE_SOURCE_DIR}/tools/damage/Damage.cpp)
target_include_directories(bv_damagetools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
add_executable(bvdamage ${CMAKE_SOURCE_DIR}/tools/damage/bvdamage.cpp)
target_link_libraries(bvdamage PRIVATE bv_damagetools bv_paktools)
if(BV_BUILD_TESTS)
  file(GLOB BV_DAMAGE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/damage/*.cpp)
  if(BV_DAMAGE_TEST_SOURCES)
    add_executable(test_tools_damage ${BV_DAMAGE_TEST_SOURCES})
    target_link_libraries(test_tools_damage PRIVATE bv_damagetools GTest::gtest GTest::gtest_main)
    # TempDirectory.h only: no shared main, no engine heaps.
    target_include_directories(test_tools_damage PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(test_tools_damage bvdamage)
    target_compile_definitions(test_tools_damage PRIVATE BVDAMAGE_PATH="$<TARGET_FILE:bvdamage>")
    gtest_discover_tests(test_tools_damage DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endif()
