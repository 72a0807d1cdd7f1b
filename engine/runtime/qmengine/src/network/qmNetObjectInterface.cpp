/*
 * Owns the replica manager and network id manager of one network game, keeps the table of creators
 * by creation value, and turns a peer's allocation id into a replica. AllocReplica reads the id in
 * the layout qmNetObject::WriteAllocationID writes and builds a non-authority qmNetObject holding
 * the sender's GUID and the construction message. It then runs the registered creator while that
 * replica is published as the replica under construction, so the owner's constructor can adopt it.
 * GetRejectedCount adds the manager's dropped count to the tally kept by Reject.
 */
#include "network/qmNetObjectInterface.h"

#include <cstdarg>
#include <cstdio>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "network/private/qmNetReplicaManager.h"
#include "network/qmNetObject.h"
#include "network/qmNetwork.h"

qmNetObjectInterface::qmNetObjectInterface(qmNetwork* network)
    : m_network(network),
      m_networkIDManager(new RakNet::NetworkIDManager()),
      m_replicaManager(new qmNetReplicaManager(this))
{
    // The manager gets the id manager so the replicas it references can be given network ids.
    m_replicaManager->SetNetworkIDManager(m_networkIDManager.get());
}

qmNetObjectInterface::~qmNetObjectInterface()
{
    // Objects that outlive the game forget its managers (their destructors
    // then send nothing).
    for (u32 i = 0; i < m_replicaManager->GetReplicaCount(); ++i)
        if (qmNetObject* object = dynamic_cast<qmNetObject*>(m_replicaManager->GetReplicaAtIndex(i)))
            object->m_inList = false;
    // The replica manager goes before the id manager it was given.
    m_replicaManager.reset();
    m_networkIDManager.reset();
}

RakNet::ReplicaManager3* qmNetObjectInterface::GetReplicaManager() const
{
    QM_ASSERT(m_replicaManager);
    return m_replicaManager.get();
}

void qmNetObjectInterface::RegisterCreator(u32 creationValue, qmNetCreator creator, void* context)
{
    // A null creator removes the entry instead of being stored.
    if (!creator) {
        UnregisterCreator(creationValue);
        return;
    }
    // Registering a value again replaces both its creator and its context.
    m_creators[creationValue] = Creator{creator, context};
}

void qmNetObjectInterface::UnregisterCreator(u32 creationValue)
{
    m_creators.erase(creationValue);
}

bool qmNetObjectInterface::HasCreator(u32 creationValue) const
{
    return m_creators.count(creationValue) != 0;
}

void qmNetObjectInterface::Update()
{
    m_replicaManager->Update();
}

u32 qmNetObjectInterface::GetRejectedCount() const
{
    return m_rejected + m_replicaManager->GetDroppedCount();
}

// Formats one report line (cut at 384 bytes) and prints it.
static void PrintReport(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
static void PrintReport(const char* format, va_list args)
{
    char text[384];
    // Longer text is cut to 383 characters plus the terminator.
    vsnprintf(text, sizeof(text), format, args);
    qmSystem::DebugPrint("%s", text);
}

void qmNetObjectInterface::Reject(const char* format, ...)
{
    ++m_rejected;
    va_list args;
    va_start(args, format);
    PrintReport(format, args);
    va_end(args);
}

// Why an allocation id is refused (the replica manager counts the refusal
// and reports the message).
static void ExplainRefusedAllocation(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void ExplainRefusedAllocation(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintReport(format, args);
    va_end(args);
}

RakNet::Replica3* qmNetObjectInterface::AllocReplica(RakNet::BitStream* allocationId, RakNet::Connection_RM3* source)
{
    u32 kind = 0, creationValue = 0, count = 0;
    // Any of the three fields missing refuses the allocation.
    if (!allocationId || !allocationId->Read(kind) || !allocationId->Read(creationValue) || !allocationId->Read(count)) {
        ExplainRefusedAllocation("qmNetObjectInterface::AllocReplica(ERROR) the allocation id is truncated\n");
        return nullptr;
    }
    // Only entities can be built from a peer's allocation id; environment kind 2 is refused.
    if (kind != kqmNetObjectKind_Entity) {
        ExplainRefusedAllocation("qmNetObjectInterface::AllocReplica(ERROR) object kind %u cannot be constructed by a peer\n", kind);
        return nullptr;
    }
    // The message size must equal the remaining bytes exactly and stay within kMaxStreamBytes.
    if (count > qmNetObject::kMaxStreamBytes || count != allocationId->GetNumberOfUnreadBytes()) {
        ExplainRefusedAllocation("qmNetObjectInterface::AllocReplica(ERROR) construction message of %u bytes (%u follow, at most %u)\n",
               count, allocationId->GetNumberOfUnreadBytes(), (u32)qmNetObject::kMaxStreamBytes);
        return nullptr;
    }
    auto it = m_creators.find(creationValue);
    if (it == m_creators.end()) {
        ExplainRefusedAllocation("qmNetObjectInterface::AllocReplica(ERROR) no replicable entity type has creation value %u\n",
               creationValue);
        return nullptr;
    }

    qmNetObject* replica = QM_NEW_TOP qmNetObject();
    replica->m_kind = kqmNetObjectKind_Entity;
    replica->m_creationValue = creationValue;
    // A replica from a peer is never authority here, and the sender's GUID makes Deserialize
    // accept data only from that peer.
    replica->m_authority = false;
    replica->creatingSystemGUID = source->GetRakNetGUID();
    replica->SetIncomingMessage(allocationId->GetData() + allocationId->GetReadOffset(), count);

    // The previous replica under construction is saved and restored after the creator returns, so
    // a nested allocation cannot leave its own replica published.
    qmNetObject* outer = qmNetObject::GetReplicaUnderConstruction();
    qmNetObject::SetReplicaUnderConstruction(replica);
    const bool made = it->second.creator(replica, creationValue, it->second.context);
    qmNetObject::SetReplicaUnderConstruction(outer);
    // A creator that reports success without adopting the replica is refused as well.
    if (!made || !replica->GetOwner()) {
        ExplainRefusedAllocation(made ? "qmNetObjectInterface::AllocReplica(ERROR) the creator of value %u did not adopt its replica\n"
                    : "qmNetObjectInterface::AllocReplica(ERROR) the creator of value %u made nothing\n",
               creationValue);
        // A replica that an owner adopted is left to that owner, even when the creator reported
        // failure.
        if (!replica->GetOwner())
            QM_DELETE(replica);
        return nullptr;
    }
    // Marked listed because the manager holds the returned replica.
    replica->m_inList = true;
    return replica;
}
