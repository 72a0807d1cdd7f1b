// Render object transforms: the setters mark the world bounds stale, and
// UpdateBounds rebuilds the sphere from the local box only when they are.
#include <gtest/gtest.h>

#include <cmath>

#include "math/qmQuaternion.h"
#include "render/qmRenderObject.h"

namespace {

class TransformedObject : public qmRenderObject {
public:
    void Pack(qmRenderPass*, qmRenderCommandList&) override {}
};

qmBox Box(qmVec centre, qmVec halfExtents)
{
    qmBox box;
    box.m_centre = centre;
    box.m_halfExtents = halfExtents;
    return box;
}

}  // namespace

TEST(qmRenderObjectTransform, SphereFollowsTheMatrixOnlyWhenUpdated)
{
    TransformedObject object;
    object.SetLocalBounds(Box(qmVec(1.0f, 0.0f, 0.0f), qmVec(3.0f, 4.0f, 0.0f)));
    object.UpdateBounds();
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_centre.x, 1.0f);
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_radius, 5.0f);

    object.SetPosition(10.0f, 20.0f, 30.0f);
    EXPECT_FALSE(object.TestFlags(qmRenderObject::kFlag_BoundsValid));
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_centre.x, 1.0f);  // not yet
    object.UpdateBounds();
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_centre.x, 11.0f);
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_centre.z, 30.0f);

    // Scaled axes: the radius grows by the longest axis column.
    const qmQuaternion quarterTurn = qmQuaternion::FromAxisAngle(1.57079633f, qmVec(0.0f, 0.0f, 1.0f));
    object.SetTransformScaled(quarterTurn, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    object.UpdateBounds();
    EXPECT_NEAR(object.GetWorldSphere().m_radius, 15.0f, 1e-4f);
    // The box centre (1, 0, 0) scaled by 2 and turned a quarter about z.
    EXPECT_NEAR(object.GetWorldSphere().m_centre.x, 0.0f, 1e-4f);
    EXPECT_NEAR(object.GetWorldSphere().m_centre.y, 2.0f, 1e-4f);

    object.SetDepth(-7.0f);
    object.UpdateBounds();
    EXPECT_FLOAT_EQ(object.GetPosition().z, -7.0f);
    EXPECT_FLOAT_EQ(object.GetWorldSphere().m_centre.z, -7.0f);
}
