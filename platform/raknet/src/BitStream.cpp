/*
 * Builds the multi-byte integer reads and writes, the copying constructor and the in-place
 * overwrite on the byte-level Write and Read, most significant byte first.
 */
#include "raknet/BitStream.h"

#include <cstring>

namespace RakNet {

BitStream::BitStream(const uint8_t* bytes, uint32_t count)
{
    Write(bytes, count);
}

void BitStream::Write(uint32_t value)
{
    // Most significant byte first: 0x01020304 is stored as 01 02 03 04.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    Write(bytes, 4);
}

void BitStream::Write(uint64_t value)
{
    // High half first, so the value becomes eight big-endian bytes.
    Write(static_cast<uint32_t>(value >> 32));
    Write(static_cast<uint32_t>(value));
}

bool BitStream::WriteAt(uint32_t offset, const void* bytes, uint32_t count)
{
    // Checking offset first and then comparing count with size minus offset avoids the overflow
    // that offset + count could hit.
    if (!bytes || offset > m_data.size() || count > m_data.size() - offset)
        return false;
    if (count)
        memcpy(m_data.data() + offset, bytes, count);
    return true;
}

bool BitStream::Read(uint32_t& value)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    value = (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
            (static_cast<uint32_t>(b[2]) << 8) | b[3];
    return true;
}

bool BitStream::Read(uint64_t& value)
{
    // Checking all eight bytes up front keeps a short stream from consuming the high half and then
    // failing, so a failed read leaves the read position unchanged.
    if (GetNumberOfUnreadBytes() < 8)
        return false;
    uint32_t high = 0, low = 0;
    Read(high);
    Read(low);
    value = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

}  // namespace RakNet
