# Model files: the writer library bv_modeltools (glTF source -> ".gr2" model
# file, in-memory sources for tests), its command bvmodel, the demo models
# built from data/models/ and the tests of the model runtime and the writer.
add_library(bv_modeltools STATIC
  ${CMAKE_SOURCE_DIR}/tools/model/ModelWriter.cpp
  ${CMAKE_SOURCE_DIR}/tools/model/ModelSource.cpp)
target_include_directories(bv_modeltools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_modeltools PUBLIC bv_granny bv_textools PkgConfig::TINYGLTF)

add_executable(bvmodel ${CMAKE_SOURCE_DIR}/tools/model/bvmodel.cpp)
target_link_libraries(bvmodel PRIVATE bv_modeltools)

# Writes the demo models' glTF sources into data/models/ (run by hand; the
# sources are kept in the tree).
add_executable(bvmodeldemo EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/model/bvmodeldemo.cpp)
target_link_libraries(bvmodeldemo PRIVATE bv_modeltools)

# data/models/<name>/<name>.gltf -> data-models/groovedemo/<name>.gr2, the
# demo level's models ("groovedemo:<name>.gr2").
set(BV_MODEL_SRC ${CMAKE_SOURCE_DIR}/data/models)
set(BV_MODEL_STAGE ${CMAKE_BINARY_DIR}/data-models/groovedemo)
file(GLOB BV_MODEL_SOURCES CONFIGURE_DEPENDS ${BV_MODEL_SRC}/*/*.gltf)
set(BV_MODEL_OUTPUTS)
foreach(src IN LISTS BV_MODEL_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  file(GLOB deps CONFIGURE_DEPENDS ${dir}/*)
  add_custom_command(OUTPUT ${BV_MODEL_STAGE}/${name}.gr2
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_MODEL_STAGE}
    COMMAND bvmodel ${src} ${BV_MODEL_STAGE}/${name}.gr2
    DEPENDS bvmodel ${deps}
    COMMENT "Writing the model data/models/${name}"
    VERBATIM)
  list(APPEND BV_MODEL_OUTPUTS ${BV_MODEL_STAGE}/${name}.gr2)
endforeach()
if(BV_MODEL_OUTPUTS)
  add_custom_target(bv_model_data ALL DEPENDS ${BV_MODEL_OUTPUTS})
endif()

if(BV_BUILD_TESTS)
  # The runtime's tests (tests/platform/Granny*) write their models with the writer.
  target_link_libraries(test_platform_win32 PRIVATE bv_granny bv_modeltools)
  file(GLOB BV_MODEL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/model/*.cpp)
  if(BV_MODEL_TEST_SOURCES)
    add_executable(test_tools_model ${BV_MODEL_TEST_SOURCES})
    target_link_libraries(test_tools_model PRIVATE bv_modeltools GTest::gtest GTest::gtest_main)
    target_include_directories(test_tools_model PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(test_tools_model bvmodel)
    target_compile_definitions(test_tools_model PRIVATE BVMODEL_PATH="$<TARGET_FILE:bvmodel>"
                               BV_MODEL_SOURCE_DIR="${BV_MODEL_SRC}")
    gtest_discover_tests(test_tools_model DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()

# The demo level's package carries its models (cmake/data.cmake packs it).
if(BV_MODEL_OUTPUTS)
  bv_data_package_add(groovedemo ${BV_MODEL_STAGE} ${BV_MODEL_OUTPUTS})
endif()
