# Environment meshes: the texture-list and model-file checks on the same
# bytes; accepted files are read as the loader reads them. Seeds: the demo
# level's two files, written by a seed maker over the writer.
bv_add_fuzzer(envmesh_fuzz envmesh_fuzz.cpp LIBS qm_render)
add_executable(bv_fuzz_envmesh_seed EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/envmesh_seed.cpp)
target_link_libraries(bv_fuzz_envmesh_seed PRIVATE bv_envmeshtools bv_paktools)
file(GLOB BV_FUZZ_ENVMESH_SOURCES CONFIGURE_DEPENDS ${BV_FUZZ_DATA}/envmesh/level/*)
foreach(kind ibf qmmdl)
  bv_fuzz_seed(envmesh_fuzz level-${kind}
               COMMAND bv_fuzz_envmesh_seed ${BV_FUZZ_DATA}/envmesh/level/level.gltf ${kind} @SEED@
               DEPENDS ${BV_FUZZ_ENVMESH_SOURCES})
endforeach()
