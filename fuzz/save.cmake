# Save files as the game's load takes them: the file's length, then the
# block's check.
bv_add_fuzzer(save_fuzz save_fuzz.cpp LIBS bv_savecheck)
bv_fuzz_seed(save_fuzz form COMMAND bvsave --write @SEED@ ${BV_FUZZ_SEEDS}/save_form.txt
             DEPENDS ${BV_FUZZ_SEEDS}/save_form.txt bvsave)
