// BitStream: a growable byte stream with one write position (its end) and one
// read position. Integers are written and read in network byte order. Reads
// that would pass the written bytes fail, read nothing and leave the
// destination unchanged.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace RakNet {

class BitStream {
public:
    BitStream() = default;
    // A stream holding a copy of the bytes, read position at the start.
    BitStream(const uint8_t* bytes, uint32_t count);

    void Write(const void* bytes, uint32_t count)
    {
        if (!bytes || !count)
            return;
        const uint8_t* in = static_cast<const uint8_t*>(bytes);
        m_data.insert(m_data.end(), in, in + count);
    }
    void Write(uint8_t value) { Write(&value, 1); }
    void Write(uint32_t value);
    void Write(uint64_t value);
    // Appends the unread bytes of another stream.
    void Write(const BitStream& other) { Write(other.m_data.data() + other.m_readOffset, other.GetNumberOfUnreadBytes()); }
    // Overwrites count bytes at offset when they have been written; the write
    // position stays. False (nothing changed) when the stream is too short.
    bool WriteAt(uint32_t offset, const void* bytes, uint32_t count);

    bool Read(void* out, uint32_t count)
    {
        if (count > GetNumberOfUnreadBytes() || (!out && count))
            return false;
        if (count)
            memcpy(out, m_data.data() + m_readOffset, count);
        m_readOffset += count;
        return true;
    }
    bool Read(uint8_t& value) { return Read(&value, 1); }
    bool Read(uint32_t& value);
    bool Read(uint64_t& value);

    uint32_t GetNumberOfBytesUsed() const { return static_cast<uint32_t>(m_data.size()); }
    uint32_t GetNumberOfUnreadBytes() const { return static_cast<uint32_t>(m_data.size()) - m_readOffset; }
    uint32_t GetReadOffset() const { return m_readOffset; }
    const uint8_t* GetData() const { return m_data.data(); }

    void ResetReadPointer() { m_readOffset = 0; }
    // Empties the stream (both positions at the start).
    void Reset()
    {
        m_data.clear();
        m_readOffset = 0;
    }

private:
    std::vector<uint8_t> m_data;
    uint32_t m_readOffset = 0;
};

}  // namespace RakNet
