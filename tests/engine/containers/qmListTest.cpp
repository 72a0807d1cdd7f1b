/*
 * Tests an intrusive doubly linked list. Each `Item` embeds a node that points back to its owner,
 * and each node records which list holds it. `Values` reads the list forward and backward and
 * checks both against the size. The tests cover linking at both ends, refusal of nodes from other
 * lists, unlinking when a node or list is destroyed, and `DeleteAll` destroying owners through a
 * base pointer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "containers/qmList.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

struct Item {
    explicit Item(int v) : value(v), node(this) {}
    // Virtual, so deleting through `Item*` runs `CountedItem`'s destructor, which the death count
    // relies on.
    virtual ~Item() {}
    int value;
    qmListNode<Item> node;
};

struct CountedItem : Item {
    CountedItem(int v, int* d) : Item(v), deaths(d) {}
    ~CountedItem() override { ++*deaths; }
    int* deaths;
    char padding[40];  // a derived object larger than its base
};

std::vector<int> Values(const qmList<Item>& list)
{
    std::vector<int> values;
    for (qmListNode<Item>* n = list.GetHead(); n; n = n->GetNext())
        values.push_back(n->GetData()->value);
    // The backward links must tell the same story.
    std::vector<int> backwards;
    for (qmListNode<Item>* n = list.GetTail(); n; n = n->GetPrev())
        backwards.insert(backwards.begin(), n->GetData()->value);
    EXPECT_EQ(values, backwards);
    EXPECT_EQ(values.size(), list.GetSize());
    return values;
}

}  // namespace

TEST(qmList, LinksAndUnlinksNodes)
{
    Item a(1), b(2), c(3), d(4);
    qmList<Item> list;
    EXPECT_EQ(list.GetFront(), nullptr);
    list.PushBack(&b.node);
    list.PushBack(&c.node);
    list.PushFront(&a.node);
    list.PushBack(&d.node);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(list.GetFront(), &a);
    EXPECT_EQ(b.node.GetList(), &list);

    list.Remove(&a.node);  // head
    list.Remove(&c.node);  // middle
    list.Remove(&d.node);  // tail
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    EXPECT_EQ(a.node.GetList(), nullptr);
    EXPECT_EQ(a.node.GetNext(), nullptr);
    list.Remove(&a.node);  // in no list: left alone
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
    list.Remove(&b.node);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetSize(), 0u);
}

TEST(qmList, RefusesNodesOfAnotherList)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    Item a(1), b(2);
    qmList<Item> first, second;
    first.PushBack(&a.node);
    second.PushBack(&b.node);

    // A node removed from a list it is not in, or pushed while still in another list, is reported
    // and left where it was.
    second.Remove(&a.node);
    EXPECT_TRUE(rec.Saw("pNode->m_pList == this"));
    second.PushBack(&a.node);
    EXPECT_TRUE(rec.Saw("pNode->m_pList == NULL"));
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(Values(first), (std::vector<int>{1}));
    EXPECT_EQ(Values(second), (std::vector<int>{2}));
}

TEST(qmList, DestroyedNodesAndListsLeaveNothingDangling)
{
    qmList<Item> list;
    Item kept(1);
    list.PushBack(&kept.node);
    {
        // The node unlinks itself when its owner goes out of scope, leaving only `kept`.
        Item temporary(2);
        list.PushBack(&temporary.node);
    }
    EXPECT_EQ(Values(list), (std::vector<int>{1}));

    Item orphan(3);
    {
        qmList<Item> shortLived;
        shortLived.PushBack(&orphan.node);
    }
    // A destroyed list clears the list pointer of every node still in it.
    EXPECT_EQ(orphan.node.GetList(), nullptr);
}

TEST(qmList, DeleteAllDestroysOwnersThroughTheirDestructor)
{
    qmHeap heap(64 * 1024, "List test heap", 1024);
    ASSERT_TRUE(heap.IsInitialised());
    int deaths = 0;
    {
        qmList<Item> list;
        for (int i = 0; i < 3; ++i) {
            CountedItem* item = QM_NEW(&heap) CountedItem(i, &deaths);
            ASSERT_NE(item, nullptr);
            list.PushBack(&item->node);
        }
        // A node built without data is unlinked by `DeleteAll` but has no owner to delete.
        qmListNode<Item> dataless;
        list.PushBack(&dataless);
        list.DeleteAll();
        EXPECT_TRUE(list.IsEmpty());
        EXPECT_EQ(list.GetSize(), 0u);
        EXPECT_EQ(dataless.GetList(), nullptr);
    }
    // Three owners were destroyed and their `QM_NEW` memory went back to the heap.
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
}
