# Sound projects: the writer (library bv_soundtools: source text, "sound.fev"
# bytes, listing and the game's sound-name table; it reads back through the
# event system's own reader in bv_fmod) and its command bvsound. The demo
# project data/sound/sound.fev.txt is packed as "sound:sound.fev" in
# sound.pak, and its name table is written to generated/soundnames.inc.
add_library(bv_soundtools STATIC ${CMAKE_SOURCE_DIR}/tools/bvsound/SoundProjectWriter.cpp)
target_include_directories(bv_soundtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_soundtools PUBLIC bv_fmod)

add_executable(bvsound ${CMAKE_SOURCE_DIR}/tools/bvsound/bvsound.cpp)
target_link_libraries(bvsound PRIVATE bv_soundtools bv_paktools)

bv_data_compiler(.fev.txt .fev bvsound)
bv_data_package(sound)

set(BV_SOUND_NAMES ${CMAKE_BINARY_DIR}/generated/soundnames.inc)
add_custom_command(OUTPUT ${BV_SOUND_NAMES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND bvsound --names ${CMAKE_SOURCE_DIR}/data/sound/sound.fev.txt ${BV_SOUND_NAMES}
  DEPENDS bvsound ${CMAKE_SOURCE_DIR}/data/sound/sound.fev.txt
  COMMENT "Writing the sound-name table"
  VERBATIM)
add_custom_target(bv_sound_names ALL DEPENDS ${BV_SOUND_NAMES})

if(BV_BUILD_TESTS)
  file(GLOB BV_SOUND_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/tools/sound/*.cpp)
  if(BV_SOUND_TEST_SOURCES)
    add_executable(test_tools_sound ${BV_SOUND_TEST_SOURCES})
    target_link_libraries(test_tools_sound PRIVATE bv_test_support bv_soundtools)
    add_dependencies(test_tools_sound bvsound)
    target_compile_definitions(test_tools_sound PRIVATE BVSOUND_PATH="$<TARGET_FILE:bvsound>"
                               BV_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
    gtest_discover_tests(test_tools_sound DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endif()
