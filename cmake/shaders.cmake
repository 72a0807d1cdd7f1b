# The shader build: bvshaders turns engine/resources/shaders (GLSL sources and
# programs.txt) into the shader files and initstrings.bin, which bvpak packs
# into ${CMAKE_BINARY_DIR}/data/_qmshaders.pak as part of the default build.
# The program numbering comes from the engine's selectors (qmShaders), so the
# tool links the engine library.
add_executable(bvshaders
  ${CMAKE_SOURCE_DIR}/tools/shaders/bvshaders.cpp
  ${CMAKE_SOURCE_DIR}/tools/shaders/ShaderBuild.cpp)
target_include_directories(bvshaders PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bvshaders PRIVATE qm_render bv_paktools)

set(BV_SHADER_SRC ${CMAKE_SOURCE_DIR}/engine/resources/shaders)
set(BV_SHADER_GEN ${CMAKE_BINARY_DIR}/shaders-gen/_qmshaders)
set(BV_SHADER_PAK ${CMAKE_BINARY_DIR}/data/_qmshaders.pak)
file(GLOB BV_SHADER_INPUTS CONFIGURE_DEPENDS ${BV_SHADER_SRC}/*)

add_custom_command(OUTPUT ${BV_SHADER_PAK}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${BV_SHADER_GEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data
  COMMAND bvshaders build ${BV_SHADER_SRC} ${BV_SHADER_GEN}
  COMMAND bvpak ${BV_SHADER_PAK} ${BV_SHADER_GEN}
  DEPENDS bvshaders bvpak ${BV_SHADER_INPUTS}
  COMMENT "Package _qmshaders.pak"
  VERBATIM)
add_custom_target(bv_shaders ALL DEPENDS ${BV_SHADER_PAK})

# The render tests load the built package and write their own with the writer.
if(TARGET test_engine_render)
  add_dependencies(test_engine_render bv_shaders)
  target_compile_definitions(test_engine_render PRIVATE BV_SHADER_PAK="${BV_SHADER_PAK}")
  target_link_libraries(test_engine_render PRIVATE bv_paktools)
  # The mesh component tests write their models with the model tools.
  target_link_libraries(test_engine_render PRIVATE bv_modeltools)
endif()
