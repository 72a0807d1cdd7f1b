# Demo data: the sources under data/ are compiled and packed into
# ${CMAKE_BINARY_DIR}/data/<package>.pak with the tools, as part of the
# default build (target bv_data).
#
# Other fragments may register more source compilers and packages:
#   bv_data_compiler(<source suffix> <packed suffix> <tool target>)
#       data/**/X<source suffix> is packed as X<packed suffix>, made by
#       "<tool> <source> <output>".
#   bv_data_package(<name> [MOUNT <prefix>...])
#       data/<name>/ -> data/<name>.pak, plus the assets of each
#       data/<prefix>/ folder under "<prefix>:".
#   bv_data_package_add(<name> <dir> <file>...)
#       data/<name>.pak also carries the folder <dir> under "<name>:",
#       whose files (the outputs of other rules) are listed.
# The build rules are made once every fragment has been read.
set(BV_DATA_SRC ${CMAKE_SOURCE_DIR}/data)
set(BV_DATA_OUT ${CMAKE_BINARY_DIR}/data)
set(BV_DATA_STAGE ${CMAKE_BINARY_DIR}/data-stage)

function(bv_data_compiler in out tool)
  set_property(GLOBAL APPEND PROPERTY BV_DATA_COMPILERS "${in}|${out}|${tool}")
endfunction()

function(bv_data_package name)
  cmake_parse_arguments(P "" "" "MOUNT" ${ARGN})
  string(REPLACE ";" "," mounts "${P_MOUNT}")
  set_property(GLOBAL APPEND PROPERTY BV_DATA_PACKAGE_SPECS "${name}|${mounts}")
endfunction()

function(bv_data_package_add name dir)
  set_property(GLOBAL APPEND PROPERTY BV_DATA_PACKAGE_DIRS_${name} ${dir})
  set_property(GLOBAL APPEND PROPERTY BV_DATA_PACKAGE_DEPS_${name} ${ARGN})
endfunction()

# Stages data/<folder> into data-stage/<folder>; sets <outvar> to the staged files.
function(bv_data_stage folder outvar)
  get_property(done GLOBAL PROPERTY BV_DATA_STAGED_${folder} SET)
  if(done)
    get_property(staged GLOBAL PROPERTY BV_DATA_STAGED_${folder})
    set(${outvar} ${staged} PARENT_SCOPE)
    return()
  endif()
  get_property(compilers GLOBAL PROPERTY BV_DATA_COMPILERS)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false
       RELATIVE ${BV_DATA_SRC}/${folder} ${BV_DATA_SRC}/${folder}/*)
  set(staged)
  foreach(rel IN LISTS sources)
    set(src ${BV_DATA_SRC}/${folder}/${rel})
    set(out ${BV_DATA_STAGE}/${folder}/${rel})
    set(tool)
    foreach(c IN LISTS compilers)
      string(REPLACE "|" ";" c "${c}")
      list(GET c 0 in)
      list(GET c 1 outSuffix)
      list(GET c 2 candidate)
      string(LENGTH "${rel}" relLength)
      string(LENGTH "${in}" inLength)
      if(relLength GREATER inLength)
        math(EXPR start "${relLength} - ${inLength}")
        string(SUBSTRING "${rel}" ${start} -1 tail)
        if(tail STREQUAL in)
          string(SUBSTRING "${rel}" 0 ${start} stem)
          set(out ${BV_DATA_STAGE}/${folder}/${stem}${outSuffix})
          set(tool ${candidate})
          break()
        endif()
      endif()
    endforeach()
    if(tool)
      if(NOT TARGET ${tool})
        message(FATAL_ERROR "data/${folder}/${rel} needs the tool ${tool}, which is not built")
      endif()
      add_custom_command(OUTPUT ${out}
        COMMAND ${tool} ${src} ${out}
        DEPENDS ${tool} ${src}
        COMMENT "Compiling data/${folder}/${rel}"
        VERBATIM)
    else()
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
        DEPENDS ${src}
        VERBATIM)
    endif()
    list(APPEND staged ${out})
  endforeach()
  file(MAKE_DIRECTORY ${BV_DATA_STAGE}/${folder})
  set_property(GLOBAL PROPERTY BV_DATA_STAGED_${folder} "${staged}")
  set(${outvar} ${staged} PARENT_SCOPE)
endfunction()

function(bv_data_finish)
  # Stage folders are rebuilt after every configure, so a removed source
  # never lingers in a package.
  file(REMOVE_RECURSE ${BV_DATA_STAGE})
  file(MAKE_DIRECTORY ${BV_DATA_OUT})
  get_property(specs GLOBAL PROPERTY BV_DATA_PACKAGE_SPECS)
  set(packages)
  foreach(spec IN LISTS specs)
    string(REPLACE "|" ";" spec "${spec}")
    list(GET spec 0 name)
    list(LENGTH spec n)
    set(prefixes)
    if(n GREATER 1)
      list(GET spec 1 prefixes)
      string(REPLACE "," ";" prefixes "${prefixes}")
    endif()
    bv_data_stage(${name} deps)
    set(mounts)
    foreach(prefix IN LISTS prefixes)
      bv_data_stage(${prefix} more)
      list(APPEND deps ${more})
      list(APPEND mounts ${prefix}=${BV_DATA_STAGE}/${prefix})
    endforeach()
    get_property(dirs GLOBAL PROPERTY BV_DATA_PACKAGE_DIRS_${name})
    get_property(made GLOBAL PROPERTY BV_DATA_PACKAGE_DEPS_${name})
    foreach(dir IN LISTS dirs)
      list(APPEND mounts ${name}=${dir})
    endforeach()
    list(APPEND deps ${made})
    set(pak ${BV_DATA_OUT}/${name}.pak)
    add_custom_command(OUTPUT ${pak}
      COMMAND bvpak ${pak} ${BV_DATA_STAGE}/${name} ${mounts}
      DEPENDS bvpak ${deps}
      COMMENT "Packing data/${name}.pak"
      VERBATIM)
    list(APPEND packages ${pak})
  endforeach()
  add_custom_target(bv_data ALL DEPENDS ${packages})
  # The engine text test reads the built packages.
  if(TARGET test_engine_text)
    add_dependencies(test_engine_text bv_data)
    target_compile_definitions(test_engine_text PRIVATE BV_BUILT_DATA_DIR="${BV_DATA_OUT}")
  endif()
  # The font tests read the installed font file.
  if(TARGET test_engine_render)
    target_compile_definitions(test_engine_render PRIVATE BV_FONT_FILE="${BV_FONT_SOURCE}")
  endif()
endfunction()

bv_data_compiler(.ltb.txt .ltb bvltb)
bv_data_compiler(.acts.txt .acts bvacts)
# The demo level's static collision (cmake/clb.cmake).
bv_data_compiler(.clb.txt .clb bvclb)
# Spline records (bvspline): the demo level's moving platform.
bv_data_compiler(.spl.txt .spl bvspline)

# Start-up loads autoload.pak (with the engine's own "_engine:" assets) and global.pak.
bv_data_package(autoload MOUNT _engine)
bv_data_package(global)
# The groove demo level: its layout and level script here, its grooves
# (cmake/groove.cmake) and models (cmake/model.cmake) added by their rules.
bv_data_package(groovedemo)
# Its navigation mesh, named after the environment package: bvnav builds
# "groovedemo:groovedemo.nav" from the level's collision source (cmake/nav.cmake).
set(BV_NAV_STAGE ${CMAKE_BINARY_DIR}/data-nav/groovedemo)
file(MAKE_DIRECTORY ${BV_NAV_STAGE})
add_custom_command(OUTPUT ${BV_NAV_STAGE}/groovedemo.nav
  COMMAND bvnav ${BV_DATA_SRC}/groovedemo/groovedemo.clb.txt ${BV_NAV_STAGE}/groovedemo.nav
  DEPENDS bvnav ${BV_DATA_SRC}/groovedemo/groovedemo.clb.txt
  COMMENT "Building the groove demo level's navigation mesh"
  VERBATIM)
bv_data_package_add(groovedemo ${BV_NAV_STAGE} ${BV_NAV_STAGE}/groovedemo.nav)
# The intro cinematic's movie (a movie script, intro:intro.gfx).
bv_data_package(intro)
# The engine's font: the monospaced face of Debian's fonts-dejavu-core, packed
# from the installed file as "_fonts:inconsolata.otf".
set(BV_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
set(BV_FONT_DIR ${CMAKE_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${BV_FONT_DIR})
add_custom_command(OUTPUT ${BV_FONT_DIR}/inconsolata.otf
  COMMAND ${CMAKE_COMMAND} -E copy ${BV_FONT_SOURCE} ${BV_FONT_DIR}/inconsolata.otf
  DEPENDS ${BV_FONT_SOURCE}
  COMMENT "Copying the engine font"
  VERBATIM)
bv_data_package(_fonts)
bv_data_package_add(_fonts ${BV_FONT_DIR} ${BV_FONT_DIR}/inconsolata.otf)

# The collectibles' models, which the game preloads at start-up:
# data/collectible_models/<name>/<name>.gltf -> "collectible:<name>.gr2"
# (bvmodel, cmake/model.cmake).
set(BV_COLLECTIBLE_SRC ${BV_DATA_SRC}/collectible_models)
set(BV_COLLECTIBLE_STAGE ${CMAKE_BINARY_DIR}/data-models/collectible)
file(GLOB BV_COLLECTIBLE_SOURCES CONFIGURE_DEPENDS ${BV_COLLECTIBLE_SRC}/*/*.gltf)
set(BV_COLLECTIBLE_MODELS)
foreach(src IN LISTS BV_COLLECTIBLE_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  get_filename_component(dir ${src} DIRECTORY)
  add_custom_command(OUTPUT ${BV_COLLECTIBLE_STAGE}/${name}.gr2
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BV_COLLECTIBLE_STAGE}
    COMMAND bvmodel ${src} ${BV_COLLECTIBLE_STAGE}/${name}.gr2
    DEPENDS bvmodel ${src} ${dir}/${name}.bin
    COMMENT "Writing the collectible model ${name}"
    VERBATIM)
  list(APPEND BV_COLLECTIBLE_MODELS ${BV_COLLECTIBLE_STAGE}/${name}.gr2)
endforeach()
file(MAKE_DIRECTORY ${BV_COLLECTIBLE_STAGE})
bv_data_package(collectible)
bv_data_package_add(collectible ${BV_COLLECTIBLE_STAGE} ${BV_COLLECTIBLE_MODELS})

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_data_finish)
