// The name hash shared by the package and string-table formats. The tools
// use the engine's own qmHash (lookup3, read byte by byte), so a writer and
// the loader can never disagree. Names are hashed over their characters
// without the terminator, with the seed kNameHashSeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/qmHash.h"

namespace bvtools {

constexpr uint32_t kNameHashSeed = QM_NAME_HASH_SEED;

inline uint32_t Lookup3(const void* data, size_t length, uint32_t seed) { return qmHash(data, length, seed); }

inline uint32_t NameHash(std::string_view name) { return Lookup3(name.data(), name.size(), kNameHashSeed); }

}  // namespace bvtools
