// qmSignal: an event source that any number of observer methods connect to.
// A class owns a signal; other objects (each containing a qmSignalBase)
// connect one of their own methods; Emit calls every connected method with
// the signal's arguments, in the order of Connect. Both sides keep track of
// the link, so destroying either one removes every connection safely.
//
// The four kinds (qmSignal0 .. qmSignal3) differ only in the arguments of the
// connected methods:
//
//   qmSignal1<s32> m_keySignal;                            // in the source
//   m_keySignal.Connect(this, &Menu::OnKey);              // in an observer
//   m_keySignal.Emit(key);
//
// Connected methods may disconnect themselves or any other observer, and may
// destroy observers, while the signal emits: removed connections are skipped
// and freed once the outermost emission ends. A signal destroyed by one of
// its own methods ends its emission at once. Game thread only.
#pragma once

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmTypes.h"
#include "containers/qmObjectPile.h"
#include "signals/qmSignalAllocators.h"
#include "signals/qmSignalBase.h"

// A member function pointer of any class, kept as its bytes.
struct qmSignalMethod {
    alignas(void*) u8 m_bytes[2 * sizeof(void*)];

    template <typename M>
    static qmSignalMethod From(M method)
    {
        static_assert(sizeof(M) <= sizeof(m_bytes), "member function pointer too large");
        qmSignalMethod stored;
        memset(stored.m_bytes, 0, sizeof(stored.m_bytes));
        memcpy(stored.m_bytes, &method, sizeof(M));
        return stored;
    }
    template <typename M>
    M To() const
    {
        M method;
        memcpy(&method, m_bytes, sizeof(M));
        return method;
    }
    bool operator==(const qmSignalMethod& o) const { return memcmp(m_bytes, o.m_bytes, sizeof(m_bytes)) == 0; }
};

// The typed call of a connection, stored untyped.
typedef void (*qmSignalInvoker)();

struct qmSignalConnection {
    // The observer as the class that declares the method (the call target).
    void* m_pObject;
    qmSignalMethod m_method;
    qmSignalInvoker m_pInvoker;
    // The observer's qmSignalBase part; null once the connection was removed
    // during an emission (it is freed when the emission ends).
    qmSignalBase* m_pObserver;
};

class qmSignal {
public:
    typedef qmObjectPile<qmSignalConnection>::Node ConnectionNode;
    // The block size of the connection allocator.
    static constexpr u32 kConnectionBlockSize = sizeof(ConnectionNode);

    // Connections come from the process-wide connection allocator unless given.
    explicit qmSignal(qmScopedAllocator* allocator = qmSignalAllocators::GetConnectionAllocator());
    // Tells every connected observer, then frees every connection.
    virtual ~qmSignal();
    qmSignal(const qmSignal&) = delete;
    qmSignal& operator=(const qmSignal&) = delete;

    // Removes every connection of the observer without telling it (used by
    // the observer itself).
    virtual void RemoveObserver(qmSignalBase* observer);
    // Removes every connection of the observer and tells it.
    void Disconnect(qmSignalBase* observer);
    // Tells every connected observer and removes every connection.
    void DisconnectAll();

    s32 GetConnectionCount() const { return m_connections.GetCount() - m_nRemovedCount; }
    bool IsConnectedTo(const qmSignalBase* observer) const;
    bool IsEmitting() const { return m_pEmitFrame != nullptr; }

protected:
    // One per running emission, innermost first.
    struct EmitFrame {
        EmitFrame* m_pOuter;
        bool m_bDestroyed;
    };

    // Appends a connection and records it with the observer. Refuses
    // (reported) a null observer's duplicate method and a full allocator.
    bool AddConnection(void* pObject, const qmSignalMethod& method, qmSignalInvoker invoker, qmSignalBase* observer);
    bool IsConnected(const void* pObject, const qmSignalMethod& method, qmSignalInvoker invoker) const;

    void BeginEmit(EmitFrame& frame);
    void EndEmit(EmitFrame& frame);
    ConnectionNode* GetFirstConnection() const { return m_connections.GetHead(); }
    // Stored connections, removed ones still waiting included.
    s32 GetStoredCount() const { return m_connections.GetCount(); }

private:
    // Removes the live connections matching pred: at once, or marked and
    // freed after the emission. Returns how many.
    template <typename Pred>
    s32 Drop(Pred pred);

    qmObjectPile<qmSignalConnection> m_connections;
    EmitFrame* m_pEmitFrame;
    s32 m_nRemovedCount;
};

template <typename... Args>
class qmTypedSignal : public qmSignal {
public:
    using qmSignal::qmSignal;

    // Connects observer's method (declared by observer's class or a base of
    // it). The observer must contain a qmSignalBase. A null observer does
    // nothing; a method already connected for that observer is reported and
    // not connected again.
    template <typename T, typename C>
    bool Connect(T* observer, void (C::*method)(Args...))
    {
        if (!observer)
            return false;
        C* pObject = observer;
        qmSignalBase* base = observer;
        return AddConnection(pObject, qmSignalMethod::From(method), reinterpret_cast<qmSignalInvoker>(&Invoke<C>),
                             base);
    }

    // Calls every connected method, in connection order. Methods connected
    // during the emission are first called by the next one.
    void Emit(Args... args)
    {
        EmitFrame frame;
        BeginEmit(frame);
        const s32 count = GetStoredCount();
        ConnectionNode* node = GetFirstConnection();
        for (s32 i = 0; i < count && node; ++i) {
            const qmSignalConnection& connection = node->m_item;
            if (connection.m_pObserver) {
                reinterpret_cast<Invoker>(connection.m_pInvoker)(connection.m_pObject, connection.m_method, args...);
                if (frame.m_bDestroyed)
                    return;
            }
            node = node->m_pNext;
        }
        EndEmit(frame);
    }

private:
    typedef void (*Invoker)(void*, const qmSignalMethod&, Args...);

    template <typename C>
    static void Invoke(void* pObject, const qmSignalMethod& method, Args... args)
    {
        void (C::*fpMethod)(Args...) = method.To<void (C::*)(Args...)>();
        (static_cast<C*>(pObject)->*fpMethod)(args...);
    }
};
