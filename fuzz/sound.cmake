# Sound projects ("sound.fev") and their source text (the same target reads
# both). Seeds: the demo project and its source.
bv_add_fuzzer(sound_fuzz sound_fuzz.cpp LIBS bv_soundtools qm_memory)
bv_fuzz_seed(sound_fuzz demo COMMAND bvsound ${BV_FUZZ_DATA}/sound/sound.fev.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/sound/sound.fev.txt)
bv_fuzz_seed(sound_fuzz text COMMAND ${CMAKE_COMMAND} -E copy ${BV_FUZZ_DATA}/sound/sound.fev.txt @SEED@
             DEPENDS ${BV_FUZZ_DATA}/sound/sound.fev.txt)

# Sample files (WAV, Ogg Vorbis, FLAC, MP3) as the event system loads and
# mixes them. Seeds: the demo's synthesised samples.
bv_add_fuzzer(sample_fuzz sample_fuzz.cpp LIBS bv_soundtools qm_memory)
foreach(sample blip.wav chime.wav demoloop.ogg)
  if(sample STREQUAL "demoloop.ogg")
    set(name music/${sample})
  else()
    set(name sfx/${sample})
  endif()
  bv_fuzz_seed(sample_fuzz ${sample} COMMAND bvsynth --sample ${name} @SEED@)
endforeach()
