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

add_executable(bvpak ${CMAKE_SOURCE_DIR}/tools/pak/bvpak.cpp)
target_link_libraries(bvpak PRIVATE bv_paktools)

add_executable(bvltb ${CMAKE_SOURCE_DIR}/tools/ltb/bvltb.cpp)
target_link_libraries(bvltb PRIVATE bv_paktools)

# The tools' own tests need nothing of the engine.
if(BV_BUILD_TESTS)
  file(GLOB BV_TOOLS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/*.cpp)
  if(BV_TOOLS_TEST_SOURCES)
    add_executable(test_tools ${BV_TOOLS_TEST_SOURCES})
    target_link_libraries(test_tools PRIVATE bv_paktools GTest::gtest GTest::gtest_main)
    gtest_discover_tests(test_tools DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

# Engine test programs build their packages and string tables with the writer.
foreach(suite test_engine_files test_engine_text test_engine_input test_engine_jobs test_engine_shell)
  if(TARGET ${suite})
    target_link_libraries(${suite} PRIVATE bv_paktools)
  endif()
endforeach()
