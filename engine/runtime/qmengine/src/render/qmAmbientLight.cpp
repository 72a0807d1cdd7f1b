/*
 * Registers each ambient light with qmLightManager when it is built and removes it on destruction
 * while it is still linked.
 */
#include "render/qmAmbientLight.h"

#include "render/qmLightManager.h"

qmAmbientLight::qmAmbientLight() : m_listNode(this), m_colour{0.0f, 0.0f, 0.0f}
{
    qmLightManager::AddAmbientLight(this);
}

qmAmbientLight::qmAmbientLight(const qmBox& box, f32 r, f32 g, f32 b) : m_listNode(this), m_box(box), m_colour{r, g, b}
{
    qmLightManager::AddAmbientLight(this);
}

qmAmbientLight::~qmAmbientLight()
{
    if (m_listNode.IsLinked())
        qmLightManager::RemoveAmbientLight(this);
}
