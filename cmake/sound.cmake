# Sound projects: the writer (library bv_soundtools: source text, "sound.fev"
# bytes, listing and the game's sound-name table; it reads back through the
# event system's own reader in bv_fmod) and its command bvsound. The demo
# project data/sound/sound.fev.txt is packed as "sound:sound.fev" in
# sound.pak, and its name table is written to generated/soundnames.inc.

# The event system decodes WAV and Ogg samples with libsndfile.
if(NOT TARGET PkgConfig::SNDFILE)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
endif()
target_link_libraries(bv_fmod PRIVATE PkgConfig::SNDFILE)

add_library(bv_soundtools STATIC ${CMAKE_SOURCE_DIR}/tools/bvsound/SoundProjectWriter.cpp)
target_include_directories(bv_soundtools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_soundtools PUBLIC bv_fmod)

add_executable(bvsound ${CMAKE_SOURCE_DIR}/tools/bvsound/bvsound.cpp)
target_link_libraries(bvsound PRIVATE bv_soundtools bv_paktools)

bv_data_compiler(.fev.txt .fev bvsound)
bv_data_package(sound)

# The demo's samples are synthesised at build time (bvsynth) and packed
# beside the project in sound.pak ("sound:sfx/blip.wav" ...). The same
# files and the project also sit loose in data/sound/, the media folder the
# event system reads by path (setMediaPath).
add_executable(bvsynth ${CMAKE_SOURCE_DIR}/tools/bvsound/bvsynth.cpp)
target_link_libraries(bvsynth PRIVATE PkgConfig::SNDFILE)
set(BV_SOUND_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sound-samples)
set(BV_SOUND_SAMPLES ${BV_SOUND_SAMPLE_DIR}/sfx/blip.wav ${BV_SOUND_SAMPLE_DIR}/sfx/chime.wav
    ${BV_SOUND_SAMPLE_DIR}/music/demoloop.ogg)
add_custom_command(OUTPUT ${BV_SOUND_SAMPLES}
  COMMAND bvsynth ${BV_SOUND_SAMPLE_DIR}
  DEPENDS bvsynth
  COMMENT "Synthesising the demo's sound samples"
  VERBATIM)
bv_data_package_add(sound ${BV_SOUND_SAMPLE_DIR} ${BV_SOUND_SAMPLES})
set(BV_SOUND_MEDIA_DIR ${CMAKE_BINARY_DIR}/data/sound)
add_custom_command(OUTPUT ${BV_SOUND_MEDIA_DIR}/sound.fev
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${BV_SOUND_SAMPLE_DIR} ${BV_SOUND_MEDIA_DIR}
  COMMAND bvsound ${CMAKE_SOURCE_DIR}/data/sound/sound.fev.txt ${BV_SOUND_MEDIA_DIR}/sound.fev
  DEPENDS bvsound ${BV_SOUND_SAMPLES} ${CMAKE_SOURCE_DIR}/data/sound/sound.fev.txt
  COMMENT "Writing the sound media folder"
  VERBATIM)
add_custom_target(bv_sound_media ALL DEPENDS ${BV_SOUND_MEDIA_DIR}/sound.fev)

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

# The event system's tests write their projects with the writer and play the
# synthesised samples.
if(TARGET test_platform_fmod)
  target_link_libraries(test_platform_fmod PRIVATE bv_soundtools)
  add_dependencies(test_platform_fmod bv_sound_media)
  target_compile_definitions(test_platform_fmod PRIVATE BV_SOUND_MEDIA_DIR="${BV_SOUND_MEDIA_DIR}")
endif()
