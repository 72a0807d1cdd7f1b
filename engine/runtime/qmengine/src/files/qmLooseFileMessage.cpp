/*
 * Builds the loose-file request message, keeping its own copy of the requested path on the engine
 * heap until the message is deleted.
 */
#include "files/qmLooseFileMessage.h"

#include <string.h>

#include "memory/qmMemory.h"

qmLooseFileMessage::qmLooseFileMessage(const char* path, qmHeap* heap, qmLooseFileCallback callback, void* user)
    : qmMessage(kType, 50), m_path(nullptr), m_heap(heap), m_callback(callback), m_user(user), m_data(nullptr),
      m_size(0)
{
    if (!path)
        return;
    const size_t length = strlen(path);
    // The copy takes length + 1 bytes so the terminator comes along; if the heap refuses, m_path
    // stays null.
    m_path = static_cast<char*>(qmHeapNew(length + 1, g_engineHeap, __FILE__, __LINE__));
    if (m_path)
        memcpy(m_path, path, length + 1);
}

qmLooseFileMessage::~qmLooseFileMessage() { qmHeapDelete(m_path); }
