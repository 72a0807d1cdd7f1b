// frLinkedList: a doubly linked list of non-null data pointers whose nodes
// come from one process-wide pool shared by every list. The pool grows in
// blocks of 64 nodes taken from the heap on top of the heap stack and gives
// blocks back once more than 96 nodes are free, moving live nodes out of the
// last block first. So a node pointer (GetHead, GetNext) stays valid only
// until the next removal from any list. Game thread only: no locks.
#pragma once

#include "base/qmTypes.h"

struct frLinkedListNode {
    void* m_data;                 // null while the node is free
    frLinkedListNode* m_next;
    frLinkedListNode* m_prev;
    frLinkedListNode* m_poolLink; // next node of the pool, block after block
};

// True when a belongs before b.
typedef bool (*frLinkedListCompareFunc)(void* userData, void* a, void* b);

class frLinkedList {
public:
    enum SortKind {
        kSort_Insertion = 0,
        kSort_Quick = 1,
        kSort_Merge = 2, // relinks the nodes; the others move data pointers
        kSort_Gnome = 3,
        kSort_Bubble = 4,
    };
    static const u32 kNodesPerBlock = 64;
    static const u32 kMaxFreeNodes = 96;

    frLinkedList();
    ~frLinkedList();
    frLinkedList(const frLinkedList&) = delete;
    frLinkedList& operator=(const frLinkedList&) = delete;

    // Null data is reported and not added; so is an add when the pool could
    // not grow.
    void PushFront(void* data);
    void PushBack(void* data);
    // Data of the first node, which leaves the list; null when empty.
    void* PopFront();
    // Removes the first node holding data; false when there is none.
    bool Remove(void* data);
    // Removes a node of this list.
    void RemoveNode(frLinkedListNode* pNode);
    void Clear();

    frLinkedListNode* GetHead() const;
    frLinkedListNode* GetNext(const frLinkedListNode* pNode) const;
    s32 GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    bool Contains(const void* data) const;

    void SetComparisonFunc(frLinkedListCompareFunc func, void* userData)
    {
        m_ComparisonFunc = func;
        m_userData = userData;
    }
    // Orders the list by the comparison function with one of the SortKind
    // algorithms.
    void Sort(s32 kind);

    // The shared pool.
    static u32 GetTotalNodes();
    static u32 GetTotalUsed();
    static u32 GetListCount();

private:
    frLinkedListNode* TakeFreeNode(void* data);
    // Links a new node holding data at the front or the back. The neighbours
    // are read after the node is taken, since taking one may move the pool.
    void Insert(void* data, bool atFront);
    void Unlink(frLinkedListNode* pNode);
    void SortNodeArray(s32 kind);
    void MergeSort();

    frLinkedListNode m_head;
    frLinkedListNode m_tail;
    s32 m_count;
    frLinkedListCompareFunc m_ComparisonFunc;
    void* m_userData;
};
