# Sound projects ("sound.fev") and their source text (the same target reads
# both). Seeds: the demo project and its source.
bv_add_fuzzer(sound_fuzz sound_fuzz.cpp LIBS bv_soundtools qm_memory)
bv_fuzz_seed(sound_fuzz demo COMMAND bvsound ${BV_FUZZ_DATA}/sound/sound.fev.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/sound/sound.fev.txt)
bv_fuzz_seed(sound_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_DATA}/sound/sound.fev.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/sound/sound.fev.txt)
