# The game tests load the demo groove level from the built data folder.
if(TARGET test_game)
  add_dependencies(test_game bv_data bv_groove_data)
  target_compile_definitions(test_game PRIVATE BV_BUILT_DATA_DIR="${CMAKE_BINARY_DIR}/data")
  # The file-system fixture writes its files with the package tools.
  target_link_libraries(test_game PRIVATE bv_paktools)
endif()

# The game starts in the groove demo level and loads it.
if(BV_BUILD_TESTS AND TARGET Brassvale)
  add_test(NAME integration.GameStartsInTheGrooveDemoLevel
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/run_brassvale.sh $<TARGET_FILE:Brassvale>
                   ${CMAKE_BINARY_DIR}/data groovedemo)
  set_tests_properties(integration.GameStartsInTheGrooveDemoLevel PROPERTIES TIMEOUT 180)
endif()
