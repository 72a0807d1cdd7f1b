// Name hash. Every lookup of a resource, package, console command or game
// state by name goes through qmHash with QM_NAME_HASH_SEED; tables store only
// the 32-bit value, so the function's results are part of the stored data and
// must never change.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

// The seed of every name hash in the program.
inline constexpr u32 QM_NAME_HASH_SEED = 123456789u;

// The lookup3 "little" hash of length bytes. Names are hashed over their
// characters without the terminating zero. The key is read byte by byte, so
// any alignment is fine and nothing past data + length is touched.
u32 qmHash(const void* data, size_t length, u32 seed);

// qmHash of the bytes with A..Z taken as a..z (other bytes unchanged).
u32 qmHashNoCase(const void* data, size_t length, u32 seed);
