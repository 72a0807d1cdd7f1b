# The layers of Brassvale, lowest first. Code may include the headers of its
# own layer and of the layers before it, never of a layer after it; the
# private/ part of a folder is for that folder alone.
#
# Each entry: "<layer> <folder>...". A folder is found under
# engine/runtime/qmengine/src/, engine/runtime/<folder>/src/, src/ or
# platform/, and its headers are included as "<folder>/...". Read by the top
# CMakeLists.txt (which refuses a library link that runs upward) and by
# CheckLayers.cmake (the include check that CI runs).
set(BV_LAYER_TABLE
  "platform win32 d3d9 xinput steam fmod granny gfx raknet"
  "base base"
  "lz qmJobs"
  "memory memory"
  "containers containers"
  "signals signals"
  "tweak tweak"
  "math math"
  "jobs jobs"
  "files files"
  "component component"
  "text text"
  "input input"
  "menu menu"
  "render render"
  "sound sound"
  "physics physics"
  "network network"
  "flash flash"
  "profile profile"
  "particles particles"
  "framework framework"
  "shell shell"
  "gamebase core"
  "game app game script entities player objects effects enemies bosses frontend")

# Sets <out> to the rank (0 = lowest) of the layer that holds <folder>, or -1.
function(bv_layer_rank folder out)
  set(rank 0)
  foreach(entry IN LISTS BV_LAYER_TABLE)
    string(REPLACE " " ";" words "${entry}")
    list(POP_FRONT words)
    if(folder IN_LIST words)
      set(${out} ${rank} PARENT_SCOPE)
      return()
    endif()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()
