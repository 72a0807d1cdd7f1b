// The name hash shared by the package and string-table formats: Bob Jenkins'
// lookup3 (little-endian variant), read byte by byte. Names are hashed over
// their characters without the terminator, with the seed kNameHashSeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bvtools {

constexpr uint32_t kNameHashSeed = 123456789u;

uint32_t Lookup3(const void* data, size_t length, uint32_t seed);

inline uint32_t NameHash(std::string_view name) { return Lookup3(name.data(), name.size(), kNameHashSeed); }

}  // namespace bvtools
