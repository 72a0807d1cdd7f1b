#include "network/qmNetObject.h"

#include <cstring>

#include "base/qmAssert.h"

namespace {

const std::vector<u8> s_noBytes;

bool Take(const std::vector<u8>& stream, u32& position, void* out, u32 count)
{
    if (!out || count > stream.size() - position)
        return false;
    if (count)
        memcpy(out, stream.data() + position, count);
    position += count;
    return true;
}

u32 Append(std::vector<u8>& stream, const void* bytes, u32 count)
{
    if (bytes && count && count <= qmNetObject::kMaxStreamBytes - stream.size()) {
        const u8* in = static_cast<const u8*>(bytes);
        stream.insert(stream.end(), in, in + count);
    }
    return static_cast<u32>(stream.size());
}

}  // namespace

qmNetObject::qmNetObject(qmComponentContainer* owner, u32 classValue, s32 ownerId, bool)
    : qmComponent(owner), m_classValue(classValue), m_ownerId(ownerId)
{
}

void qmNetObject::Update(f32 seconds)
{
    if (m_correctionTime > 0.0f) {
        m_correctionTime -= seconds;
        if (m_correctionTime < 0.0f)
            m_correctionTime = 0.0f;
    }
    if (!m_authority)
        m_timeSinceUpdate += seconds;
}

u32 qmNetObject::WriteToChannel(const void* bytes, u32 count, u32 channel)
{
    if (channel >= kChannelCount)
        return 0;
    return Append(m_channelOut[channel], bytes, count);
}

u32 qmNetObject::GetChannelByteCount(u32 channel) const
{
    return channel < kChannelCount ? static_cast<u32>(m_channelOut[channel].size()) : 0;
}

bool qmNetObject::ReadFromChannel(void* out, u32 count, u32 channel)
{
    if (channel >= kChannelCount)
        return false;
    return Take(m_channelIn[channel], m_channelInPos[channel], out, count);
}

const std::vector<u8>& qmNetObject::GetOutgoingChannel(u32 channel) const
{
    return channel < kChannelCount ? m_channelOut[channel] : s_noBytes;
}

void qmNetObject::ClearOutgoingChannels()
{
    for (u32 i = 0; i < kChannelCount; ++i)
        m_channelOut[i].clear();
}

void qmNetObject::SetIncomingChannel(u32 channel, const void* bytes, u32 count)
{
    if (channel >= kChannelCount)
        return;
    m_channelIn[channel].clear();
    m_channelInPos[channel] = 0;
    Append(m_channelIn[channel], bytes, count);
    m_timeSinceUpdate = 0.0f;
}

u32 qmNetObject::WriteToMessage(const void* bytes, u32 count)
{
    return Append(m_messageOut, bytes, count);
}

bool qmNetObject::ReadFromMessage(void* out, u32 count)
{
    return Take(m_messageIn, m_messageInPos, out, count);
}

void qmNetObject::PatchMessage(const void* bytes, u32 count, u32 offset)
{
    if (!bytes || offset > m_messageOut.size() || count > m_messageOut.size() - offset)
        return;
    memcpy(m_messageOut.data() + offset, bytes, count);
}

void qmNetObject::SetIncomingMessage(const void* bytes, u32 count)
{
    m_messageIn.clear();
    m_messageInPos = 0;
    Append(m_messageIn, bytes, count);
}

void qmNetObject::SetActive(bool active, bool)
{
    // Without a replica manager there is no active list to join or leave.
    m_active = active;
}
