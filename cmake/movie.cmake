# Movies: the movie writer (library bv_movietools: VP8 frames in IVF files
# through libvpx, MP3 soundtracks through libsndfile) and its command bvmovie,
# which writes the demo clip packed as "movies:demo.ivf" and "movies:demo.mp3"
# in movies.pak; the sound system's tests.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_library(bv_movietools STATIC ${CMAKE_SOURCE_DIR}/tools/movie/MovieWriter.cpp)
target_include_directories(bv_movietools PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(bv_movietools PUBLIC PkgConfig::VPX PRIVATE PkgConfig::SNDFILE)

add_executable(bvmovie ${CMAKE_SOURCE_DIR}/tools/movie/bvmovie.cpp)
target_link_libraries(bvmovie PRIVATE bv_movietools)

set(BV_MOVIE_DIR ${CMAKE_BINARY_DIR}/movies)
file(MAKE_DIRECTORY ${BV_MOVIE_DIR})
add_custom_command(OUTPUT ${BV_MOVIE_DIR}/demo.ivf ${BV_MOVIE_DIR}/demo.mp3
  COMMAND bvmovie demo ${BV_MOVIE_DIR}/demo
  DEPENDS bvmovie
  COMMENT "Writing the demo clip"
  VERBATIM)
bv_data_package(movies)
bv_data_package_add(movies ${BV_MOVIE_DIR} ${BV_MOVIE_DIR}/demo.ivf ${BV_MOVIE_DIR}/demo.mp3)

if(BV_BUILD_TESTS)
  bv_add_test_suite(test_platform_fmod platform/fmod bv_fmod bv_movietools)
  # The movie player's tests decode clips the movie writer makes.
  if(TARGET test_engine_framework)
    target_link_libraries(test_engine_framework PRIVATE bv_movietools bv_fmod)
  endif()
  if(TARGET test_game)
    target_link_libraries(test_game PRIVATE bv_movietools bv_fmod)
  endif()
endif()
