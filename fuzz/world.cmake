# Fuzz targets of the world's data: game-state tables, groove sets and tile
# trees, entity templates and spline records. Seeds come from the demo data
# and the tiny sources in fuzz/seeds/, compiled by the tools.

# Game-state tables (.gsb).
bv_add_fuzzer(gsb_fuzz gsb_fuzz.cpp LIBS qm_framework bv_gsbtools)
bv_fuzz_seed(gsb_fuzz demo COMMAND bvgsb ${BV_FUZZ_DATA}/autoload/gamestates.gsb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/autoload/gamestates.gsb.txt)
bv_fuzz_seed(gsb_fuzz tiny COMMAND bvgsb ${BV_FUZZ_SEEDS}/tiny.gsb.txt @SEED@ DEPENDS ${BV_FUZZ_SEEDS}/tiny.gsb.txt)

# Groove sets and tile trees (with a tile stream size): the demo level and a
# tiny pair of grooves, packed by a seed maker over the groove writer.
bv_add_fuzzer(groove_fuzz groove_fuzz.cpp LIBS qm_render)
add_executable(bv_fuzz_groove_seed EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/groove_seed.cpp)
target_link_libraries(bv_fuzz_groove_seed PRIVATE bv_groovetools bv_paktools)
file(GLOB BV_FUZZ_GROOVE_SOURCES CONFIGURE_DEPENDS ${BV_FUZZ_DATA}/grooves/*)
bv_fuzz_seed(groove_fuzz demo COMMAND bv_fuzz_groove_seed ${BV_FUZZ_DATA}/grooves/groovedemo.groove.txt @SEED@
             DEPENDS ${BV_FUZZ_GROOVE_SOURCES})
bv_fuzz_seed(groove_fuzz tiny COMMAND bv_fuzz_groove_seed tiny @SEED@)

# Entity templates (.edb), and their text form (the same target reads both).
bv_add_fuzzer(desc_fuzz desc_fuzz.cpp LIBS qm_framework bv_desctools)
bv_fuzz_seed(desc_fuzz templates COMMAND bvdesc --templates ${BV_FUZZ_SEEDS}/tiny.desc.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.desc.txt)
bv_fuzz_seed(desc_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_SEEDS}/tiny.desc.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.desc.txt)

# Spline records, and spline sources.
bv_add_fuzzer(spline_fuzz spline_fuzz.cpp LIBS qm_framework bv_splinetools)
bv_fuzz_seed(spline_fuzz tiny COMMAND bvspline ${BV_FUZZ_SEEDS}/tiny.spline.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.spline.txt)
bv_fuzz_seed(spline_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_SEEDS}/tiny.spline.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.spline.txt)

# 2D animation sets (.anb): the engine logo (an image) and a small set of
# empty frames, subdivided quads, sequences and properties of every type.
bv_add_fuzzer(anb_fuzz anb_fuzz.cpp LIBS qm_render)
bv_fuzz_seed(anb_fuzz logo COMMAND bvanb ${BV_FUZZ_DATA}/_engine/qmlogo_dark.anb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/_engine/qmlogo_dark.anb.txt ${BV_FUZZ_DATA}/anim/qmlogo_dark.png)
bv_fuzz_seed(anb_fuzz tiny COMMAND bvanb ${CMAKE_SOURCE_DIR}/fuzz/anb_seed.anb.txt @SEED@
             DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/anb_seed.anb.txt)

# Level layouts (.lvb), and their text form: the demo level and a tiny
# layout with references.
bv_add_fuzzer(lvb_fuzz lvb_fuzz.cpp LIBS qm_framework bv_desctools)
bv_fuzz_seed(lvb_fuzz demo COMMAND bvlvb ${BV_FUZZ_DATA}/groovedemo/groovedemo.lvb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/groovedemo/groovedemo.lvb.txt)
bv_fuzz_seed(lvb_fuzz tiny COMMAND bvlvb ${BV_FUZZ_SEEDS}/tiny.lvb.txt @SEED@ DEPENDS ${BV_FUZZ_SEEDS}/tiny.lvb.txt)
bv_fuzz_seed(lvb_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_SEEDS}/tiny.lvb.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.lvb.txt)
