# Entity descriptions: the writer (library bv_desctools, used by the tests and
# the level tools) and its command bvdesc. The layouts are the engine's own
# (framework/qmEntityDesc.h); the inspector (bvdesc --list) runs the
# engine's template file check.
add_library(bv_desctools STATIC ${CMAKE_SOURCE_DIR}/tools/desc/DescWriter.cpp)
target_include_directories(bv_desctools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_desctools PUBLIC qm_framework)

add_executable(bvdesc ${CMAKE_SOURCE_DIR}/tools/desc/bvdesc.cpp)
target_link_libraries(bvdesc PRIVATE bv_desctools bv_paktools bv_enginecheck)

if(TARGET test_engine_framework)
  target_link_libraries(test_engine_framework PRIVATE bv_desctools)
endif()

# The inspector tests (test_tools_inspect, made by tools.cmake, a later
# fragment) run bvdesc too: joined once every fragment has been read.
function(bv_desc_join_inspector_tests)
  if(TARGET test_tools_inspect)
    target_link_libraries(test_tools_inspect PRIVATE bv_desctools)
    add_dependencies(test_tools_inspect bvdesc)
    target_compile_definitions(test_tools_inspect PRIVATE BVDESC_PATH="$<TARGET_FILE:bvdesc>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_desc_join_inspector_tests)
