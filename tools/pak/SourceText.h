// Small helpers shared by the tools' source readers and file listers.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace bvtools {

// A little-endian 32-bit value.
inline uint32_t GetU32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The text without leading and trailing white space.
inline std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

}  // namespace bvtools
