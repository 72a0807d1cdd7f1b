/*
 * Holds the untyped core of signals: a list of connections, each also recorded with its observer,
 * and a chain of emit frames for the emissions now running. While any emission runs, a removal
 * only nulls the connection's observer and counts it, so the nodes an emission walks stay valid;
 * the outermost EndEmit then frees them. Destruction marks every running frame, so each emission
 * loop returns without touching the signal again.
 */
#include "signals/qmSignal.h"

qmSignal::qmSignal(qmScopedAllocator* allocator)
    : m_connections(allocator), m_pEmitFrame(nullptr), m_nRemovedCount(0)
{
}

qmSignal::~qmSignal()
{
    // An emission that is calling into the destroyed signal stops after the
    // current call.
    for (EmitFrame* frame = m_pEmitFrame; frame; frame = frame->m_pOuter)
        frame->m_bDestroyed = true;
    // Cleared so that the frame of DisconnectAll is the outermost, and its EndEmit frees the
    // marked connections.
    m_pEmitFrame = nullptr;
    DisconnectAll();
    m_connections.Clear();
}

template <typename Pred>
s32 qmSignal::Drop(Pred pred)
{
    // With no emission running, matching connections are freed at once.
    if (!m_pEmitFrame) {
        return m_connections.RemoveIf(
            [&pred](const qmSignalConnection& connection) { return connection.m_pObserver && pred(connection); });
    }
    s32 removed = 0;
    // During an emission the node stays linked; only its observer and object are cleared, and it
    // is counted for EndEmit.
    for (ConnectionNode* node = m_connections.GetHead(); node; node = node->m_pNext) {
        qmSignalConnection& connection = node->m_item;
        if (connection.m_pObserver && pred(connection)) {
            connection.m_pObserver = nullptr;
            connection.m_pObject = nullptr;
            ++m_nRemovedCount;
            ++removed;
        }
    }
    return removed;
}

bool qmSignal::AddConnection(void* pObject, const qmSignalMethod& method, qmSignalInvoker invoker,
                             qmSignalBase* observer)
{
    if (!observer)
        return false;
    // Removed connections do not match, so a method dropped during an emission can be connected
    // again right away.
    const bool connected = IsConnected(pObject, method, invoker);
    QM_ASSERT_TEXT(!connected, "! IsConnected(pObject, fpMethod)",
                   "Observer and method are already connected to this signal");
    if (connected)
        return false;

    // A signal built before the allocators were installed takes them now.
    if (!m_connections.GetAllocator() && m_connections.IsEmpty())
        m_connections.SetAllocator(qmSignalAllocators::GetConnectionAllocator());
    qmSignalConnection connection;
    connection.m_pObject = pObject;
    connection.m_method = method;
    connection.m_pInvoker = invoker;
    connection.m_pObserver = observer;
    bool bAdded = m_connections.PushBack(connection);
    QM_ASSERT_MSG(bAdded, "Failed to add signal connection!");
    if (!bAdded)
        return false;

    // The observer keeps one record per connection; Disconnect later calls RemoveSignal once for
    // each record.
    bAdded = observer->AddSignal(this);
    if (!bAdded) {
        // Without its record the observer could not drop the connection
        // when it goes: take it back.
        Drop([&](const qmSignalConnection& c) {
            return c.m_pObserver == observer && c.m_pObject == pObject && c.m_pInvoker == invoker &&
                   c.m_method == method;
        });
        return false;
    }
    return true;
}

bool qmSignal::IsConnected(const void* pObject, const qmSignalMethod& method, qmSignalInvoker invoker) const
{
    for (ConnectionNode* node = m_connections.GetHead(); node; node = node->m_pNext) {
        const qmSignalConnection& c = node->m_item;
        if (c.m_pObserver && c.m_pObject == pObject && c.m_pInvoker == invoker && c.m_method == method)
            return true;
    }
    return false;
}

bool qmSignal::IsConnectedTo(const qmSignalBase* observer) const
{
    // A null observer matches nothing, not even removed connections.
    for (ConnectionNode* node = m_connections.GetHead(); node; node = node->m_pNext)
        if (observer && node->m_item.m_pObserver == observer)
            return true;
    return false;
}

void qmSignal::RemoveObserver(qmSignalBase* observer)
{
    if (!observer)
        return;
    Drop([observer](const qmSignalConnection& c) { return c.m_pObserver == observer; });
}

void qmSignal::Disconnect(qmSignalBase* observer)
{
    if (!observer)
        return;
    const s32 removed = Drop([observer](const qmSignalConnection& c) { return c.m_pObserver == observer; });
    // One RemoveSignal per removed connection: an observer connected with two methods is told
    // twice.
    for (s32 i = 0; i < removed; ++i)
        observer->RemoveSignal(this);
}

void qmSignal::DisconnectAll()
{
    // The observers' hooks may change the connections meanwhile: removals
    // wait until every observer has been told.
    EmitFrame frame;
    BeginEmit(frame);
    // Counted before the loop, so connections that observers' hooks add meanwhile are not visited.
    const s32 count = m_connections.GetCount();
    ConnectionNode* node = m_connections.GetHead();
    for (s32 i = 0; i < count && node; ++i) {
        qmSignalConnection& connection = node->m_item;
        if (qmSignalBase* observer = connection.m_pObserver) {
            connection.m_pObserver = nullptr;
            connection.m_pObject = nullptr;
            ++m_nRemovedCount;
            observer->RemoveSignal(this);
            // A hook destroyed this signal: its members are gone, so nothing more is touched.
            if (frame.m_bDestroyed)
                return;
        }
        node = node->m_pNext;
    }
    EndEmit(frame);
}

void qmSignal::BeginEmit(EmitFrame& frame)
{
    frame.m_pOuter = m_pEmitFrame;
    frame.m_bDestroyed = false;
    m_pEmitFrame = &frame;
}

void qmSignal::EndEmit(EmitFrame& frame)
{
    m_pEmitFrame = frame.m_pOuter;
    // Only the outermost emission frees connections, and only when some were marked.
    if (!m_pEmitFrame && m_nRemovedCount != 0) {
        m_connections.RemoveIf([](const qmSignalConnection& c) { return c.m_pObserver == nullptr; });
        m_nRemovedCount = 0;
    }
}
