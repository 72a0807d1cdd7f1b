/*
 * Builds a package request message, copying at most kMaxPathLength characters of the path into its
 * buffer and always terminating it.
 */
#include "files/private/qmPackageMessage.h"

#include <string.h>

qmPackageMessage::qmPackageMessage(u32 type, const char* path, s32 loadMethod, u32 parameter)
    : qmMessage(type, 50), m_loadMethod(loadMethod), m_parameter(parameter)
{
    const size_t length = path ? strnlen(path, kMaxPathLength) : 0;
    if (length)
        memcpy(m_path, path, length);
    m_path[length] = '\0';
}
