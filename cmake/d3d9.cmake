# The Direct3D 9 shaped device over OpenGL 3.3 core (SDL2 window, libepoxy).
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)

bv_glob(BV_D3D9_SOURCES platform/d3d9/src)
add_library(bv_d3d9 STATIC ${BV_D3D9_SOURCES})
target_include_directories(bv_d3d9 PUBLIC platform/d3d9/include)
target_link_libraries(bv_d3d9 PUBLIC bv_win32 PkgConfig::SDL2 PkgConfig::EPOXY Threads::Threads)

target_link_libraries(qmcore PUBLIC bv_d3d9)
if(TARGET test_platform_win32)
  target_link_libraries(test_platform_win32 PRIVATE bv_d3d9)
endif()
