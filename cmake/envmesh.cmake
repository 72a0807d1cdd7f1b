# Environment meshes: the writer library bv_envmeshtools (glTF source ->
# ".ibf" texture list and ".qmmdl" model file), its command bvenvmesh (which
# checks what it writes and lists with the engine's own check, so it links
# the render library), the demo level's geometry built from data/envmesh/,
# the writer's tests and the loader's fuzz target (fuzz/envmesh.cmake).
add_library(bv_envmeshtools STATIC
  ${CMAKE_SOURCE_DIR}/tools/envmesh/EnvMeshWriter.cpp
  ${CMAKE_SOURCE_DIR}/tools/envmesh/EnvMeshSource.cpp)
target_include_directories(bv_envmeshtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_envmeshtools PUBLIC bv_textools PkgConfig::TINYGLTF)

add_executable(bvenvmesh ${CMAKE_SOURCE_DIR}/tools/envmesh/bvenvmesh.cpp)
target_link_libraries(bvenvmesh PRIVATE bv_envmeshtools bv_paktools bv_enginecheck qm_render)

# Writes the demo level's glTF source into data/envmesh/ (run by hand; the
# source is kept in the tree).
add_executable(bvenvmeshdemo EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/envmesh/bvenvmeshdemo.cpp)
target_link_libraries(bvenvmeshdemo PRIVATE bv_modeltools)

# data/envmesh/<name>/<name>.gltf -> data-envmesh/groovedemo/<name>.ibf and
# <name>.qmmdl, the environment mesh "groovedemo:<name>".
set(BV_ENVMESH_SRC ${CMAKE_SOURCE_DIR}/data/envmesh)
set(BV_ENVMESH_STAGE ${CMAKE_BINARY_DIR}/data-envmesh/groovedemo)
file(GLOB BV_ENVMESH_SOURCES CONFIGURE_DEPENDS ${BV_ENVMESH_SRC}/*/*.gltf)
set(BV_ENVMESH_OUTPUTS)
foreach(src IN LISTS BV_ENVMESH_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  file(GLOB deps CONFIGURE_DEPENDS ${dir}/*)
  add_custom_command(OUTPUT ${BV_ENVMESH_STAGE}/${name}.ibf ${BV_ENVMESH_STAGE}/${name}.qmmdl
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_ENVMESH_STAGE}
    COMMAND bvenvmesh ${src} ${BV_ENVMESH_STAGE}/${name}
    DEPENDS bvenvmesh ${deps}
    COMMENT "Writing the environment mesh data/envmesh/${name}"
    VERBATIM)
  list(APPEND BV_ENVMESH_OUTPUTS ${BV_ENVMESH_STAGE}/${name}.ibf ${BV_ENVMESH_STAGE}/${name}.qmmdl)
endforeach()
if(BV_ENVMESH_OUTPUTS)
  add_custom_target(bv_envmesh_data ALL DEPENDS ${BV_ENVMESH_OUTPUTS})
  # The demo level's package carries its geometry (cmake/data.cmake packs it).
  bv_data_package_add(groovedemo ${BV_ENVMESH_STAGE} ${BV_ENVMESH_OUTPUTS})
endif()

if(BV_BUILD_TESTS)
  # The loader's tests write their files with the writer.
  if(TARGET test_engine_render)
    target_link_libraries(test_engine_render PRIVATE bv_envmeshtools)
  endif()
  file(GLOB BV_ENVMESH_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/envmesh/*.cpp)
  if(BV_ENVMESH_TEST_SOURCES)
    add_executable(test_tools_envmesh ${BV_ENVMESH_TEST_SOURCES})
    target_link_libraries(test_tools_envmesh PRIVATE bv_envmeshtools bv_modeltools GTest::gtest GTest::gtest_main)
    target_include_directories(test_tools_envmesh PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_dependencies(test_tools_envmesh bvenvmesh)
    target_compile_definitions(test_tools_envmesh PRIVATE BVENVMESH_PATH="$<TARGET_FILE:bvenvmesh>"
                               BV_ENVMESH_SOURCE_DIR="${BV_ENVMESH_SRC}")
    gtest_discover_tests(test_tools_envmesh DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
