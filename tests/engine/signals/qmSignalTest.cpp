/*
 * Tests signals of zero to three arguments connected to methods of observers derived from
 * qmSignalBase. The signal keeps a connection list, and each observer keeps one record per
 * connection, which GetSignalRecordCount exposes. Observers append every call, including each
 * OnSignalRemoved notice, to a shared CallLog, so a test can compare the exact order of calls
 * across observers. The fixture installs the signal allocators on s_miscHeap before each test.
 * Some tests swap in one-block pools so that allocation failures can be forced.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/qmObjectPoolScopedAllocator.h"
#include "memory/qmMemory.h"
#include "signals/qmSignal0.h"
#include "signals/qmSignal1.h"
#include "signals/qmSignal2.h"
#include "signals/qmSignal3.h"
#include "signals/qmSignalAllocators.h"
#include "signals/qmSignalBase.h"
#include "support/AssertRecorder.h"

namespace {

// Entries read "name.method args", so one vector shows the order of calls across all observers.
typedef std::vector<std::string> CallLog;

// The observer part sits behind another base, so the call target and the
// observer part have different addresses.
struct Payload {
    virtual ~Payload() {}
    int m_payload = 0;
};

struct Observer : Payload, qmSignalBase {
    // A null allocator falls back to the installed observer allocator, so an Observer always has
    // one.
    Observer(CallLog* log, const std::string& name, qmScopedAllocator* allocator = nullptr)
        : qmSignalBase(allocator ? allocator : qmSignalAllocators::GetObserverAllocator()), m_log(log), m_name(name)
    {
    }
    void OnNone() { m_log->push_back(m_name + ".none"); }
    void OnKey(s32 key) { m_log->push_back(m_name + ".key " + std::to_string(key)); }
    void OnOther(s32 key) { m_log->push_back(m_name + ".other " + std::to_string(key)); }
    void OnAxis(float x, float y)
    {
        // Casting to int keeps the text stable, so 1.0f and 2.0f log as "1,2".
        m_log->push_back(m_name + ".axis " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void OnResult(s32 index, float a, float b)
    {
        // The two floats are summed and truncated, so (3, 4.0f, 5.0f) logs "result 3,9".
        m_log->push_back(m_name + ".result " + std::to_string(index) + "," + std::to_string(int(a + b)));
    }
    // One entry is logged per removed connection: an observer dropped from two connections logs
    // "removed" twice.
    void OnSignalRemoved(qmSignal*) override { m_log->push_back(m_name + ".removed"); }

    CallLog* m_log;
    std::string m_name;
};

// A base class declares the method connected through the derived observer.
struct DerivedObserver : Observer {
    using Observer::Observer;
};

class qmSignalTest : public testing::Test {
protected:
    // Reinstalling per test gives each test the default allocators. ASSERT_TRUE stops the test if
    // the install fails.
    void SetUp() override { ASSERT_TRUE(qmSignalAllocators::Install(s_miscHeap)); }
    CallLog m_log;
};

}  // namespace

TEST_F(qmSignalTest, EmitCallsEveryConnectedMethodInConnectionOrder)
{
    qmSignal0 none;
    qmSignal1<s32> key;
    qmSignal2<float, float> axis;
    qmSignal3<s32, float, float> result;
    // An emit on a signal with no connections must simply return.
    none.Emit();  // no connections: nothing

    Observer a(&m_log, "a");
    DerivedObserver b(&m_log, "b");
    EXPECT_TRUE(none.Connect(&a, &Observer::OnNone));
    EXPECT_TRUE(key.Connect(&b, &Observer::OnKey));
    EXPECT_TRUE(key.Connect(&a, &Observer::OnKey));
    // b is connected to one signal twice with two methods. Emit interleaves the observers in
    // connection order, giving "b.key", then "a.key", then "b.other".
    EXPECT_TRUE(key.Connect(&b, &Observer::OnOther));
    EXPECT_TRUE(axis.Connect(&a, &Observer::OnAxis));
    EXPECT_TRUE(result.Connect(&b, &Observer::OnResult));
    // A null observer is refused. The unchanged record counts show it left no record behind.
    EXPECT_FALSE(key.Connect(static_cast<Observer*>(nullptr), &Observer::OnKey));
    EXPECT_EQ(a.GetSignalRecordCount(), 3);
    // a holds none, key and axis, and b holds key twice plus result.
    EXPECT_EQ(b.GetSignalRecordCount(), 3);  // one record per connection

    none.Emit();
    key.Emit(7);
    axis.Emit(1.0f, 2.0f);
    result.Emit(3, 4.0f, 5.0f);
    EXPECT_EQ(m_log, (CallLog{"a.none", "b.key 7", "a.key 7", "b.other 7", "a.axis 1,2", "b.result 3,9"}));
}

TEST_F(qmSignalTest, ConnectingAMethodTwiceIsReportedAndRefused)
{
    AssertRecorder rec;
    qmSignal1<s32> key;
    Observer a(&m_log, "a");
    Observer b(&m_log, "b");
    key.Connect(&a, &Observer::OnKey);
    // The same observer with the same method is refused with an assert. The same method on another
    // observer is accepted.
    EXPECT_FALSE(key.Connect(&a, &Observer::OnKey));
    EXPECT_TRUE(rec.Saw("! IsConnected(pObject, fpMethod)"));
    EXPECT_TRUE(rec.Saw("Observer and method are already connected to this signal"));
    EXPECT_TRUE(key.Connect(&b, &Observer::OnKey));  // another observer is fine
    key.Emit(1);
    EXPECT_EQ(m_log, (CallLog{"a.key 1", "b.key 1"}));
    // The refused duplicate added no record to a.
    EXPECT_EQ(a.GetSignalRecordCount(), 1);
}

TEST_F(qmSignalTest, DisconnectingRemovesEveryConnectionOfTheObserver)
{
    qmSignal1<s32> key;
    qmSignal1<s32> other;
    Observer a(&m_log, "a");
    Observer b(&m_log, "b");
    key.Connect(&a, &Observer::OnKey);
    key.Connect(&a, &Observer::OnOther);
    key.Connect(&b, &Observer::OnKey);
    other.Connect(&a, &Observer::OnKey);

    // Both of a's connections go, and a receives one notice for each before b is called on the
    // next emit.
    key.Disconnect(&a);  // both methods, and a is told
    EXPECT_EQ(key.GetConnectionCount(), 1);
    EXPECT_EQ(a.GetSignalRecordCount(), 1);
    EXPECT_FALSE(a.IsRecorded(&key));
    key.Emit(2);
    EXPECT_EQ(m_log, (CallLog{"a.removed", "a.removed", "b.key 2"}));
    m_log.clear();

    // The observer's own disconnection: no hook, no record left.
    a.Disconnect(&other);
    a.Disconnect(&other);  // not recorded any more: nothing
    EXPECT_EQ(other.GetConnectionCount(), 0);
    EXPECT_EQ(a.GetSignalRecordCount(), 0);
    other.Emit(3);
    EXPECT_TRUE(m_log.empty());

    other.Connect(&a, &Observer::OnKey);
    key.Connect(&a, &Observer::OnKey);
    // DisconnectAll on the signal notifies each connected observer once per connection: b for its
    // OnKey and a for its OnKey.
    key.DisconnectAll();
    EXPECT_EQ(key.GetConnectionCount(), 0);
    EXPECT_EQ(b.GetSignalRecordCount(), 0);
    EXPECT_EQ(a.GetSignalRecordCount(), 1);  // still on the other signal
    // a's own DisconnectAll removes it from other without a notice, so the log gains nothing more.
    a.DisconnectAll();
    EXPECT_EQ(other.GetConnectionCount(), 0);
    EXPECT_EQ(m_log, (CallLog{"b.removed", "a.removed"}));
}

TEST_F(qmSignalTest, EitherSideMayGoFirst)
{
    // Comparing the allocator counts before and after checks that none of the three orders leaks a
    // connection block or an observer record.
    const u32 connectionsBefore = qmSignalAllocators::GetConnectionsInUse();
    const u32 recordsBefore = qmSignalAllocators::GetObserverRecordsInUse();
    {
        qmSignal1<s32> key;
        Observer* a = new Observer(&m_log, "a");
        Observer b(&m_log, "b");
        key.Connect(a, &Observer::OnKey);
        key.Connect(&b, &Observer::OnKey);
        // Deleting the observer first removes its connection, so the emit reaches only b.
        delete a;
        key.Emit(1);
        EXPECT_EQ(m_log, (CallLog{"b.key 1"}));
    }
    {
        Observer a(&m_log, "a");
        qmSignal1<s32>* key = new qmSignal1<s32>();
        key->Connect(&a, &Observer::OnKey);
        key->Connect(&a, &Observer::OnOther);
        delete key;
        // Deleting the signal first clears both of a's records, so a's destructor has nothing left
        // to disconnect.
        EXPECT_EQ(a.GetSignalRecordCount(), 0);
        // a's destruction touches no freed signal (checked by the sanitizer).
    }
    {
        Observer a(&m_log, "a");
        qmSignal1<s32>* key = new qmSignal1<s32>();
        key->Connect(&a, &Observer::OnKey);
        a.Disconnect(key);
        delete key;
    }
    EXPECT_EQ(qmSignalAllocators::GetConnectionsInUse(), connectionsBefore);
    EXPECT_EQ(qmSignalAllocators::GetObserverRecordsInUse(), recordsBefore);
}

TEST_F(qmSignalTest, ConnectionsMayChangeWhileTheSignalEmits)
{
    struct Mutator : Observer {
        using Observer::Observer;
        // Each method changes the signal it is being called from, in the middle of its own
        // emission.
        void DropSelf(s32) { m_signal->Disconnect(this); }
        void DeleteVictim(s32)
        {
            delete m_victim;
            m_victim = nullptr;
        }
        void AddLate(s32)
        {
            if (m_late)
                m_signal->Connect(m_late, &Observer::OnKey);
            m_late = nullptr;
        }
        void DeleteSignal(s32) { delete m_signal; }
        qmSignal1<s32>* m_signal = nullptr;
        Observer* m_victim = nullptr;
        Observer* m_late = nullptr;
    };
    qmSignal1<s32>* key = new qmSignal1<s32>();
    Mutator drop(&m_log, "drop"), kill(&m_log, "kill"), add(&m_log, "add"), end(&m_log, "end");
    Observer late(&m_log, "late");
    drop.m_signal = add.m_signal = end.m_signal = key;
    kill.m_victim = new Observer(&m_log, "victim");
    add.m_late = &late;
    key->Connect(&drop, &Mutator::DropSelf);
    key->Connect(&kill, &Mutator::DeleteVictim);
    // The victim is deleted by the previous connection, so its turn is skipped with no call and no
    // notice.
    key->Connect(kill.m_victim, &Observer::OnKey);  // deleted before its turn
    key->Connect(&add, &Mutator::AddLate);
    key->Emit(1);
    // The late observer is first called by the next emission.
    EXPECT_EQ(m_log, (CallLog{"drop.removed"}));
    // The three connections left are kill, add and late.
    EXPECT_EQ(key->GetConnectionCount(), 3);
    // On the second emit, kill deletes a null victim and add has nothing left to add, so only late
    // logs.
    key->Emit(2);
    EXPECT_EQ(m_log, (CallLog{"drop.removed", "late.key 2"}));

    // A signal destroyed by one of its own methods ends the emission there.
    key->Connect(&end, &Mutator::DeleteSignal);
    key->Connect(&end, &Observer::OnKey);
    m_log.clear();
    key->Emit(3);
    // kill, add and late run first, and only late logs. Then DeleteSignal destroys the signal,
    // which notifies every remaining connection in order, end twice. end's OnKey is never called.
    EXPECT_EQ(m_log, (CallLog{"late.key 3", "kill.removed", "add.removed", "late.removed", "end.removed",
                              "end.removed"}));
    for (const qmSignalBase* observer : {(qmSignalBase*)&kill, (qmSignalBase*)&add, (qmSignalBase*)&late,
                                         (qmSignalBase*)&end})
        EXPECT_EQ(observer->GetSignalRecordCount(), 0);
}

TEST_F(qmSignalTest, FullAllocatorsAreReportedAndLeaveNoHalfConnection)
{
    struct Pool {
        // The buffer is raw storage for the pool, and each pool below holds a single block.
        u8 buffer[4 * 64];
        qmObjectPoolScopedAllocator allocator;
        Pool(u32 stride, u32 count) { allocator.Init(buffer, stride, count); }
    };
    // A signal that fits one connection block and observers that share one record block make each
    // kind of exhaustion happen on the second connection.
    Pool connections(qmSignal::kConnectionBlockSize, 1);
    Pool records(qmSignalBase::kRecordBlockSize, 1);
    qmSignal1<s32> key(&connections.allocator);
    Observer a(&m_log, "a", &records.allocator);
    Observer b(&m_log, "b", &records.allocator);
    {
        AssertRecorder rec;
        EXPECT_TRUE(key.Connect(&a, &Observer::OnKey));
        // The second connection finds no free connection block, and both asserts fire.
        EXPECT_FALSE(key.Connect(&a, &Observer::OnOther));
        EXPECT_TRUE(rec.Saw("pBucket"));
        EXPECT_TRUE(rec.Saw("Failed to add signal connection!"));
    }
    qmSignal1<s32> other;  // a roomy signal, but no observer record left
    {
        AssertRecorder rec;
        // With the only record block taken by a, b gets no record. The connection count of 0 shows
        // the signal kept no half-made entry.
        EXPECT_FALSE(other.Connect(&b, &Observer::OnKey));
        EXPECT_TRUE(rec.Saw("No more space in observer connection allocator!"));
    }
    EXPECT_EQ(other.GetConnectionCount(), 0);
    other.Emit(1);
    key.Emit(2);
    // Only a's first connection exists, so a.OnOther never logs.
    EXPECT_EQ(m_log, (CallLog{"a.key 2"}));
}

TEST_F(qmSignalTest, SignalsBuiltBeforeTheAllocatorsTakeThemAtTheirFirstConnection)
{
    qmSignal0 early(nullptr);
    // A null allocator here still resolves to the installed observer allocator through the
    // constructor.
    Observer a(&m_log, "a", nullptr);
    EXPECT_TRUE(early.Connect(&a, &Observer::OnNone));
    early.Emit();
    EXPECT_EQ(m_log, (CallLog{"a.none"}));
    // A block size that is a whole number of pointers keeps blocks laid end to end on pointer-size
    // steps from the start of a pool.
    EXPECT_EQ(qmSignal::kConnectionBlockSize % sizeof(void*), 0u);
}
