# Static collision record sets (.clb), and their source text (the same target
# reads both): the demo level's ground and a tiny two-record set.
bv_add_fuzzer(clb_fuzz clb_fuzz.cpp LIBS qm_files bv_clbtools)
bv_fuzz_seed(clb_fuzz demo COMMAND bvclb ${BV_FUZZ_DATA}/groovedemo/groovedemo.clb.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/groovedemo/groovedemo.clb.txt)
bv_fuzz_seed(clb_fuzz tiny COMMAND bvclb ${BV_FUZZ_SEEDS}/tiny.clb.txt @SEED@ DEPENDS ${BV_FUZZ_SEEDS}/tiny.clb.txt)
bv_fuzz_seed(clb_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_SEEDS}/tiny.clb.txt @SEED@
             DEPENDS ${BV_FUZZ_SEEDS}/tiny.clb.txt)
