# Texture files: the .tex writer (library bv_textools: PNG via stb, DXT
# blocks, LZ container) and its command bvtex. The render tests build their
# textures with it.
add_library(bv_textools STATIC ${CMAKE_SOURCE_DIR}/tools/tex/TexWriter.cpp)
target_include_directories(bv_textools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_textools PUBLIC bv_lztools)

add_executable(bvtex ${CMAKE_SOURCE_DIR}/tools/tex/bvtex.cpp)
target_link_libraries(bvtex PRIVATE bv_textools bv_paktools bv_enginecheck qm_render)

if(TARGET test_engine_render)
  target_link_libraries(test_engine_render PRIVATE bv_textools)
endif()
