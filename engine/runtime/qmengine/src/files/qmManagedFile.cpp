/*
 * Builds a file record that is unregistered and has no data, and on destruction unlinks it from
 * any list still holding it.
 */
#include "files/qmManagedFile.h"

qmManagedFile::qmManagedFile(u32 nameHash, u32 size, qmFileOwner* owner)
    : m_owner(owner), m_refCount(0), m_nameHash(nameHash), m_node(this), m_size(size),
      m_flags(kFlag_Unregistered | kFlag_NotPresent)
{
}

qmManagedFile::~qmManagedFile()
{
    if (m_node.m_pList)
        m_node.m_pList->Remove(&m_node);
}
