// qmRenderObjectGAnimMesh: draws one mesh of a model, either one mesh record
// of an animated mesh resource (a part of qmAnimMesh) or one mesh of a static
// mesh resource (qmStaticMesh).
//
// It owns one batch object per batch (triangle group), so that each batch can
// sit in the opaque or the translucent pass on its own: a batch whose layer-0
// diffuse map is missing or DXT1 is opaque, any other is translucent. The
// object itself joins the opaque pass too and draws nothing there while its
// batches are in passes. It carries the bone matrices of a skinned mesh (at
// most kMaxBones are drawn; a mesh bound to more is reported when it is made
// and drawn with the first kMaxBones), the shading parameters, and a light
// receiver.
//
// Packing a batch: nothing until the object has been placed twice and while
// its alpha (the secondary colour's alpha byte) is 0. Otherwise the shader
// variant comes from the permutation selectors (SelectShader), the vertex
// constants are world-view c0-c3, projection c4-c7, (tangent frames) the
// transpose of world-view c8-c11, the receiver's lights from c8 (17
// registers, with the active-light mask in b0-b3) or c12 (12 registers, tangent
// frames), c26 the mip-level view scale, c27 the depth fog, c28 the projected
// texture, c29 onward the bones (skinned) or the deform vectors (rigid), c31
// the texture-coordinate offset (rigid). Pixel constants: c0 primary colour,
// c1 secondary colour, c2 (pass scale, pre-pass value, shading value,
// shading index), c3 ambient or rim colour, c4-c7 light colours (tangent
// frames), c8 fog colour. A partly transparent object in a pass without the
// opaque pass flag is drawn twice: depth only, then colour with depth
// function equal.
//
// The depth fog and the performance HUD's mip-level and shading views are
// inputs of their own modules (SetDepthFogEnabled; the HUD sets
// SetShowMipLevels and SetShowShading each update).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "render/qmLightManager.h"
#include "render/qmMeshManager.h"
#include "render/qmRenderObject.h"
#include "render/qmShaders.h"

class qmRenderObjectGAnimMesh;
class qmTexture;

// One batch of a qmRenderObjectGAnimMesh, packed through its owner.
class qmRenderObjectGAnimMeshBatch : public qmRenderObject {
public:
    qmRenderObjectGAnimMeshBatch(qmRenderObjectGAnimMesh* owner, u32 index);
    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;

    qmRenderObjectGAnimMesh* m_owner;
    u32 m_index;
};

class qmRenderObjectGAnimMesh : public qmRenderObject {
public:
    static constexpr u32 kMaxBones = 51;
    static constexpr u32 kFirstBoneRegister = 29;
    enum DrawFlags : u32 {
        kDrawFlag_DepthFog = 1,
        kDrawFlag_ProjectedTexture = 2,
    };

    // What decides a batch's shader (the flags before the variant rules).
    struct ShaderInputs {
        bool fog;
        bool rigid;
        bool tangent;
        bool vertexColour;
        bool twoLayers;
        bool selfIllumination;
        bool normalMap;
        bool specular;
        bool overlay;
        bool mipLevelView;
        bool deform;
        bool projectedTexture;
        bool texCoordOffset;
        u32 lights;  // 0..4
    };
    struct ShaderChoice {
        qmShaders::Selector selector;
        u32 mask;  // feature i = bit i
    };
    // The selector and feature mask of a batch: with tangent frames but no
    // normal or specular map the normal map is forced on; no lights clear
    // the normal and specular maps; the projected texture clears the
    // specular map.
    static ShaderChoice ChooseShader(const ShaderInputs& inputs);

    // Null (after a report) for a mesh without batches or an index past the
    // resource's meshes. The object takes its own reference on the resource.
    static qmRenderObjectGAnimMesh* CreateForAnimMesh(qmMeshManager::AnimMesh* resource,
                                                      const qmMeshManager::AnimMesh::Mesh* mesh, u32 numBones);
    static qmRenderObjectGAnimMesh* CreateForStaticMesh(qmMeshManager::StaticMesh* resource, u32 index);
    // Destructor, then the block is freed. Null is ignored.
    static void Destroy(qmRenderObjectGAnimMesh* object);

    void Pack(qmRenderPass* pass, qmRenderCommandList& list) override;
    void PackBatch(qmRenderPass* pass, qmRenderCommandList& list, u32 batch);

    const qmMeshBatch* GetBatch(u32 i) const;
    u32 GetBatchCount() const;
    qmVertexBufferBase* GetVertexBuffer() const;
    qmIndexBuffer* GetIndexBuffer() const;
    qmRenderObjectGAnimMeshBatch* GetBatchObject(u32 i) const { return i < m_numBatches ? &m_batches[i] : nullptr; }
    bool IsRigid() const;
    bool HasTangentFrames() const;
    bool HasVertexColour() const;

    void AddToPasses(qmRenderPass* opaque, qmRenderPass* translucent);
    void RemoveFromPasses(qmRenderPass* opaque, qmRenderPass* translucent);
    // The pass a batch belongs in: translucent unless its layer-0 diffuse
    // map is missing or DXT1.
    bool IsBatchTranslucent(u32 batch) const;
    // The box on the object and every batch object, which are culled
    // against the pass camera from then on.
    void SetBounds(const qmVec& min, const qmVec& max);
    void UpdateStaticBounds();
    void SetWorldMatrixAll(const qmMatrix44& matrix);
    // One more placement, counted up to 2.
    void CountUpdate()
    {
        if (m_updateCount < 2)
            ++m_updateCount;
    }
    qmTexture* SetBatchTexture(qmTexture* texture, u32 index);
    void SetProjectedTexture(qmTexture* texture);
    void SetProjectedTextureOverride(qmTexture* texture) { m_projectedOverride = texture; }
    void SetViewZOffset(f32 offset, u8 mode)
    {
        m_viewZOffset = offset;
        m_viewZOffsetMode = mode;
    }
    void SetAlpha(f32 alpha);

    f32* GetBoneMatrices() const { return m_boneMatrices; }
    u32 GetBoneCount() const { return m_numBones; }
    qmLightReceiver& GetLightReceiver() { return m_lightReceiver; }

    // Inputs of other modules, off until those modules set them.
    static void SetDepthFogEnabled(bool enabled) { s_depthFog = enabled; }
    static void SetDepthFog(f32 nearDistance, f32 farDistance, u32 colour);
    static void SetShowMipLevels(bool on) { s_showMipLevels = on; }
    static void SetShowShading(bool on) { s_showShading = on; }

    qmRenderObjectListNode m_ownerNode;  // in the owning component's list
    qmMeshManager::AnimMesh* m_animMesh;
    const qmMeshManager::AnimMesh::Mesh* m_animMeshRecord;
    qmMeshManager::StaticMesh* m_staticMesh;
    u32 m_staticIndex;
    s32 m_cullMode;
    u8 m_mirror;
    u8 m_updateCount;
    u32 m_numBones;
    f32* m_boneMatrices;  // 16 floats a bone, the runtime's layout
    qmLightReceiver m_lightReceiver;
    u32 m_rimColour;
    u32 m_primaryColour;
    u32 m_secondaryColour;
    u8 m_deform;
    f32 m_deformA[3];
    f32 m_deformB[3];
    f32 m_deformShared;
    u8 m_texCoordOffsetOn;
    f32 m_texCoordOffset[3];
    f32 m_dofMultiplier;
    u8 m_shadingIndex;
    u32 m_drawFlags;
    f32 m_shadingValue;
    f32 m_viewZOffset;
    u8 m_viewZOffsetMode;
    qmTexture** m_batchTextures;
    qmTexture* m_projectedOverride;
    u8 m_batchesInPasses;
    u32 m_numBatches;
    qmRenderObjectGAnimMeshBatch* m_batches;
    u8 m_noPrepassScale;

private:
    qmRenderObjectGAnimMesh(u32 numBones, u32 numBatches, f32* bones, qmTexture** overrides,
                            qmRenderObjectGAnimMeshBatch* batches);
    ~qmRenderObjectGAnimMesh() override;
    static qmRenderObjectGAnimMesh* Allocate(u32 numBones, u32 numBatches);
    const qmMeshBatch* GetBatches() const;
    qmTexture* GetOverlayTexture() const;

    static bool s_depthFog;
    static f32 s_fogNear;
    static f32 s_fogFar;
    static u32 s_fogColour;
    static bool s_showMipLevels;
    static bool s_showShading;
};
