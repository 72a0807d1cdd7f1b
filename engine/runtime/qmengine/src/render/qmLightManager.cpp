/*
 * Keeps the process-wide lighting state and lights render objects each frame. Receivers, lights
 * and ambient boxes link into intrusive lists held in one lazily built state object. Update
 * gathers receivers whose owners are listed and not culled, and grows a region box around them. It
 * moves ambient boxes and lights outside that region onto local lists for the frame, then lets the
 * light jobs and the calling thread share out the receivers through an atomic cursor. Each
 * receiver picks its ambient colour and up to kMaxLights overlapping lights, which its Write
 * methods turn into shader constants.
 */
#include "render/qmLightManager.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmSemaphore.h"
#include "jobs/qmJob.h"
#include "jobs/qmMCP.h"
#include "math/qmMath.h"
#include "math/qmMatrix44.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmAmbientLight.h"
#include "render/qmDirectionalLights.h"
#include "render/qmPerfHud.h"
#include "render/qmCamera.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderObject.h"
#include "render/qmRenderPass.h"

namespace {

struct LightManagerState {
    qmList<qmLightReceiver> receivers;
    qmRenderPass* pass = nullptr;
    qmList<qmRenderLight> lights;
    qmList<qmAmbientLight> ambientLights;
    // Starts white; Init resets it to white as well.
    f32 globalAmbient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 lightPrePass = 1.0f;
    bool localAmbient = true;
    // Grow-only array of this frame's visible receivers: visibleCapacity is its length and
    // numVisible the part in use.
    qmLightReceiver** visible = nullptr;
    u32 visibleCapacity = 0;
    u32 numVisible = 0;
    // Shared cursor into visible; each fetch_add gives one receiver to whichever thread takes it.
    std::atomic<u32> nextReceiver{0};
    // Live as long as the process: a job may still be inside its last
    // release when the game thread's wait returns.
    qmSemaphore workSemaphore{0, 16, 0x7fffffff};
    qmSemaphore doneSemaphore{0, 16, 0x7fffffff};
    u32 numJobs = 0;
    // Read by the jobs after every wake-up; once set, it stays set until the next Init clears it.
    std::atomic<bool> quit{false};
    bool initialised = false;
    // Stands in for lights when a receiver matched none.
    qmRenderLight defaultLight;
};

LightManagerState& State()
{
    // A function-local static is built on first use, so any receiver or manager call finds the
    // state ready.
    static LightManagerState s_state;
    return s_state;
}

// Boxes overlap when on every axis the distance of their centres is at most
// the sum of their half extents (touching counts).
bool BoxesOverlap(const qmBox& a, const qmBox& b)
{
    const qmVec d = a.m_centre - b.m_centre;
    const qmVec& ha = a.m_halfExtents;
    const qmVec& hb = b.m_halfExtents;
    return qmFabs(d.x) <= ha.x + hb.x && qmFabs(d.y) <= ha.y + hb.y && qmFabs(d.z) <= ha.z + hb.z;
}

// The volume is the product of the overlap lengths on the three axes, and zero when any axis only
// touches or misses. E.g. x ranges [-1,1] and [0,2] overlap by 1; with the same on y and z the
// volume is 1.
f32 OverlapVolume(const qmBox& a, const qmBox& b)
{
    f32 volume = 1.0f;
    const f32 amin[3] = {a.m_centre.x - a.m_halfExtents.x, a.m_centre.y - a.m_halfExtents.y,
                         a.m_centre.z - a.m_halfExtents.z};
    const f32 amax[3] = {a.m_centre.x + a.m_halfExtents.x, a.m_centre.y + a.m_halfExtents.y,
                         a.m_centre.z + a.m_halfExtents.z};
    const f32 bmin[3] = {b.m_centre.x - b.m_halfExtents.x, b.m_centre.y - b.m_halfExtents.y,
                         b.m_centre.z - b.m_halfExtents.z};
    const f32 bmax[3] = {b.m_centre.x + b.m_halfExtents.x, b.m_centre.y + b.m_halfExtents.y,
                         b.m_centre.z + b.m_halfExtents.z};
    for (u32 i = 0; i < 3; ++i) {
        const f32 lo = amin[i] > bmin[i] ? amin[i] : bmin[i];
        const f32 hi = amax[i] < bmax[i] ? amax[i] : bmax[i];
        if (hi <= lo)
            return 0.0f;
        volume *= hi - lo;
    }
    return volume;
}

}  // namespace

// One of the light jobs: lights receivers each time the work semaphore wakes
// it, until the quit flag is set.
class qmLightJob : public qmJob {
public:
    explicit qmLightJob(int core) : qmJob(core, 0) { SetName("qmLightJob"); }
    void Run() override
    {
        LightManagerState& s = State();
        for (;;) {
            // One work Release wakes one job for one pass, and the job answers with one done
            // Release either way; Update and StopJobs count on that pairing.
            s.workSemaphore.Wait();
            // Acquire pairs with the release store in StopJobs, so a job woken for shutdown sees
            // the flag.
            if (s.quit.load(std::memory_order_acquire)) {
                s.doneSemaphore.Release(1);
                return;
            }
            qmLightManager::LightReceivers();
            s.doneSemaphore.Release(1);
        }
    }
};

// ---------------------------------------------------------------- receivers

qmLightReceiver::qmLightReceiver(qmRenderObject* owner)
    : m_listNode(this), m_lightMask(1), m_owner(nullptr), m_tint{0.0f, 0.0f, 0.0f, 0.0f}, m_numLights(0), m_numMatched(0)
{
    // Starts with the global ambient as it is now; Light overwrites it.
    std::memcpy(m_ambient, qmLightManager::GetGlobalAmbient(), sizeof(m_ambient));
    std::memset(m_lights, 0, sizeof(m_lights));
    // Register sets m_owner; without an owner the receiver stays out of the list until Register is
    // called.
    if (owner)
        Register(owner);
}

qmLightReceiver::~qmLightReceiver()
{
    // Unregister runs only for a linked node, because RemoveReceiver asserts on an unlinked one.
    if (m_listNode.IsLinked())
        Unregister();
}

void qmLightReceiver::Register(qmRenderObject* owner)
{
    m_owner = owner;
    qmLightManager::AddReceiver(this);
}

void qmLightReceiver::Unregister() { qmLightManager::RemoveReceiver(this); }

void qmLightReceiver::SetTint(f32 r, f32 g, f32 b, f32 a)
{
    m_tint[0] = r;
    m_tint[1] = g;
    m_tint[2] = b;
    m_tint[3] = a;
}

void qmLightReceiver::UpdateWorldBox()
{
    // Without an owner the previous world box stays.
    if (m_owner)
        m_owner->GetLocalBounds().Transform(m_owner->GetWorldMatrix(), m_worldBox);
}

void qmLightReceiver::Light()
{
    LightManagerState& s = State();
    // A non-zero tint alpha makes the tint, alpha included, the ambient. Otherwise the ambient is
    // blended from the ambient boxes that overlap the world box.
    if (m_tint[3] != 0.0f)
        std::memcpy(m_ambient, m_tint, sizeof(m_ambient));
    else
        qmLightManager::ComputeLocalAmbient(m_worldBox, m_ambient);

    m_numLights = 0;
    m_numMatched = 0;
    // Only lights still in the list are seen, so during Update the ones parked outside the region
    // are skipped.
    for (qmListNode<qmRenderLight>* node = s.lights.GetHead(); node; node = node->GetNext()) {
        const qmRenderLight* light = node->GetData();
        if ((light->GetLightMask() & m_lightMask) == 0 || !BoxesOverlap(light->GetBounds(), m_worldBox))
            continue;
        // At most kMaxLights are kept, in list order, while m_numMatched counts every match and so
        // can exceed m_numLights.
        if (m_numLights < kMaxLights)
            m_lights[m_numLights++] = light;
        ++m_numMatched;
    }
}

u32 qmLightReceiver::WriteVertexConstants(bool tangentForm, f32* out, u32* outMask) const
{
    f32* p = out;
    u32 mask = 0;
    // The plain form starts with one register of ambient. The tangent form has no ambient and,
    // when no light matched, writes the default light and marks bit 0.
    if (!tangentForm) {
        std::memcpy(p, m_ambient, sizeof(m_ambient));
        p += 4;
    } else if (m_numLights == 0) {
        p = qmLightManager::GetDefaultLight()->WriteVertexConstants(true, p);
        mask |= 1u;
    }
    for (u32 i = 0; i < m_numLights; ++i) {
        p = m_lights[i]->WriteVertexConstants(tangentForm, p);
        // Bit i of the mask marks light i.
        mask |= 1u << i;
    }
    if (outMask)
        *outMask = mask;
    // Returns the number of four-float registers written, from how far the pointer moved; e.g. 12
    // floats give 3.
    return static_cast<u32>(p - out) / 4;
}

void qmLightReceiver::WritePixelConstants(qmRenderCommandList& list, u32 firstRegister) const
{
    // firstRegister holds the ambient and light i goes to firstRegister + 1 + i; with no lights,
    // the default light's colour fills firstRegister + 1.
    list.SetPixelShaderConstantF(firstRegister, m_ambient, 1);
    if (m_numLights == 0) {
        qmLightManager::GetDefaultLight()->WritePixelColour(list, firstRegister + 1);
        return;
    }
    for (u32 i = 0; i < m_numLights; ++i)
        m_lights[i]->WritePixelColour(list, firstRegister + 1 + i);
}

// ---------------------------------------------------------------- manager

void qmLightManager::Init(qmRenderPass* pass, u32 numJobs)
{
    LightManagerState& s = State();
    // A second Init stops the jobs of the first before queuing new ones, so no old job is left
    // waiting on the shared semaphores.
    if (s.initialised)
        StopJobs();
    s.pass = pass;
    SetGlobalAmbient(1.0f, 1.0f, 1.0f, 1.0f);
    s.lightPrePass = 1.0f;
    s.localAmbient = true;
    s.defaultLight.SetPointLight(qmVec(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 0.05f);
    s.initialised = true;
    // The key and fill light record lives as long as the light manager.
    if (!qmDirectionalLights::PeekSingleton())
        QM_NEW(g_engineHeap) qmDirectionalLights();

    qmMCP* pool = qmMCP::PeekSingleton();
    // With no job pool or zero jobs, all lighting runs on the thread that calls Update.
    if (!pool || numJobs == 0)
        return;
    // quit is cleared before queuing, so jobs queued after a StopJobs do not exit on their first
    // wake-up.
    s.quit.store(false, std::memory_order_release);
    // Job i is given i as its core. numJobs counts only the jobs actually queued, since a failed
    // allocation ends the loop.
    for (u32 i = 0; i < numJobs; ++i) {
        qmLightJob* job = QM_NEW(g_engineHeap) qmLightJob(static_cast<int>(i));
        if (!job)
            break;
        pool->QueueJob(qmJobRef<qmJob>(job));
        ++s.numJobs;
    }
}

void qmLightManager::StopJobs()
{
    LightManagerState& s = State();
    if (s.numJobs == 0)
        return;
    // Setting quit before the release means every woken job sees it. Waiting for one done signal
    // per job means each job has left its loop before numJobs goes back to zero.
    s.quit.store(true, std::memory_order_release);
    s.workSemaphore.Release(static_cast<LONG>(s.numJobs));
    for (u32 i = 0; i < s.numJobs; ++i)
        s.doneSemaphore.Wait();
    s.numJobs = 0;
}

void qmLightManager::Shutdown()
{
    LightManagerState& s = State();
    StopJobs();
    // The array is freed only after StopJobs, so no job can still be reading it.
    if (s.visible)
        QM_FREE(s.visible);
    s.visible = nullptr;
    s.visibleCapacity = 0;
    s.numVisible = 0;
    s.pass = nullptr;
    s.initialised = false;
    if (qmDirectionalLights* record = qmDirectionalLights::PeekSingleton())
        QM_DELETE(record);
}

bool qmLightManager::IsInitialised() { return State().initialised; }

void qmLightManager::AddReceiver(qmLightReceiver* receiver)
{
    QM_ASSERT_TEXT(receiver && receiver->m_listNode.m_pList == nullptr, "renderLight->m_lightListNode.m_list == NULL");
    // Only an unlinked node is pushed, so a receiver cannot enter the list twice even with asserts
    // compiled out.
    if (receiver && !receiver->m_listNode.IsLinked())
        State().receivers.PushBack(&receiver->m_listNode);
}

void qmLightManager::RemoveReceiver(qmLightReceiver* receiver)
{
    QM_ASSERT_TEXT(receiver && receiver->m_listNode.m_pList != nullptr, "renderLight->m_lightListNode.m_list != NULL");
    // The node is removed only while it sits in this manager's list; a node in any other list is
    // left alone.
    if (receiver && receiver->m_listNode.m_pList == &State().receivers)
        State().receivers.Remove(&receiver->m_listNode);
}

void qmLightManager::AddLight(qmRenderLight* light)
{
    QM_ASSERT_TEXT(light && light->m_listNode.m_pList == nullptr, "light->m_listNode.m_list == NULL");
    // Same rule as for receivers: only an unlinked node is pushed, and removal below needs the
    // node to be in this list.
    if (light && !light->m_listNode.IsLinked())
        State().lights.PushBack(&light->m_listNode);
}

void qmLightManager::RemoveLight(qmRenderLight* light)
{
    QM_ASSERT_TEXT(light && light->m_listNode.m_pList != nullptr, "light->m_listNode.m_list != NULL");
    if (light && light->m_listNode.m_pList == &State().lights)
        State().lights.Remove(&light->m_listNode);
}

void qmLightManager::AddAmbientLight(qmAmbientLight* ambientLight)
{
    QM_ASSERT_TEXT(ambientLight && ambientLight->m_listNode.m_pList == nullptr,
                   "ambientLight->m_listNode.m_list == NULL");
    if (ambientLight && !ambientLight->m_listNode.IsLinked())
        State().ambientLights.PushBack(&ambientLight->m_listNode);
}

void qmLightManager::RemoveAmbientLight(qmAmbientLight* ambientLight)
{
    QM_ASSERT_TEXT(ambientLight && ambientLight->m_listNode.m_pList != nullptr,
                   "ambientLight->m_listNode.m_list != NULL");
    if (ambientLight && ambientLight->m_listNode.m_pList == &State().ambientLights)
        State().ambientLights.Remove(&ambientLight->m_listNode);
}

qmRenderLight* qmLightManager::FindLight(const char* name)
{
    if (!name)
        return nullptr;
    // Only the hash of the name is compared with each light's name hash, and the first match in
    // list order wins, so two names with the same hash resolve to the earlier light.
    const u32 hash = qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
    for (qmListNode<qmRenderLight>* node = State().lights.GetHead(); node; node = node->GetNext())
        if (node->GetData()->GetNameHash() == hash)
            return node->GetData();
    return nullptr;
}

const qmRenderLight* qmLightManager::GetDefaultLight() { return &State().defaultLight; }

void qmLightManager::SetGlobalAmbient(f32 r, f32 g, f32 b, f32 a)
{
    f32* ambient = State().globalAmbient;
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
    ambient[3] = a;
}

const f32* qmLightManager::GetGlobalAmbient() { return State().globalAmbient; }
void qmLightManager::SetLightPrePassValue(f32 value) { State().lightPrePass = value; }
f32 qmLightManager::GetLightPrePassValue() { return State().lightPrePass; }
void qmLightManager::SetLocalAmbientEnabled(bool enabled) { State().localAmbient = enabled; }
bool qmLightManager::IsLocalAmbientEnabled() { return State().localAmbient; }
void qmLightManager::SetPass(qmRenderPass* pass) { State().pass = pass; }
qmRenderPass* qmLightManager::GetPass() { return State().pass; }
u32 qmLightManager::GetNumReceivers() { return State().receivers.GetSize(); }
u32 qmLightManager::GetNumLights() { return State().lights.GetSize(); }
u32 qmLightManager::GetNumAmbientLights() { return State().ambientLights.GetSize(); }
u32 qmLightManager::GetNumVisibleReceivers() { return State().numVisible; }

void qmLightManager::ComputeLocalAmbient(const qmBox& box, f32 out[4])
{
    LightManagerState& s = State();
    const qmVec& h = box.m_halfExtents;
    // The box volume divides every overlap. A point box counts as volume 1 and a flat box as 0.01,
    // so the division never sees zero.
    f32 volume = (2.0f * h.x) * (2.0f * h.y) * (2.0f * h.z);
    if (h.x == 0.0f && h.y == 0.0f && h.z == 0.0f)
        volume = 1.0f;
    else if (volume == 0.0f)
        volume = 0.01f;

    f32 weights[MAX_LOCAL_AMBIENT_INFLUENCES];
    const f32* colours[MAX_LOCAL_AMBIENT_INFLUENCES];
    u32 localAmbientIdx = 0;
    f32 sum = 0.0f;
    for (qmListNode<qmAmbientLight>* node = s.ambientLights.GetHead(); node; node = node->GetNext()) {
        const qmAmbientLight* ambient = node->GetData();
        if (!BoxesOverlap(ambient->GetBox(), box))
            continue;
        QM_ASSERT(localAmbientIdx < MAX_LOCAL_AMBIENT_INFLUENCES);
        // Overlapping boxes past MAX_LOCAL_AMBIENT_INFLUENCES are ignored.
        if (localAmbientIdx >= MAX_LOCAL_AMBIENT_INFLUENCES)
            break;
        // The weight is the share of the receiver box inside the ambient box; boxes that only
        // touch pass the overlap test but weigh 0.
        const f32 w = OverlapVolume(ambient->GetBox(), box) / volume;
        weights[localAmbientIdx] = w;
        colours[localAmbientIdx] = ambient->GetColour();
        sum += w;
        ++localAmbientIdx;
    }

    const f32* g = s.globalAmbient;
    if (!s.localAmbient) {
        out[0] = g[0], out[1] = g[1], out[2] = g[2];
    } else {
        // Global ambient fills the share the boxes leave uncovered; when the shares sum past 1,
        // they are scaled to sum to 1 and global gets nothing. E.g. a box of volume 8 with one
        // overlap of 4 gives w 0.5 and out = 0.5 * global + 0.5 * colour. Two full overlaps of 8
        // each give 0.5 after scaling, with global 0.
        const f32 scale = sum > 1.0f ? 1.0f / sum : 1.0f;
        const f32 keep = sum > 1.0f ? 0.0f : 1.0f - sum;
        for (u32 c = 0; c < 3; ++c) {
            f32 value = g[c] * keep;
            for (u32 i = 0; i < localAmbientIdx; ++i)
                value += weights[i] * scale * colours[i][c];
            out[c] = value;
        }
    }
    // Alpha is always 0 here.
    out[3] = 0.0f;
}

void qmLightManager::LightReceivers()
{
    LightManagerState& s = State();
    for (;;) {
        // fetch_add hands each index to exactly one caller, so every visible receiver is lit once
        // per frame; each thread returns on its first index past numVisible.
        const u32 index = s.nextReceiver.fetch_add(1u, std::memory_order_acq_rel);
        if (index >= s.numVisible)
            return;
        s.visible[index]->Light();
    }
}

void qmLightManager::Update(f32 frameTime)
{
    (void)frameTime;
    LightManagerState& s = State();
    qmCamera* camera = s.pass ? s.pass->GetCamera() : nullptr;
    // Without a pass or camera there is no lighting this frame, and receivers keep their last
    // results.
    if (!camera)
        return;
    qmPerfHudScopedMarker marker("lighting");

    // The visible receivers, and the region around them and the camera.
    const u32 numReceivers = s.receivers.GetSize();
    // The array only grows, and its old contents are not kept because it is rebuilt below. A
    // failed allocation leaves capacity 0, so no receiver is lit that frame.
    if (numReceivers > s.visibleCapacity) {
        if (s.visible)
            QM_FREE(s.visible);
        s.visible = static_cast<qmLightReceiver**>(QM_ALLOC(g_engineHeap, sizeof(qmLightReceiver*) * numReceivers));
        s.visibleCapacity = s.visible ? numReceivers : 0;
    }
    s.numVisible = 0;
    qmVec minCorner(0.0f, 0.0f, 0.0f);
    // The region starts with the origin as min corner and the camera position as max corner, and
    // grows to take in every visible receiver's world box.
    qmVec maxCorner = camera->GetPosition();
    for (qmListNode<qmLightReceiver>* node = s.receivers.GetHead(); node && s.numVisible < s.visibleCapacity;
         node = node->GetNext()) {
        qmLightReceiver* receiver = node->GetData();
        const qmRenderObject* owner = receiver->m_owner;
        // Receivers whose owner is missing, in no list or culled are skipped and keep last frame's
        // ambient and lights.
        if (!owner || owner->m_listNode.m_list == nullptr || owner->TestFlags(qmRenderObject::kFlag_Culled))
            continue;
        receiver->UpdateWorldBox();
        s.visible[s.numVisible++] = receiver;
        const qmVec lo = receiver->m_worldBox.GetMin();
        const qmVec hi = receiver->m_worldBox.GetMax();
        minCorner.Set(qmMin(minCorner.x, lo.x), qmMin(minCorner.y, lo.y), qmMin(minCorner.z, lo.z));
        maxCorner.Set(qmMax(maxCorner.x, hi.x), qmMax(maxCorner.y, hi.y), qmMax(maxCorner.z, hi.z));
    }
    qmBox region;
    region.FromMinMax(minCorner, maxCorner);

    // Ambient boxes and lights outside the region sit out this frame.
    qmList<qmAmbientLight> parkedAmbient;
    for (qmListNode<qmAmbientLight>* node = s.ambientLights.GetHead(); node;) {
        qmListNode<qmAmbientLight>* next = node->GetNext();
        // The next node is saved before a node moves to the local list, keeping the walk valid;
        // Light and ComputeLocalAmbient then only see what stayed.
        if (!BoxesOverlap(node->GetData()->GetBox(), region)) {
            s.ambientLights.Remove(node);
            parkedAmbient.PushBack(node);
        }
        node = next;
    }
    qmList<qmRenderLight> parkedLights;
    const qmMatrix44& view = camera->GetView();
    for (qmListNode<qmRenderLight>* node = s.lights.GetHead(); node;) {
        qmListNode<qmRenderLight>* next = node->GetNext();
        qmRenderLight* light = node->GetData();
        // Lights without colour also sit out. Kept lights get their view-space data from this
        // camera before any receiver reads them.
        if (BoxesOverlap(light->GetBounds(), region) && light->HasColour()) {
            light->UpdateViewSpace(view);
        } else {
            s.lights.Remove(node);
            parkedLights.PushBack(node);
        }
        node = next;
    }

    // The receivers, shared out between the light jobs and this thread.
    s.nextReceiver.store(0, std::memory_order_release);
    if (s.numJobs)
        s.workSemaphore.Release(static_cast<LONG>(s.numJobs));
    // This thread lights receivers too, then waits for one done signal per job, so no job still
    // reads the lists when the parked nodes return.
    LightReceivers();
    for (u32 i = 0; i < s.numJobs; ++i)
        s.doneSemaphore.Wait();

    // Everything that sat out goes back to the end of its list.
    while (qmListNode<qmAmbientLight>* node = parkedAmbient.GetHead()) {
        // Parked nodes rejoin at the end of their list, so list order, and with it which lights
        // fill the kMaxLights slots, can change from frame to frame.
        parkedAmbient.Remove(node);
        s.ambientLights.PushBack(node);
    }
    while (qmListNode<qmRenderLight>* node = parkedLights.GetHead()) {
        parkedLights.Remove(node);
        s.lights.PushBack(node);
    }
}
