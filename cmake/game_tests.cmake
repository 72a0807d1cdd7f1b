# Tests of the game program's own classes (tests/game -> test_game).
if(BV_BUILD_TESTS AND TARGET bv_game)
  bv_add_test_suite(test_game game bv_app bv_script)
  # Property-mesh tests write their models with the model writer.
  target_link_libraries(test_game PRIVATE bv_modeltools)
endif()
