// frBgMesh: background meshes placed in grooves. The environment installs
// the render passes that new background meshes draw in.
//
// This is the part the environment uses: the passes.
#pragma once

class qmRenderPass;

class frBgMesh {
public:
    // The opaque and translucent passes of the meshes made from now on.
    static void SetRenderPasses(qmRenderPass* opaquePass, qmRenderPass* translucentPass)
    {
        s_pOpaquePass = opaquePass;
        s_pTranslucentPass = translucentPass;
    }
    static qmRenderPass* GetOpaquePass() { return s_pOpaquePass; }
    static qmRenderPass* GetTranslucentPass() { return s_pTranslucentPass; }

private:
    static inline qmRenderPass* s_pOpaquePass = nullptr;
    static inline qmRenderPass* s_pTranslucentPass = nullptr;
};
