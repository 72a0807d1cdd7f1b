# Game pads: state and vibration of four pads over SDL game controllers, with
# state injection for tests.
bv_glob(BV_XINPUT_SOURCES ${CMAKE_SOURCE_DIR}/platform/xinput/src)
add_library(bv_xinput STATIC ${BV_XINPUT_SOURCES})
target_include_directories(bv_xinput PUBLIC ${CMAKE_SOURCE_DIR}/platform/xinput/include)
target_link_libraries(bv_xinput PUBLIC bv_win32 PkgConfig::SDL2)

target_link_libraries(qmcore PUBLIC bv_xinput)
