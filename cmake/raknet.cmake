# Tests of the replication stand-in (the library is defined with the other
# platform layers in the top CMakeLists.txt).
if(BV_BUILD_TESTS)
  bv_add_test_suite(test_platform_raknet platform/raknet bv_raknet)
endif()
