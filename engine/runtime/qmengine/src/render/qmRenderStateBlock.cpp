#include "render/qmRenderStateBlock.h"

#include "render/qmRenderCommandList.h"

qmRenderStateBlock::qmRenderStateBlock()
    : m_depthWrite(0),
      m_depthTest(1),
      m_blendEnable(1),
      m_colorWriteAlpha(1),
      m_colorWriteRed(1),
      m_colorWriteGreen(1),
      m_colorWriteBlue(1),
      m_alphaFunc(5),       // greater
      m_alphaRef(0),
      m_srcBlend(5),        // source alpha
      m_destBlend(6),       // inverse source alpha
      m_srcBlendAlpha(2),   // one
      m_destBlendAlpha(1),  // zero
      m_cullMode(1),        // none
      m_depthFunc(2)        // less
{
}

void qmRenderStateBlock::Apply(qmRenderCommandList& list) const
{
    // Each writer appends only what the list's cache does not already hold.
    list.SetDepthWrite(m_depthWrite);
    list.SetColorWrite(m_colorWriteAlpha, m_colorWriteRed, m_colorWriteGreen, m_colorWriteBlue);
    list.SetDepthTest(m_depthTest);
    list.SetBlendEnable(m_blendEnable);
    list.SetAlphaTest(m_alphaFunc, m_alphaRef);
    list.SetBlendFunc(m_srcBlend, m_destBlend, m_srcBlendAlpha, m_destBlendAlpha);
    list.SetCullMode(m_cullMode);
    list.SetDepthFunc(m_depthFunc);
}
