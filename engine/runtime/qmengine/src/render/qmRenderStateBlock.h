// The render states of one render pass, applied to a command list through
// its state cache.
#pragma once

#include "base/qmTypes.h"

class qmRenderCommandList;

class qmRenderStateBlock {
public:
    qmRenderStateBlock();
    // Appends each state that differs from the list's cache, in this order:
    // depth write, colour write, depth test, blend enable, alpha test, blend
    // factors, cull mode, depth function.
    void Apply(qmRenderCommandList& list) const;

    u8 m_depthWrite;
    u8 m_depthTest;
    u8 m_blendEnable;
    u8 m_colorWriteAlpha;
    u8 m_colorWriteRed;
    u8 m_colorWriteGreen;
    u8 m_colorWriteBlue;
    s32 m_alphaFunc;
    s32 m_alphaRef;
    s32 m_srcBlend;
    s32 m_destBlend;
    s32 m_srcBlendAlpha;
    s32 m_destBlendAlpha;
    s32 m_cullMode;
    s32 m_depthFunc;
};
