// qmList: an intrusive doubly linked list. A node is embedded in its owner and
// knows the list it is in (null when in none), its data (the owner, set when
// the node is made), and its neighbours. The list never allocates.
#pragma once

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "memory/qmMemory.h"

template <typename T>
class qmList;

template <typename T>
class qmListNode {
public:
    qmListNode() : m_pList(nullptr), m_pData(nullptr), m_pPrev(nullptr), m_pNext(nullptr) {}
    explicit qmListNode(T* pData) : m_pList(nullptr), m_pData(pData), m_pPrev(nullptr), m_pNext(nullptr) {}
    // A node that is still linked leaves its list first.
    ~qmListNode()
    {
        if (m_pList)
            m_pList->Remove(this);
    }
    qmListNode(const qmListNode&) = delete;
    qmListNode& operator=(const qmListNode&) = delete;

    T* GetData() const { return m_pData; }
    void SetData(T* pData) { m_pData = pData; }
    qmList<T>* GetList() const { return m_pList; }
    bool IsLinked() const { return m_pList != nullptr; }
    qmListNode* GetNext() const { return m_pNext; }
    qmListNode* GetPrev() const { return m_pPrev; }

    qmList<T>* m_pList;
    T* m_pData;
    qmListNode* m_pPrev;
    qmListNode* m_pNext;
};

template <typename T>
class qmList {
public:
    typedef qmListNode<T> Node;

    qmList() : m_pHead(nullptr), m_pTail(nullptr), m_size(0) {}
    // Unlinks the remaining nodes (their owners are not destroyed; lists that
    // own their elements call DeleteAll first).
    ~qmList() { RemoveAll(); }
    qmList(const qmList&) = delete;
    qmList& operator=(const qmList&) = delete;

    void PushBack(Node* pNode)
    {
        if (!CanLink(pNode))
            return;
        pNode->m_pList = this;
        pNode->m_pPrev = m_pTail;
        pNode->m_pNext = nullptr;
        if (m_pTail) {
            m_pTail->m_pNext = pNode;
        } else {
            QM_ASSERT(m_size == 0);
            m_pHead = pNode;
        }
        m_pTail = pNode;
        ++m_size;
    }

    void PushFront(Node* pNode)
    {
        if (!CanLink(pNode))
            return;
        pNode->m_pList = this;
        pNode->m_pPrev = nullptr;
        pNode->m_pNext = m_pHead;
        if (m_pHead) {
            m_pHead->m_pPrev = pNode;
        } else {
            QM_ASSERT(m_size == 0);
            m_pTail = pNode;
        }
        m_pHead = pNode;
        ++m_size;
    }

    // Unlinks the node; a node in no list is left alone, and a node of
    // another list is reported and left in it.
    void Remove(Node* pNode)
    {
        if (!pNode || pNode->m_pList == nullptr)
            return;
        if (pNode->m_pList != this) {
            QM_ASSERT(pNode->m_pList == this);
            return;
        }
        if (pNode->m_pPrev)
            pNode->m_pPrev->m_pNext = pNode->m_pNext;
        else
            m_pHead = pNode->m_pNext;
        if (pNode->m_pNext)
            pNode->m_pNext->m_pPrev = pNode->m_pPrev;
        else
            m_pTail = pNode->m_pPrev;
        pNode->m_pList = nullptr;
        pNode->m_pPrev = nullptr;
        pNode->m_pNext = nullptr;
        QM_ASSERT(m_size > 0);
        if (m_size > 0)
            --m_size;
        if (m_pHead == nullptr)
            QM_ASSERT(m_size == 0);
    }

    // Removes every node and destroys its data (the owner) through its
    // destructor; a node without data is only removed.
    void DeleteAll()
    {
        while (m_pHead) {
            Node* pNode = m_pHead;
            Remove(pNode);
            if (pNode->m_pData)
                QM_DELETE(pNode->m_pData);
        }
        m_size = 0;
    }

    // Removes every node without destroying anything.
    void RemoveAll()
    {
        while (m_pHead)
            Remove(m_pHead);
        m_size = 0;
    }

    // Data of the head node (or the tail node), or null.
    T* GetFront() const { return m_pHead ? m_pHead->m_pData : nullptr; }
    T* GetBack() const { return m_pTail ? m_pTail->m_pData : nullptr; }
    Node* GetHead() const { return m_pHead; }
    Node* GetTail() const { return m_pTail; }
    u32 GetSize() const { return m_size; }
    bool IsEmpty() const { return m_pHead == nullptr; }

private:
    bool CanLink(Node* pNode) const
    {
        if (!pNode) {
            QM_ASSERT(pNode);
            return false;
        }
        // Linking a node twice would corrupt both lists.
        if (pNode->m_pList != nullptr) {
            QM_ASSERT_TEXT(pNode->m_pList == nullptr, "pNode->m_pList == NULL");
            return false;
        }
        return true;
    }

    Node* m_pHead;
    Node* m_pTail;
    u32 m_size;
};
