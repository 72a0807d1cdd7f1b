// Entity references: one number per live entity, checked on every look-up,
// so that a destroyed entity's number or any made-up number resolves to
// nothing instead of an address.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "framework/frEntity.h"
#include "framework/qmEntity.h"
#include "memory/qmMemory.h"
#include "script/LuaEntityHandles.h"

namespace {

frEntity* NewEntity() { return QM_NEW(g_engineHeap) frEntity(); }

}  // namespace

TEST(LuaEntityHandles, ALiveEntityKeepsOneNumberAndADestroyedOnesNumberNamesNothing)
{
    qmMemory::Init();
    LuaEntityHandles handles;
    frEntity* a = NewEntity();
    frEntity* b = NewEntity();
    const s64 refA = handles.GetReference(a);
    const s64 refB = handles.GetReference(b);
    ASSERT_NE(refA, 0);
    ASSERT_NE(refB, 0);
    EXPECT_NE(refA, refB);
    EXPECT_EQ(handles.GetReference(a), refA) << "the same entity, the same number";
    EXPECT_EQ(handles.Resolve(refA), a);
    EXPECT_EQ(handles.ResolveNumber(static_cast<double>(refB)), b);
    EXPECT_EQ(handles.GetLiveCount(), 2u);

    QM_DELETE(a);
    EXPECT_EQ(handles.Resolve(refA), nullptr);
    EXPECT_EQ(handles.GetLiveCount(), 1u);

    // The freed slot serves the next entity under a new number; the old
    // number still names nothing.
    frEntity* c = NewEntity();
    const s64 refC = handles.GetReference(c);
    EXPECT_NE(refC, refA);
    EXPECT_EQ(handles.Resolve(refA), nullptr);
    EXPECT_EQ(handles.Resolve(refC), c);
    EXPECT_EQ(handles.Resolve(refB), b);

    QM_DELETE(b);
    QM_DELETE(c);
    EXPECT_EQ(handles.GetLiveCount(), 0u);
}

TEST(LuaEntityHandles, MadeUpNumbersResolveToNothing)
{
    qmMemory::Init();
    LuaEntityHandles handles;
    frEntity* entity = NewEntity();
    const s64 ref = handles.GetReference(entity);
    ASSERT_NE(ref, 0);
    const double number = static_cast<double>(ref);
    const double forged[] = {
        0.0,
        -number,
        number + 0.5,
        static_cast<double>(reinterpret_cast<uintptr_t>(entity)),  // the address itself
        static_cast<double>(ref + (s64(1) << LuaEntityHandles::kIndexBits)),  // the next generation
        static_cast<double>(ref + 1),  // a slot never made
        static_cast<double>(s64(1) << LuaEntityHandles::kIndexBits),  // generation 1, no index
        9007199254740992.0,  // 2^53
        1e300,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (double value : forged)
        EXPECT_EQ(handles.ResolveNumber(value), nullptr) << value;
    EXPECT_EQ(handles.ResolveNumber(number), entity);
    QM_DELETE(entity);
}

TEST(LuaEntityHandles, OnlyGameplayEntitiesGetNumbersAndTheTableLeavesThemOnItsEnd)
{
    qmMemory::Init();
    qmEntity* plain = QM_NEW(g_engineHeap) qmEntity(nullptr, nullptr);
    frEntity* entity = NewEntity();
    {
        LuaEntityHandles handles;
        EXPECT_EQ(handles.GetReference(nullptr), 0);
        EXPECT_EQ(handles.GetReference(plain), 0) << "a plain entity tells no one of its end";
        EXPECT_NE(handles.GetReference(entity), 0);
        EXPECT_NE(entity->GetWatchingHandles(), nullptr);
    }
    EXPECT_EQ(entity->GetWatchingHandles(), nullptr);
    QM_DELETE(entity);  // no handle of the gone table is told
    QM_DELETE(plain);
}
