/*
 * Builds a read request at priority 50 that starts enabled (m_doRead 1), unanswered and without a
 * job-allocated buffer.
 */
#include "files/qmFileStreamRequest.h"

qmFileStreamRequest::qmFileStreamRequest(qmFileStream* stream, void* buffer, u32 size, u32 offset, uintptr_t userValue)
    : qmMessage(kType, 50), m_stream(stream), m_buffer(buffer), m_size(size), m_offset(offset), m_doRead(1),
      m_result(0), m_jobBuffer(0), m_userValue(userValue)
{
}
