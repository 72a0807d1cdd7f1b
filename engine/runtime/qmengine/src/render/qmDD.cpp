/*
 * Holds the single qmDebugDraw behind static calls. Init creates it in the given pass and lends
 * that pass the 2D camera. Update and DrawText forward only while it exists. Shutdown undoes Init
 * in reverse order.
 */
#include "render/qmDD.h"

#include "base/qmAssert.h"
#include "memory/qmMemory.h"
#include "render/qmCamera2D.h"
#include "render/qmDebugDraw.h"
#include "render/qmRenderPass.h"

qmDebugDraw* qmDD::m_pDebugDraw = nullptr;

void qmDD::Init(qmRenderPass* pass)
{
    QM_ASSERT_TEXT(!m_pDebugDraw, "! m_pDebugDraw");
    // The early return keeps the first debug draw even when the assertion does not stop execution.
    if (m_pDebugDraw)
        return;
    m_pDebugDraw = QM_NEW(s_miscHeap) qmDebugDraw(pass, kMaxTriangleVerts, kMaxLineVerts);
    // Positions are world units of the 2D camera (qmDD's pixel helpers): a
    // pass still on the default camera is given it.
    if (pass && pass->GetCamera() == &qmRenderPass::GetDefaultCamera())
        pass->SetCamera(&qmCamera2D::GetInstance());
}

void qmDD::Update(f32 seconds)
{
    if (m_pDebugDraw)
        m_pDebugDraw->Update(seconds);
}

void qmDD::DrawText(f32 x, f32 y, const char* text, u32 colour, f32 duration, u32 pointSize)
{
    if (m_pDebugDraw)
        m_pDebugDraw->DrawText(x, y, text, colour, duration, pointSize);
}

void qmDD::Shutdown()
{
    if (!m_pDebugDraw)
        return;
    qmRenderPass* pass = m_pDebugDraw->GetRenderPass();
    // The pass is detached only if it still holds the 2D camera, so a camera set on it since Init
    // stays.
    if (pass && pass->GetCamera() == &qmCamera2D::GetInstance())
        pass->SetCamera(nullptr);
    // The debug draw is shut down before deletion, and the pointer is cleared so later calls do
    // nothing.
    m_pDebugDraw->Shutdown();
    QM_DELETE(m_pDebugDraw);
    m_pDebugDraw = nullptr;
}
