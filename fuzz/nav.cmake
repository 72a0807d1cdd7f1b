# Navigation files (.nav): the level's reader and the mesh built from what it
# accepts; seeded with the demo level's navigation file.
bv_add_fuzzer(nav_fuzz nav_fuzz.cpp LIBS bv_navtools)
bv_fuzz_seed(nav_fuzz demo COMMAND bvnav ${BV_FUZZ_DATA}/groovedemo/groovedemo.clb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/groovedemo/groovedemo.clb.txt)
