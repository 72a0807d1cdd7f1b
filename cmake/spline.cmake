# Spline records: the writer (library bv_splinetools, used by the tests and
# the level tools) and its command bvspline.
add_library(bv_splinetools STATIC ${CMAKE_SOURCE_DIR}/tools/spline/SplineWriter.cpp)
target_include_directories(bv_splinetools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
# The reader keeps to the engine's own rules (qmSpline).
target_link_libraries(bv_splinetools PUBLIC qm_framework)

add_executable(bvspline ${CMAKE_SOURCE_DIR}/tools/spline/bvspline.cpp)
target_link_libraries(bvspline PRIVATE bv_splinetools bv_paktools bv_enginecheck qm_framework)

if(TARGET test_engine_framework)
  target_link_libraries(test_engine_framework PRIVATE bv_splinetools)
endif()

# The environment tests build their level packages with the package writer.
if(TARGET test_engine_framework)
  target_link_libraries(test_engine_framework PRIVATE bv_paktools)
endif()
