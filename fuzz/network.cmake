# Replication messages: the replica manager's receive path, the allocation-id
# check and the net objects' deserialization, as two connected peers send
# them. Seed: a short conversation written by net_seed.cpp.
bv_add_fuzzer(net_fuzz net_fuzz.cpp LIBS qm_network)
add_executable(bv_fuzz_net_seed EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/fuzz/net_seed.cpp)
target_link_libraries(bv_fuzz_net_seed PRIVATE bv_raknet)
bv_fuzz_seed(net_fuzz conversation COMMAND bv_fuzz_net_seed @SEED@)
