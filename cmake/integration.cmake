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

  # Started on the quit screen, the game ends by itself with status 0.
  add_test(NAME integration.QuitScreenEndsTheGameWithStatusZero
           COMMAND bash ${BV_INTEGRATION_SCRIPT} $<TARGET_FILE:Brassvale> ${BV_INTEGRATION_DATA} quit)
  set_tests_properties(integration.QuitScreenEndsTheGameWithStatusZero PROPERTIES TIMEOUT 180)

  # Start-up through "Dev Init" into its target; SIGTERM or SIGINT there is a
  # quit request that fades to "Quit" and ends the game with status 0.
  set(BV_BOOT_QUIT_SCRIPT ${CMAKE_SOURCE_DIR}/tests/integration/boot_quit.sh)
  add_test(NAME integration.BootThroughDevInitAndQuitOnSigterm
           COMMAND bash ${BV_BOOT_QUIT_SCRIPT} $<TARGET_FILE:Brassvale> ${BV_INTEGRATION_DATA} TERM)
  add_test(NAME integration.BootToGameStateOptionAndQuitOnSigint
           COMMAND bash ${BV_BOOT_QUIT_SCRIPT} $<TARGET_FILE:Brassvale> ${BV_INTEGRATION_DATA} INT GrooveDemo)
  set_tests_properties(integration.BootThroughDevInitAndQuitOnSigterm integration.BootToGameStateOptionAndQuitOnSigint
                       PROPERTIES TIMEOUT 180 PROCESSORS 2)

  # "-network host" and "-network client" on the demo level, on a free
  # loopback port: the client builds, follows and loses the host's walker.
  add_test(NAME integration.NetworkGameReplicatesTheHostsWalker
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/network_game.sh $<TARGET_FILE:Brassvale>
                   ${BV_INTEGRATION_DATA})
  set_tests_properties(integration.NetworkGameReplicatesTheHostsWalker PROPERTIES TIMEOUT 480 PROCESSORS 4)
endif()

# The damaged-data start-up table: one test a row of damaged_data.rows, each
# in its own copy of the data folder (tests/integration/README.md). The
# script's own limits (20 s a start-up, 5 s a quit) fail a hung row first;
# the ctest time-outs are the backstop. A running game keeps up to two cores
# busy (its render thread draws with the software rasteriser), hence
# PROCESSORS 2: "ctest -j8" runs four rows at a time.
if(BV_BUILD_TESTS)
  set(BV_DAMAGED_ROWS ${CMAKE_SOURCE_DIR}/tests/integration/damaged_data.rows)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BV_DAMAGED_ROWS})
  file(STRINGS ${BV_DAMAGED_ROWS} BV_DAMAGED_LINES REGEX "^[A-Za-z0-9]")
  foreach(line IN LISTS BV_DAMAGED_LINES)
    string(REGEX MATCH "^([^ \t]+)[ \t]+([0-9]+)" match "${line}")
    if(NOT match)
      message(FATAL_ERROR "damaged_data.rows: cannot read the row \"${line}\"")
    endif()
    set(name ${CMAKE_MATCH_1})
    math(EXPR timeout "${CMAKE_MATCH_2} * 45 + 60")
    add_test(NAME integration.damaged.${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/integration/damaged_data.sh $<TARGET_FILE:Brassvale>
                     $<TARGET_FILE:bvdamage> $<TARGET_FILE:bvpak> ${CMAKE_BINARY_DIR} ${name})
    set_tests_properties(integration.damaged.${name} PROPERTIES TIMEOUT ${timeout} PROCESSORS 2 LABELS damaged_data)
  endforeach()
endif()
