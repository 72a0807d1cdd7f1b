// The camera's visibility tests against hand-worked views: the frustum test
// of a 90-degree perspective camera, whose side planes at depth 10 lie 10
// units either side of the axis (at 45 degrees), with the margins enlarging
// the sphere.
#include <gtest/gtest.h>

#include "framework/qmCameraBase.h"
#include "math/qmMatrix44.h"

TEST(qmCameraBaseTest, FrustumTestEnlargesTheSphereByTheMeanMargin)
{
    qmCameraBase camera;
    camera.m_projection = qmCamera::PerspectiveFov(1.5707964f, 1.0f, 1.0f, 100.0f);
    camera.m_view = qmMatrix44::LookAt(qmVec(0.0f, 0.0f, 0.0f), qmVec(0.0f, 0.0f, 1.0f), qmVec(0.0f, 1.0f, 0.0f));
    camera.UpdateViewProjection();
    // Signed distances to the right plane: (10 - x) / sqrt(2).
    EXPECT_TRUE(camera.IsVisibleInFrustum(10.5f, 0.0f, 10.0f, 1.0f, 1.0f, 1.0f));   // -0.35
    EXPECT_FALSE(camera.IsVisibleInFrustum(12.0f, 0.0f, 10.0f, 1.0f, 1.0f, 1.0f));  // -1.41
    EXPECT_TRUE(camera.IsVisibleInFrustum(12.0f, 0.0f, 10.0f, 1.0f, 1.5f, 2.5f));   // radius 2
    EXPECT_FALSE(camera.IsVisibleInFrustum(0.0f, 0.0f, -3.0f, 1.0f, 1.0f, 1.0f));   // behind the near plane
}
