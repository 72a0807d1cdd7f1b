// qmObjectPile: a singly linked list of items whose nodes come from an
// allocator interface (qmScopedAllocator). It allocates only through that
// allocator and gives every node back to it.
#pragma once

#include <new>

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "memory/qmScopedAllocator.h"

template <typename T>
class qmObjectPile {
public:
    struct Node {
        T m_item;
        Node* m_pNext;
    };

    explicit qmObjectPile(qmScopedAllocator* pAllocator = nullptr)
        : m_pHead(nullptr), m_pTail(nullptr), m_nObjectCount(0), m_pAllocator(pAllocator)
    {
    }
    ~qmObjectPile() { Clear(); }
    qmObjectPile(const qmObjectPile&) = delete;
    qmObjectPile& operator=(const qmObjectPile&) = delete;

    // The allocator of later nodes; change it only while the pile is empty.
    void SetAllocator(qmScopedAllocator* pAllocator)
    {
        QM_ASSERT_TEXT(m_pHead == nullptr, "m_pHead == NULL");
        if (m_pHead == nullptr)
            m_pAllocator = pAllocator;
    }
    qmScopedAllocator* GetAllocator() const { return m_pAllocator; }

    // Appends a copy of item; false when the allocator has no node.
    bool PushBack(const T& item)
    {
        void* pBucket = m_pAllocator ? m_pAllocator->Alloc(sizeof(Node), 1) : nullptr;
        if (!pBucket) {
            QM_ASSERT(pBucket);
            return false;
        }
        Node* pNode = new (pBucket) Node{item, nullptr};
        if (m_pTail) {
            m_pTail->m_pNext = pNode;
        } else {
            QM_ASSERT(! m_pHead);
            m_pHead = pNode;
        }
        m_pTail = pNode;
        ++m_nObjectCount;
        return true;
    }

    // Removes every item for which pred(item) holds; returns how many.
    template <typename Pred>
    s32 RemoveIf(Pred pred)
    {
        s32 removed = 0;
        Node* pPrev = nullptr;
        Node* pNode = m_pHead;
        while (pNode) {
            Node* pNext = pNode->m_pNext;
            if (pred(pNode->m_item)) {
                if (pPrev)
                    pPrev->m_pNext = pNext;
                else
                    m_pHead = pNext;
                if (m_pTail == pNode)
                    m_pTail = pPrev;
                QM_ASSERT(m_nObjectCount);
                if (m_nObjectCount > 0)
                    --m_nObjectCount;
                FreeNode(pNode);
                ++removed;
            } else {
                pPrev = pNode;
            }
            pNode = pNext;
        }
        return removed;
    }

    // Removes every item equal to item; returns how many.
    s32 Remove(const T& item)
    {
        return RemoveIf([&item](const T& other) { return other == item; });
    }

    // Removes and frees every node.
    void Clear()
    {
        Node* pNode = m_pHead;
        while (pNode) {
            Node* pNext = pNode->m_pNext;
            FreeNode(pNode);
            pNode = pNext;
        }
        m_pHead = m_pTail = nullptr;
        m_nObjectCount = 0;
    }

    // Item n from the head. A bad index yields a default value that is not
    // part of the pile.
    T& GetAt(s32 n)
    {
        if (!(n >= 0 && n < m_nObjectCount)) {
            QM_ASSERT(n < m_nObjectCount);
            QM_ASSERT(n >= 0);
            static thread_local T s_invalid;
            s_invalid = T();
            return s_invalid;
        }
        Node* pNode = m_pHead;
        for (s32 i = 0; i < n; ++i)
            pNode = pNode->m_pNext;
        return pNode->m_item;
    }

    s32 GetCount() const { return m_nObjectCount; }
    bool IsEmpty() const { return m_pHead == nullptr; }
    Node* GetHead() const { return m_pHead; }

private:
    void FreeNode(Node* pNode)
    {
        pNode->~Node();
        if (m_pAllocator)
            m_pAllocator->Free(pNode);
    }

    Node* m_pHead;
    Node* m_pTail;
    s32 m_nObjectCount;
    qmScopedAllocator* m_pAllocator;
};
