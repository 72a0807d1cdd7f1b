// qmLightManager: lights the 3D render objects.
//
// Render objects that want light embed a qmLightReceiver; light entities own
// render lights (qmRenderLight.h) and ambient boxes (qmAmbientLight.h). Once
// a frame, after the passes are culled and before they are packed, Update
// works out which lights and ambient boxes matter (those reaching the region
// around the visible receivers and the camera), moves the active lights into
// view space, and gives every visible receiver its ambient colour and up to
// four lights. The receivers are spread over three light jobs and the game
// thread. At pack time a lit render object writes its receiver's lights into
// shader constants.
//
// A receiver takes, in light-list order, every light whose mask shares a bit
// with its own and whose box overlaps its world box: the first four are
// kept, all are counted. Its ambient colour is its tint when the tint's
// alpha is not 0, else the global ambient blended with the ambient boxes
// that overlap it, each weighted by the share of the receiver's volume it
// covers (at most 16 boxes a receiver). A light of colour (0, 0, 0) never
// reaches a receiver.
//
// Registration happens on the game thread, never during Update.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "math/qmBox.h"
#include "render/qmRenderLight.h"

class qmAmbientLight;
class qmLightJob;
class qmRenderCommandList;
class qmRenderObject;
class qmRenderPass;

// MAX_LOCAL_AMBIENT_INFLUENCES: ambient boxes that may overlap one receiver.
#define MAX_LOCAL_AMBIENT_INFLUENCES 16

class qmLightReceiver {
public:
    static constexpr u32 kMaxLights = 4;

    // Registers with the manager when owner is given (Register otherwise).
    explicit qmLightReceiver(qmRenderObject* owner = nullptr);
    ~qmLightReceiver();
    qmLightReceiver(const qmLightReceiver&) = delete;
    qmLightReceiver& operator=(const qmLightReceiver&) = delete;

    void Register(qmRenderObject* owner);
    void Unregister();
    bool IsRegistered() const { return m_listNode.IsLinked(); }
    qmRenderObject* GetOwner() const { return m_owner; }

    void SetLightMask(u32 mask) { m_lightMask = mask; }
    u32 GetLightMask() const { return m_lightMask; }
    // An alpha other than 0 makes (r, g, b, a) the ambient colour.
    void SetTint(f32 r, f32 g, f32 b, f32 a);

    u32 GetLightCount() const { return m_numLights; }
    // Lights that matched this frame, before the cut at four.
    u32 GetMatchedLightCount() const { return m_numMatched; }
    const qmRenderLight* GetLight(u32 i) const { return i < m_numLights ? m_lights[i] : nullptr; }
    const f32* GetAmbient() const { return m_ambient; }
    const qmBox& GetWorldBox() const { return m_worldBox; }

    // Registers WriteVertexConstants fills: 12 in the tangent form, else 17.
    static u32 GetVertexConstantCount(bool tangentForm) { return tangentForm ? 12u : 17u; }
    // Without the tangent form the ambient colour first (one register); in
    // the tangent form with no lights the default light (mask bit 0); then
    // light i with mask bit i. out must hold GetVertexConstantCount
    // registers (4 floats each). Returns the number of registers written.
    u32 WriteVertexConstants(bool tangentForm, f32* out, u32* outMask) const;
    // The ambient colour at firstRegister, then the colour of each light
    // (the default light's when there is none).
    void WritePixelConstants(qmRenderCommandList& list, u32 firstRegister) const;

    // The manager's per-frame work on this receiver (any light job).
    void UpdateWorldBox();
    void Light();

    qmListNode<qmLightReceiver> m_listNode;

private:
    friend class qmLightManager;

    u32 m_lightMask;
    qmRenderObject* m_owner;
    f32 m_tint[4];
    qmBox m_worldBox;
    f32 m_ambient[4];
    const qmRenderLight* m_lights[kMaxLights];
    u32 m_numLights;
    u32 m_numMatched;
};

class qmLightManager {
public:
    static constexpr u32 kNumJobs = 3;

    // The pass's camera defines view space (the "Translucent" pass). Sets
    // the global ambient to (1, 1, 1, 1), the pre-pass value to 1, local
    // ambient on, the default light, and queues the light jobs (cores 0, 1
    // and 2) on the job pool when there is one; without a pool (or with
    // numJobs 0) the game thread lights every receiver itself.
    static void Init(qmRenderPass* pass, u32 numJobs = kNumJobs);
    // Stops the light jobs (each ends once it has answered).
    static void StopJobs();
    // StopJobs; the lists stay as they are (their owners unregister).
    static void Shutdown();
    static bool IsInitialised();

    static void AddReceiver(qmLightReceiver* receiver);
    static void RemoveReceiver(qmLightReceiver* receiver);
    static void AddLight(qmRenderLight* light);
    static void RemoveLight(qmRenderLight* light);
    static void AddAmbientLight(qmAmbientLight* ambientLight);
    static void RemoveAmbientLight(qmAmbientLight* ambientLight);

    // The first light in the list whose name hash is the name's, or null.
    static qmRenderLight* FindLight(const char* name);
    static const qmRenderLight* GetDefaultLight();

    static void SetGlobalAmbient(f32 r, f32 g, f32 b, f32 a);
    static const f32* GetGlobalAmbient();
    static void SetLightPrePassValue(f32 value);
    static f32 GetLightPrePassValue();
    static void SetLocalAmbientEnabled(bool enabled);
    static bool IsLocalAmbientEnabled();
    static void SetPass(qmRenderPass* pass);
    static qmRenderPass* GetPass();

    static u32 GetNumReceivers();
    static u32 GetNumLights();
    static u32 GetNumAmbientLights();
    // The receivers lit by the last Update.
    static u32 GetNumVisibleReceivers();

    // Once a frame on the game thread, after culling (nothing when the pass
    // has no camera).
    static void Update(f32 frameTime);

    // The ambient colour for a receiver box (rgb, alpha 0) from the ambient
    // boxes now in the list (all registered ones outside Update).
    static void ComputeLocalAmbient(const qmBox& box, f32 out[4]);

private:
    friend class qmLightJob;
    friend class qmLightReceiver;
    // Lights receivers until the interlocked index passes the count.
    static void LightReceivers();
};
