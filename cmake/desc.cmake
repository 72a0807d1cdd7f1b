# Entity descriptions: the writer (library bv_desctools, used by the tests and
# the level tools) and its command bvdesc. The layouts are the engine's own
# (framework/qmEntityDesc.h).
add_library(bv_desctools STATIC ${CMAKE_SOURCE_DIR}/tools/desc/DescWriter.cpp)
target_include_directories(bv_desctools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_desctools PUBLIC qm_framework)

add_executable(bvdesc ${CMAKE_SOURCE_DIR}/tools/desc/bvdesc.cpp)
target_link_libraries(bvdesc PRIVATE bv_desctools bv_paktools)

if(TARGET test_engine_framework)
  target_link_libraries(test_engine_framework PRIVATE bv_desctools)
endif()
