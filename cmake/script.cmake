# The game's script bindings (src/script/) belong to the game library.
file(GLOB BV_SCRIPT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/script/*.cpp)
if(BV_SCRIPT_SOURCES AND TARGET bv_game)
  target_sources(bv_game PRIVATE ${BV_SCRIPT_SOURCES})
endif()
