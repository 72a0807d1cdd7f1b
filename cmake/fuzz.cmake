# libFuzzer targets (fuzz/README.md), built with -DBV_BUILD_FUZZ=ON and clang.
#
# Every library and tool of a fuzz build is compiled with the fuzzer's
# coverage instrumentation and ASan/UBSan, so a target links the real engine
# libraries. bv_fuzz_all builds the fuzz programs, what they link and their
# seed corpora, and nothing else (not the game, the tests or the demo data).
#
#   bv_add_fuzzer(<name> <source> [LIBS <target>...])
#   bv_fuzz_seed(<fuzzer> <seed name> COMMAND <command> <args>... [DEPENDS <file or target>...])
#       writes ${BV_FUZZ_CORPUS}/<fuzzer>/seed-<seed name>; @SEED@ in the
#       command stands for that path.
#
# More targets come in fuzz/*.cmake fragments, included at the end.
if(NOT BV_BUILD_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "BV_BUILD_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++); the fuzz targets are skipped")
  return()
endif()

# The flags of a directory are those it holds when it is done, so these reach
# every target of the build, including those defined before this fragment
# (BV_SANITIZE: the heaps tell the sanitizer which of their bytes are free).
set(BV_FUZZ_FLAGS "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
string(APPEND BV_FUZZ_FLAGS " -DBV_SANITIZE=1")
string(APPEND CMAKE_C_FLAGS " ${BV_FUZZ_FLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${BV_FUZZ_FLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")

set(BV_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/corpus)
set(BV_FUZZ_BIN ${CMAKE_BINARY_DIR}/fuzz)
add_custom_target(bv_fuzz_all)

function(bv_add_fuzzer name source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(NOT IS_ABSOLUTE "${source}")
    set(source ${CMAKE_SOURCE_DIR}/fuzz/${source})
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/engine/runtime/qmengine/src
                                             ${CMAKE_SOURCE_DIR}/engine/runtime/qmJobs/src
                                             ${CMAKE_SOURCE_DIR}/tools)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BV_FUZZ_BIN})
  file(MAKE_DIRECTORY ${BV_FUZZ_CORPUS}/${name})
  add_custom_target(${name}_corpus)
  add_dependencies(bv_fuzz_all ${name} ${name}_corpus)
  set_property(GLOBAL APPEND PROPERTY BV_FUZZERS ${name})
endfunction()

function(bv_fuzz_seed fuzzer seed)
  cmake_parse_arguments(S "" "" "COMMAND;DEPENDS" ${ARGN})
  if(NOT TARGET ${fuzzer}_corpus)
    message(FATAL_ERROR "bv_fuzz_seed: ${fuzzer} is not a fuzz target (bv_add_fuzzer first)")
  endif()
  set(out ${BV_FUZZ_CORPUS}/${fuzzer}/seed-${seed})
  list(TRANSFORM S_COMMAND REPLACE "^@SEED@$" "${out}")
  # A tool named by its target is rebuilt, and the seed remade, before use.
  list(GET S_COMMAND 0 program)
  if(NOT program MATCHES "/")
    list(APPEND S_DEPENDS ${program})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${S_COMMAND}
    DEPENDS ${S_DEPENDS}
    COMMENT "Fuzz seed ${fuzzer}/seed-${seed}"
    VERBATIM)
  add_custom_target(${fuzzer}_seed_${seed} DEPENDS ${out})
  add_dependencies(${fuzzer}_corpus ${fuzzer}_seed_${seed})
endfunction()

# Once every fragment is read: reserved and padding members keep file and
# record layouts, which clang would call unused (the option must follow
# -Wall, so it goes on each target); scripts/fuzz.sh runs the targets listed
# in fuzz/targets.txt.
function(bv_fuzz_finish)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${t} PRIVATE -Wno-unused-private-field)
    endif()
  endforeach()
  get_property(fuzzers GLOBAL PROPERTY BV_FUZZERS)
  list(JOIN fuzzers "\n" lines)
  file(WRITE ${BV_FUZZ_BIN}/targets.txt "${lines}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL bv_fuzz_finish)

# ---------------------------------------------------------------- targets
set(BV_FUZZ_DATA ${CMAKE_SOURCE_DIR}/data)
set(BV_FUZZ_SEEDS ${CMAKE_SOURCE_DIR}/fuzz/seeds)

# The LZ codec: containers of a demo source in one and in several chunks.
bv_add_fuzzer(lz_fuzz lz_fuzz.cpp LIBS qmjobs bv_lztools)
bv_fuzz_seed(lz_fuzz one-chunk COMMAND bvlz c ${BV_FUZZ_DATA}/autoload/default_controls.acts.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/autoload/default_controls.acts.txt)
bv_fuzz_seed(lz_fuzz chunks COMMAND bvlz c ${BV_FUZZ_DATA}/_engine/enginetext.ltb.txt @SEED@ 1
             DEPENDS ${BV_FUZZ_DATA}/_engine/enginetext.ltb.txt)

# Package directories: the demo folders packed as they stand.
bv_add_fuzzer(pak_fuzz pak_fuzz.cpp LIBS qm_files bv_paktools)
file(GLOB BV_FUZZ_PAK_SOURCES CONFIGURE_DEPENDS ${BV_FUZZ_DATA}/autoload/* ${BV_FUZZ_DATA}/_engine/*
     ${BV_FUZZ_DATA}/global/*)
bv_fuzz_seed(pak_fuzz autoload COMMAND bvpak @SEED@ ${BV_FUZZ_DATA}/autoload _engine=${BV_FUZZ_DATA}/_engine
             DEPENDS ${BV_FUZZ_PAK_SOURCES})
bv_fuzz_seed(pak_fuzz global COMMAND bvpak @SEED@ ${BV_FUZZ_DATA}/global DEPENDS ${BV_FUZZ_PAK_SOURCES})

# Button configurations.
bv_add_fuzzer(acts_fuzz acts_fuzz.cpp LIBS qm_input bv_actstools)
bv_fuzz_seed(acts_fuzz default COMMAND bvacts ${BV_FUZZ_DATA}/autoload/default_controls.acts.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/autoload/default_controls.acts.txt)
bv_fuzz_seed(acts_fuzz tiny COMMAND bvacts ${BV_FUZZ_SEEDS}/tiny.acts.txt @SEED@ DEPENDS ${BV_FUZZ_SEEDS}/tiny.acts.txt)

# String tables.
bv_add_fuzzer(ltb_fuzz ltb_fuzz.cpp LIBS qm_text bv_paktools)
bv_fuzz_seed(ltb_fuzz enginetext COMMAND bvltb ${BV_FUZZ_DATA}/_engine/enginetext.ltb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/_engine/enginetext.ltb.txt)
bv_fuzz_seed(ltb_fuzz localization COMMAND bvltb ${BV_FUZZ_DATA}/global/localization.ltb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/global/localization.ltb.txt)
bv_fuzz_seed(ltb_fuzz tiny COMMAND bvltb ${BV_FUZZ_SEEDS}/tiny.ltb.txt @SEED@ DEPENDS ${BV_FUZZ_SEEDS}/tiny.ltb.txt)

# Textures: small gradients in each format the writer makes.
bv_add_fuzzer(tex_fuzz tex_fuzz.cpp LIBS qm_render qmjobs)
add_executable(bv_fuzz_tex_seed EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/tex_seed.cpp)
target_link_libraries(bv_fuzz_tex_seed PRIVATE bv_textools)
foreach(seed IN ITEMS "dxt1 8 8" "dxt5 8 4" "argb 4 2" "xrgb 2 2" "l8 8 1")
  string(REPLACE " " ";" args "${seed}")
  string(REPLACE " " "-" name "${seed}")
  bv_fuzz_seed(tex_fuzz ${name} COMMAND bv_fuzz_tex_seed ${args} @SEED@)
endforeach()

file(GLOB BV_FUZZ_CMAKE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cmake)
list(SORT BV_FUZZ_CMAKE)
foreach(f IN LISTS BV_FUZZ_CMAKE)
  include(${f})
endforeach()
