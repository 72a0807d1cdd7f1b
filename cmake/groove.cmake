# Groove files: the writer library bv_groovetools (groove set, tile tree and
# tile stream from a description and PNG images) and its command bvgroove;
# and the demo groove set, built from data/grooves/ into the level package
# data/groovedemo.pak ("groovedemo:groovedemo.lgb", "groovedemo:groovedemo.lqb",
# packed by cmake/data.cmake) and the plain tile stream data/groovedemo.ltb.
add_library(bv_groovetools STATIC ${CMAKE_SOURCE_DIR}/tools/groove/GrooveWriter.cpp)
target_include_directories(bv_groovetools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_groovetools PUBLIC bv_textools bv_lztools)

# bvgroove writes its files only once the groove manager's own checks
# (render/) pass on them.
add_executable(bvgroove ${CMAKE_SOURCE_DIR}/tools/groove/bvgroove.cpp)
target_link_libraries(bvgroove PRIVATE bv_groovetools bv_paktools bv_enginecheck qm_render)

if(TARGET test_engine_render)
  target_link_libraries(test_engine_render PRIVATE bv_groovetools bv_paktools)
endif()

set(BV_GROOVE_SRC ${CMAKE_SOURCE_DIR}/data/grooves)
set(BV_GROOVE_STAGE ${CMAKE_BINARY_DIR}/data-groove)
set(BV_GROOVE_OUT ${CMAKE_BINARY_DIR}/data)
file(GLOB BV_GROOVE_DESCRIPTIONS CONFIGURE_DEPENDS ${BV_GROOVE_SRC}/*.groove.txt)
file(GLOB BV_GROOVE_IMAGES CONFIGURE_DEPENDS ${BV_GROOVE_SRC}/*.png)
set(BV_GROOVE_OUTPUTS)
foreach(desc IN LISTS BV_GROOVE_DESCRIPTIONS)
  get_filename_component(file ${desc} NAME)
  string(REPLACE ".groove.txt" "" name ${file})
  set(stage ${BV_GROOVE_STAGE}/${name})
  add_custom_command(OUTPUT ${stage}/${name}.lgb ${stage}/${name}.lqb ${BV_GROOVE_OUT}/${name}.ltb
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${BV_GROOVE_OUT}
    COMMAND bvgroove ${desc} ${stage}/${name}.lgb ${stage}/${name}.lqb ${BV_GROOVE_OUT}/${name}.ltb
    DEPENDS bvgroove ${desc} ${BV_GROOVE_IMAGES}
    COMMENT "Building the grooves of data/grooves/${file}"
    VERBATIM)
  # The level's package (cmake/data.cmake) carries the groove set and tile tree.
  bv_data_package_add(${name} ${stage} ${stage}/${name}.lgb ${stage}/${name}.lqb)
  list(APPEND BV_GROOVE_OUTPUTS ${stage}/${name}.lgb ${stage}/${name}.lqb ${BV_GROOVE_OUT}/${name}.ltb)
endforeach()
if(BV_GROOVE_OUTPUTS)
  add_custom_target(bv_groove_data ALL DEPENDS ${BV_GROOVE_OUTPUTS})
endif()

# The groove tests also stream the demo groove set.
if(TARGET test_engine_render AND TARGET bv_groove_data)
  add_dependencies(test_engine_render bv_groove_data)
  target_compile_definitions(test_engine_render PRIVATE
    BV_GROOVE_DEMO_SET="${BV_GROOVE_STAGE}/groovedemo/groovedemo.lgb"
    BV_GROOVE_DEMO_TREE="${BV_GROOVE_STAGE}/groovedemo/groovedemo.lqb"
    BV_GROOVE_DEMO_STREAM="${BV_GROOVE_OUT}/groovedemo.ltb")
endif()
