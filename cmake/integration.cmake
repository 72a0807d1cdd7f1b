# End-to-end runs of the built game, headless, in a temporary copy of the
# data directory the build produces (build/data).
if(BV_BUILD_TESTS)
  set(BV_INTEGRATION_SCRIPT ${CMAKE_SOURCE_DIR}/tests/integration/run_brassvale.sh)
  set(BV_INTEGRATION_DATA ${CMAKE_BINARY_DIR}/data)

  add_test(NAME integration.SigtermEndsTheGameCleanly
           COMMAND bash ${BV_INTEGRATION_SCRIPT} $<TARGET_FILE:Brassvale> ${BV_INTEGRATION_DATA} sigterm)
  set_tests_properties(integration.SigtermEndsTheGameCleanly PROPERTIES TIMEOUT 180)

  add_test(NAME integration.MissingAutoloadPackageEndsStartUpWithFailure
           COMMAND bash ${BV_INTEGRATION_SCRIPT} $<TARGET_FILE:Brassvale> ${BV_INTEGRATION_DATA} missing-autoload)
  set_tests_properties(integration.MissingAutoloadPackageEndsStartUpWithFailure PROPERTIES TIMEOUT 60)
endif()
