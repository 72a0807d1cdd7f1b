# Texture files: the .tex writer (library bv_textools: PNG via stb, DXT
# blocks, LZ container, colour-grading tables) and its command bvtex. The
# render tests build their textures with it.
add_library(bv_textools STATIC ${CMAKE_SOURCE_DIR}/tools/tex/TexWriter.cpp ${CMAKE_SOURCE_DIR}/tools/tex/LutWriter.cpp)
target_include_directories(bv_textools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_textools PUBLIC bv_lztools)

add_executable(bvtex ${CMAKE_SOURCE_DIR}/tools/tex/bvtex.cpp)
target_link_libraries(bvtex PRIVATE bv_textools bv_paktools bv_enginecheck qm_render)

if(TARGET test_engine_render)
  target_link_libraries(test_engine_render PRIVATE bv_textools)
endif()

# The demo level's colour-grading tables: the identity, and a warm grade
# saved as a PNG strip (outside the packed folder) and read back from it.
set(BV_LUT_STAGE ${CMAKE_BINARY_DIR}/lut-stage)
set(BV_LUT_SOURCE ${CMAKE_BINARY_DIR}/lut-source)
add_custom_command(OUTPUT ${BV_LUT_STAGE}/lut_identity.tex
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_LUT_STAGE}
  COMMAND bvtex --lut-identity ${BV_LUT_STAGE}/lut_identity.tex
  DEPENDS bvtex
  COMMENT "Writing the identity colour-grading table"
  VERBATIM)
add_custom_command(OUTPUT ${BV_LUT_STAGE}/lut_warm.tex
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_LUT_STAGE} ${BV_LUT_SOURCE}
  COMMAND bvtex --lut-grade 1.12 1.07 1.0 0.84 ${BV_LUT_SOURCE}/lut_warm.png
  COMMAND bvtex --lut ${BV_LUT_SOURCE}/lut_warm.png ${BV_LUT_STAGE}/lut_warm.tex
  DEPENDS bvtex
  COMMENT "Writing the warm colour-grading table"
  VERBATIM)
if(COMMAND bv_data_package_add)
  bv_data_package_add(groovedemo ${BV_LUT_STAGE} ${BV_LUT_STAGE}/lut_identity.tex ${BV_LUT_STAGE}/lut_warm.tex)
endif()

if(BV_BUILD_TESTS)
  file(GLOB BV_TEX_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/tex/*.cpp)
  if(BV_TEX_TEST_SOURCES)
    add_executable(test_tools_tex ${BV_TEX_TEST_SOURCES})
    target_link_libraries(test_tools_tex PRIVATE bv_textools bv_test_support qm_render GTest::gtest)
    add_dependencies(test_tools_tex bvtex)
    target_compile_definitions(test_tools_tex PRIVATE BVTEX_PATH="$<TARGET_FILE:bvtex>")
    gtest_discover_tests(test_tools_tex DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
