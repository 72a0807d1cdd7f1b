# Tests of the platform-service stand-in (the library is defined with the
# other platform layers in the top CMakeLists.txt).
if(BV_BUILD_TESTS)
  bv_add_test_suite(test_platform_steam platform/steam bv_steam)
endif()
