/*
 * Implements a doubly linked list of non-null void pointers whose nodes all come from one shared
 * pool of fixed-size heap blocks. Each list has head and tail sentinel nodes; an empty list keeps
 * both sentinel links null instead of pointing them at each other. Taking a node unlinks it from
 * the pool's free list, and returning one appends it there. Compact then moves live nodes of any
 * list out of the last block so the block can be freed, so node pointers taken before a removal or
 * a Clear may no longer be valid afterwards. Sorting either reorders the data pointers through a
 * heap array or relinks the nodes by merge sort. The last list destroyed frees the whole pool.
 */
#include "containers/frLinkedList.h"

#include <utility>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

// The shared node pool. Blocks of 64 nodes are chained through the pool links
// (each node to the next, a block's last node to the next block's first).
// Free nodes have null data and form a list behind s_freeNodeHead, whose
// m_next is the first free node; its m_prev is kept on the last free node so
// that returns append without a walk.
namespace {

frLinkedListNode s_freeNodeHead = {nullptr, nullptr, nullptr, nullptr};
frLinkedListNode* s_firstBlock = nullptr;
frLinkedListNode* s_lastBlock = nullptr;
u32 s_totalNodes = 0;
u32 s_totalUsed = 0;
u32 s_listCount = 0;

const u32 kBlockNodes = frLinkedList::kNodesPerBlock;

void AppendFree(frLinkedListNode* pNode)
{
    // Free nodes are recognised by their null data, which is why the lists refuse null data.
    pNode->m_data = nullptr;
    pNode->m_next = nullptr;
    if (s_freeNodeHead.m_next == nullptr) {
        pNode->m_prev = &s_freeNodeHead;
        s_freeNodeHead.m_next = pNode;
    } else {
        frLinkedListNode* pLast = s_freeNodeHead.m_prev;
        pLast->m_next = pNode;
        pNode->m_prev = pLast;
    }
    s_freeNodeHead.m_prev = pNode;
}

void UnlinkFree(frLinkedListNode* pNode)
{
    // When the last free node leaves, the head's last-node link moves to its predecessor, or to
    // null when no free node remains.
    pNode->m_prev->m_next = pNode->m_next;
    if (pNode->m_next)
        pNode->m_next->m_prev = pNode->m_prev;
    else
        s_freeNodeHead.m_prev = (pNode->m_prev == &s_freeNodeHead) ? nullptr : pNode->m_prev;
    pNode->m_next = nullptr;
    pNode->m_prev = nullptr;
}

// Grows the pool by one block when every node is in use.
void EnsureFreeNode()
{
    QM_ASSERT(!(s_totalUsed > s_totalNodes));
    if (s_totalUsed < s_totalNodes)
        return;
    // A fully used pool must have an empty free list; otherwise the counters and the list
    // disagree.
    QM_ASSERT_TEXT(s_freeNodeHead.m_next == nullptr, "s_freeNodeHead.m_next == NULL");

    qmHeap* pHeap = qmGetCurrentHeap();
    if (!pHeap)
        return;  // no heap yet: the add that needs a node reports
    frLinkedListNode* pBlock =
        static_cast<frLinkedListNode*>(QM_ALLOC(pHeap, kBlockNodes * sizeof(frLinkedListNode)));
    if (!pBlock)
        return;
    // Pool links chain the block's nodes in order, and the last one stays null until a later block
    // is linked behind it. Free nodes are appended in block order, so takes use each block front
    // to back.
    for (u32 i = 0; i < kBlockNodes; ++i) {
        pBlock[i].m_data = nullptr;
        pBlock[i].m_poolLink = (i + 1 < kBlockNodes) ? &pBlock[i + 1] : nullptr;
        AppendFree(&pBlock[i]);
    }
    if (s_lastBlock)
        s_lastBlock[kBlockNodes - 1].m_poolLink = pBlock;
    else
        s_firstBlock = pBlock;
    s_lastBlock = pBlock;
    s_totalNodes += kBlockNodes;
}

// First free node of the pool's blocks, in pool order.
frLinkedListNode* FindFreeSpace()
{
    // Follows the pool links across blocks. Once Compact has detached the last block, only the
    // remaining blocks are searched.
    for (frLinkedListNode* pNode = s_firstBlock; pNode; pNode = pNode->m_poolLink) {
        if (pNode->m_data == nullptr)
            return pNode;
    }
    return nullptr;
}

// Gives back blocks while more than 96 nodes are free: the last block's live
// nodes move into free nodes of the other blocks.
void Compact()
{
    while (s_totalNodes - s_totalUsed > frLinkedList::kMaxFreeNodes && s_lastBlock != s_firstBlock) {
        frLinkedListNode* pBlock = s_lastBlock;
        frLinkedListNode* pPrevBlock = s_firstBlock;
        // Walks the last node of each block to find the block whose pool link points at the last
        // block.
        while (pPrevBlock[kBlockNodes - 1].m_poolLink != pBlock)
            pPrevBlock = pPrevBlock[kBlockNodes - 1].m_poolLink;

        // Detach the block from the pool and its free nodes from the free list.
        pPrevBlock[kBlockNodes - 1].m_poolLink = nullptr;
        s_lastBlock = pPrevBlock;
        // The detached block's free nodes leave the free list first, so no later take can hand out
        // a node of the freed block.
        for (u32 i = 0; i < kBlockNodes; ++i) {
            if (pBlock[i].m_data == nullptr)
                UnlinkFree(&pBlock[i]);
        }

        for (u32 i = 0; i < kBlockNodes; ++i) {
            frLinkedListNode* pNode = &pBlock[i];
            if (pNode->m_data == nullptr)
                continue;
            frLinkedListNode* space = FindFreeSpace();
            QM_ASSERT(space);
            if (!space)
                return;  // cannot happen with more than 64 free nodes; the block stays allocated
            UnlinkFree(space);
            // Only the data and the list links are copied; the slot keeps its own pool link.
            // Neighbours are repointed at the new slot, including a neighbour in the same block,
            // whose copied links are then already correct when it moves in turn.
            space->m_data = pNode->m_data;
            space->m_next = pNode->m_next;
            space->m_prev = pNode->m_prev;
            space->m_prev->m_next = space;
            space->m_next->m_prev = space;
        }
        QM_FREE(pBlock);
        s_totalNodes -= kBlockNodes;
    }
}

void ReturnNode(frLinkedListNode* pNode, bool compact)
{
    // After each add, Insert grows the pool if no node is left free, so a non-empty free list is
    // expected whenever a node comes back.
    if (s_freeNodeHead.m_next == nullptr)
        QM_ASSERT(0);
    AppendFree(pNode);
    --s_totalUsed;
    if (compact)
        Compact();
}

void FreePool()
{
    // Blocks are freed along their pool links and every counter returns to zero, so the next list
    // built starts a new pool.
    QM_ASSERT(!s_listCount);
    frLinkedListNode* pBlock = s_firstBlock;
    while (pBlock) {
        frLinkedListNode* pNext = pBlock[kBlockNodes - 1].m_poolLink;
        QM_FREE(pBlock);
        pBlock = pNext;
    }
    s_firstBlock = s_lastBlock = nullptr;
    s_freeNodeHead.m_next = s_freeNodeHead.m_prev = nullptr;
    s_totalNodes = 0;
    s_totalUsed = 0;
}

}  // namespace

u32 frLinkedList::GetTotalNodes()
{
    return s_totalNodes;
}

u32 frLinkedList::GetTotalUsed()
{
    return s_totalUsed;
}

u32 frLinkedList::GetListCount()
{
    return s_listCount;
}

frLinkedList::frLinkedList() : m_head(), m_tail(), m_count(0), m_ComparisonFunc(nullptr), m_userData(nullptr)
{
    ++s_listCount;
    // Makes sure the pool has a free node before the first add.
    EnsureFreeNode();
}

frLinkedList::~frLinkedList()
{
    Clear();
    --s_listCount;
    if (s_listCount == 0)
        FreePool();
}

frLinkedListNode* frLinkedList::TakeFreeNode(void* data)
{
    if (s_freeNodeHead.m_next == nullptr)
        EnsureFreeNode();  // the pool may have had no heap when it last grew
    frLinkedListNode* pNode = s_freeNodeHead.m_next;
    if (!pNode) {
        QM_ASSERT(s_freeNodeHead.m_next);
        return nullptr;
    }
    UnlinkFree(pNode);
    pNode->m_data = data;
    ++s_totalUsed;
    return pNode;
}

void frLinkedList::Insert(void* data, bool atFront)
{
    if (!data) {
        QM_ASSERT_MSG(data, "Cannot add NULL data.");
        return;
    }
    frLinkedListNode* cur = TakeFreeNode(data);
    if (!cur)
        return;
    // An empty list has null sentinel links, so the neighbours fall back to the sentinels, and
    // pushing onto an empty list links head, node and tail. On a non-empty list, a push to the
    // back goes between the last node and the tail.
    frLinkedListNode* prev = atFront ? &m_head : (m_tail.m_prev ? m_tail.m_prev : &m_head);
    frLinkedListNode* next = atFront ? (m_head.m_next ? m_head.m_next : &m_tail) : &m_tail;
    cur->m_prev = prev;
    cur->m_next = next;
    next->m_prev = cur;
    prev->m_next = cur;
    ++m_count;
    // Grows the pool now if this take used the last free node, so the next take finds one.
    EnsureFreeNode();
    QM_ASSERT(cur->m_next);
    QM_ASSERT(cur->m_prev);
}

void frLinkedList::PushFront(void* data) { Insert(data, true); }

void frLinkedList::PushBack(void* data) { Insert(data, false); }

void frLinkedList::Unlink(frLinkedListNode* cur)
{
    QM_ASSERT(cur->m_next);
    QM_ASSERT(cur->m_prev);
    cur->m_prev->m_next = cur->m_next;
    cur->m_next->m_prev = cur->m_prev;
    --m_count;
    // Once the last node leaves, the sentinels go back to null links, the empty form that Insert
    // and GetHead expect.
    if (m_head.m_next == &m_tail) {
        m_head.m_next = nullptr;
        m_tail.m_prev = nullptr;
    }
}

void* frLinkedList::PopFront()
{
    frLinkedListNode* pNode = m_head.m_next;
    if (!pNode)
        return nullptr;
    void* data = pNode->m_data;
    Unlink(pNode);
    // Compaction may move nodes of other lists, but the data read above is already held.
    ReturnNode(pNode, true);
    return data;
}

bool frLinkedList::Remove(void* data)
{
    if (!data) {
        QM_ASSERT_MSG(data, "frLinkedList does not support NULL values\n");
        return false;
    }
    // Only the first node holding data is removed.
    for (frLinkedListNode* cur = GetHead(); cur; cur = GetNext(cur)) {
        if (cur->m_data == data) {
            Unlink(cur);
            ReturnNode(cur, true);
            QM_ASSERT(s_freeNodeHead.m_next);
            return true;
        }
    }
    return false;
}

void frLinkedList::RemoveNode(frLinkedListNode* pNode)
{
    if (!pNode) {
        QM_ASSERT(pNode);
        return;
    }
    QM_ASSERT(pNode->m_next);
    QM_ASSERT(pNode->m_prev);
    QM_ASSERT(pNode->m_data);
    if (!pNode->m_next || !pNode->m_prev || !pNode->m_data)
        return;
    // Unlinking a node of another list would corrupt both lists' counts.
    bool bInThisList = false;
    for (const frLinkedListNode* cur = GetHead(); cur && !bInThisList; cur = GetNext(cur))
        bInThisList = (cur == pNode);
    QM_ASSERT_MSG(bInThisList, "frLinkedList::RemoveNode(ERROR) Node is not in this list\n");
    if (!bInThisList)
        return;
    Unlink(pNode);
    ReturnNode(pNode, true);
    QM_ASSERT(s_freeNodeHead.m_next);
}

void frLinkedList::Clear()
{
    frLinkedListNode* cur = m_head.m_next;
    // Nodes return one by one without compaction, so no node moves while the walk still follows
    // m_next; a single Compact at the end gives back surplus blocks.
    while (cur && cur != &m_tail) {
        frLinkedListNode* pNext = cur->m_next;
        ReturnNode(cur, false);
        cur = pNext;
    }
    m_head.m_next = nullptr;
    m_tail.m_prev = nullptr;
    m_count = 0;
    Compact();
}

frLinkedListNode* frLinkedList::GetHead() const
{
    return m_head.m_next;
}

frLinkedListNode* frLinkedList::GetNext(const frLinkedListNode* pNode) const
{
    // The tail sentinel is never handed out: the last real node yields null, and so does a null
    // node.
    if (!pNode || pNode->m_next == &m_tail)
        return nullptr;
    return pNode->m_next;
}

bool frLinkedList::Contains(const void* data) const
{
    for (const frLinkedListNode* cur = GetHead(); cur; cur = GetNext(cur)) {
        if (cur->m_data == data)
            return true;
    }
    return false;
}

void frLinkedList::Sort(s32 kind)
{
    if (!m_ComparisonFunc) {
        QM_ASSERT(m_ComparisonFunc);
        return;
    }
    // kind must lie in the enum range from insertion to bubble. Merge sort relinks the nodes, and
    // every other kind sorts through a data array.
    if (!(kind >= kSort_Insertion && kind <= kSort_Bubble)) {
        QM_ASSERT_MSG(kind >= kSort_Insertion && kind <= kSort_Bubble, "frLinkedList::Sort(ERROR) Unknown sort kind %d\n",
                      static_cast<int>(kind));
        return;
    }
    if (m_count < 2)
        return;
    if (kind == kSort_Merge)
        MergeSort();
    else
        SortNodeArray(kind);
}

namespace {

struct DataSorter {
    void** items;
    frLinkedListCompareFunc before;
    void* userData;

    // A true result from before(userData, a, b) means a belongs before b. Insertion, Gnome and
    // Bubble swap only on a true result, so equal items keep their order in those three.
    bool Before(s32 i, s32 j) const { return before(userData, items[i], items[j]); }
    void Swap(s32 i, s32 j) const { std::swap(items[i], items[j]); }

    void Insertion(s32 n) const
    {
        for (s32 i = 1; i < n; ++i) {
            for (s32 j = i; j > 0 && Before(j, j - 1); --j)
                Swap(j, j - 1);
        }
    }

    s32 Partition(s32 lo, s32 hi, s32 pivot) const
    {
        // The pivot is parked at hi, items that come before it are gathered at the front, and the
        // pivot is then swapped into store, its final place.
        Swap(pivot, hi);
        s32 store = lo;
        for (s32 i = lo; i < hi; ++i) {
            if (Before(i, hi)) {
                Swap(i, store);
                ++store;
            }
        }
        Swap(hi, store);
        return store;
    }

    // Each range is partitioned around its middle element; the smaller side
    // recurses and the larger continues the loop, so the depth stays
    // logarithmic whatever the input.
    void Quick(s32 lo, s32 hi) const
    {
        while (lo < hi) {
            const s32 p = Partition(lo, hi, lo + (hi - lo) / 2);
            if (p - lo < hi - p) {
                Quick(lo, p - 1);
                lo = p + 1;
            } else {
                Quick(p + 1, hi);
                hi = p - 1;
            }
        }
    }

    void Gnome(s32 n) const
    {
        // Moves forward while neighbours are in order and steps back after each swap. Example: for
        // 2, 3, 1, the 1 is swapped back twice, giving 1, 2, 3, before i runs on to the end.
        s32 i = 0;
        while (i < n) {
            if (i > 0 && Before(i, i - 1)) {
                Swap(i, i - 1);
                --i;
            } else {
                ++i;
            }
        }
    }

    void Bubble(s32 n) const
    {
        for (s32 pass = 0; pass < n - 1; ++pass) {
            bool swapped = false;
            for (s32 j = 0; j + 1 < n; ++j) {
                if (Before(j + 1, j)) {
                    Swap(j, j + 1);
                    swapped = true;
                }
            }
            // A pass without a swap means the array is sorted, so the loop ends early.
            if (!swapped)
                break;
        }
    }
};

}  // namespace

void frLinkedList::SortNodeArray(s32 kind)
{
    qmHeap* pHeap = qmGetCurrentHeap();
    // Only data pointers move; the nodes stay where they are. Without a heap or memory, the list
    // is left unsorted.
    void** items = pHeap ? static_cast<void**>(QM_ALLOC(pHeap, static_cast<size_t>(m_count) * sizeof(void*))) : nullptr;
    if (!items)
        return;
    s32 n = 0;
    for (frLinkedListNode* cur = GetHead(); cur && n < m_count; cur = GetNext(cur))
        items[n++] = cur->m_data;

    const DataSorter sorter = {items, m_ComparisonFunc, m_userData};
    switch (kind) {
    case kSort_Insertion: sorter.Insertion(n); break;
    case kSort_Quick: sorter.Quick(0, n - 1); break;
    case kSort_Gnome: sorter.Gnome(n); break;
    case kSort_Bubble: sorter.Bubble(n); break;
    default: break;
    }

    s32 i = 0;
    // Writes the sorted pointers back in node order, so the list's links are untouched.
    for (frLinkedListNode* cur = GetHead(); cur && i < n; cur = GetNext(cur))
        cur->m_data = items[i++];
    QM_FREE(items);
}

// Bottom-up merge sort of the nodes themselves: passes with run lengths 1, 2,
// 4 ... merge neighbouring runs until a pass merges no more than one run.
void frLinkedList::MergeSort()
{
    frLinkedListNode* list = m_head.m_next;
    // Sort guarantees at least two nodes here, so m_tail.m_prev is non-null.
    m_tail.m_prev->m_next = nullptr;  // a plain null-terminated chain while sorting
    frLinkedListNode* tail = nullptr;

    for (s32 insize = 1;; insize *= 2) {
        frLinkedListNode* p = list;
        list = nullptr;
        tail = nullptr;
        s32 nmerges = 0;
        while (p) {
            ++nmerges;
            frLinkedListNode* q = p;
            s32 psize = 0;
            // p starts a run of up to insize nodes and q the run after it. Example: with 5 nodes
            // and insize 2, runs (0,1) and (2,3) merge, then (4) is copied alone, giving 2 merges.
            for (s32 i = 0; i < insize && q; ++i) {
                ++psize;
                q = q->m_next;
            }
            s32 qsize = insize;
            while (psize > 0 || (qsize > 0 && q)) {
                // The left run's node is taken when the right run is used up or the comparison
                // returns true for it; otherwise the right run's node is taken.
                frLinkedListNode* e;
                if (psize == 0) {
                    e = q; q = q->m_next; --qsize;
                } else if (qsize == 0 || !q) {
                    e = p; p = p->m_next; --psize;
                } else if (m_ComparisonFunc(m_userData, p->m_data, q->m_data)) {
                    e = p; p = p->m_next; --psize;
                } else {
                    e = q; q = q->m_next; --qsize;
                }
                if (tail)
                    tail->m_next = e;
                else
                    list = e;
                // m_prev links are rebuilt as nodes are appended; the first node's null m_prev is
                // set to the head sentinel after the last pass.
                e->m_prev = tail;
                tail = e;
            }
            p = q;
        }
        tail->m_next = nullptr;
        // A pass with at most one merge covered the whole list as one run, so the list is sorted.
        // Example: 4 nodes take a pass of size 1 with 2 merges and a pass of size 2 with 1 merge,
        // then stop.
        if (nmerges <= 1)
            break;
    }

    m_head.m_next = list;
    list->m_prev = &m_head;
    tail->m_next = &m_tail;
    m_tail.m_prev = tail;
}
