# Platform service stand-in: init, callbacks and call results over a local
# store in the profile folder.
bv_glob(BV_STEAM_SOURCES ${CMAKE_SOURCE_DIR}/platform/steam/src)
add_library(bv_steam STATIC ${BV_STEAM_SOURCES})
target_include_directories(bv_steam PUBLIC ${CMAKE_SOURCE_DIR}/platform/steam/include)
target_link_libraries(bv_steam PUBLIC Threads::Threads)
target_link_libraries(qmcore PUBLIC bv_steam)

if(BV_BUILD_TESTS)
  bv_add_test_suite(test_platform_steam platform/steam bv_steam)
endif()
