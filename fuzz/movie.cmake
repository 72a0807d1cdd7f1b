# IVF movies: the header check and the frame loop over the VP8 decoder; the
# seed is the demo clip from bvmovie.
bv_add_fuzzer(ivf_fuzz ivf_fuzz.cpp LIBS qm_framework)
bv_fuzz_seed(ivf_fuzz demo COMMAND bvmovie ivf @SEED@)
