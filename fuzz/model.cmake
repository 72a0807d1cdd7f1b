# Model files: the model runtime's reader; accepted files are used through
# every call the mesh manager and the animated mesh component make. Seeds:
# the demo models, written by bvmodel.
bv_add_fuzzer(model_fuzz model_fuzz.cpp LIBS bv_granny qm_memory)
foreach(model prop character)
  file(GLOB BV_FUZZ_MODEL_SOURCES CONFIGURE_DEPENDS ${BV_FUZZ_DATA}/models/${model}/*)
  bv_fuzz_seed(model_fuzz ${model} COMMAND bvmodel ${BV_FUZZ_DATA}/models/${model}/${model}.gltf @SEED@
               DEPENDS ${BV_FUZZ_MODEL_SOURCES})
endforeach()
