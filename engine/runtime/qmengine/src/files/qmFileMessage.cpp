/*
 * Builds file messages with priority equal to type and a private copy of the name; a null name or
 * a failed allocation leaves m_name null, so GetName answers an empty text.
 */
#include "files/private/qmFileMessage.h"

#include <string.h>

#include "memory/qmMemory.h"

qmFileMessage::qmFileMessage(u32 type, const char* name, qmMessageQueue* replyQueue, uintptr_t value)
    : qmMessage(type, static_cast<int>(type)), m_replyQueue(replyQueue), m_value(value), m_name(nullptr),
      m_destination(nullptr), m_offset(0), m_length(0), m_completed(0)
{
    if (!name)
        return;
    const size_t length = strlen(name);
    m_name = static_cast<char*>(qmHeapNew(length + 1, g_engineHeap, __FILE__, __LINE__));
    if (m_name)
        memcpy(m_name, name, length + 1);
}

qmFileMessage::~qmFileMessage() { qmHeapDelete(m_name); }
