/*
 * Checks that an entity's body and components are updated inside the frame of the entity's groove.
 * Before each test the fixture writes a level with two grooves, one of them with parallax, and
 * builds an environment with a groove manager from it. Each case docks a probing body and adds a
 * probing component, then updates the entity once. It compares the frame each of them found on top
 * of the foundation stack with the frame expected for that groove.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "GrooveLevelTest.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "render/qmGrooveManager.h"

namespace {

// Remembers the frame on top of the foundation stack when it is updated.
class FrameProbe : public qmComponent {
public:
    // The top frame is copied at the moment the entity updates this component, so it holds
    // whatever frame the entity pushed for its components.
    void Update(f32) override { qmFoundationStack::GetTop(m_position, m_rotation, m_scale); }
    qmVec m_position, m_scale;
    qmQuaternion m_rotation;
};

class ProbeBody : public FakeBody {
public:
    using FakeBody::FakeBody;
    void Update(f32 seconds) override
    {
        FakeBody::Update(seconds);
        // The frame is read after the base update, while the body is still being updated, so it
        // records the frame in force for the body.
        qmFoundationStack::GetTop(m_frame, m_rotation, m_scale);
    }
    qmVec m_frame, m_scale;
    qmQuaternion m_rotation;
};

// Grooves: 0 "play" without parallax, 1 "far" with parallax (0.5, 0.25).
class frEntityGrooveTest : public GrooveLevelTest {
protected:
    void SetUp() override
    {
        GrooveLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteLevel("lane", "lane1", {{"play", 0.0f, 0.0f, 0.0f}, {"far", 0.5f, 0.25f, 10.0f}});
        m_env.reset(new frEnvironment(nullptr, nullptr, nullptr, &m_camera));
        m_env->SetFullTeardown(true);
        m_env->SetNames("lane:lane1");
        GiveGrooveFiles(*m_env);
        m_env->CreateGrooveManager();
        // The check is an assertion, so an environment that failed to build ends the set-up before
        // any test uses it.
        ASSERT_TRUE(m_env->IsReady());
    }
    void TearDown() override
    {
        // The environment is released first, undoing the set-up in reverse order.
        m_env.reset();
        GrooveLevelTest::TearDown();
    }

    std::unique_ptr<frEnvironment> m_env;
};

}  // namespace

TEST_F(frEntityGrooveTest, ComponentsAreDrawnInTheirGroove)
{
    qmGrooveManager* grooves = frEnvironment::GetGrooveManager();
    grooves->SetOffset(0, qmVec(3.0f, 0.0f, 0.0f));
    grooves->SetOffset(1, qmVec(1.0f, 2.0f, 0.0f));
    const qmVec at(4.0f, 5.0f, 6.0f);
    qmVec projected, factor;
    // The expected parallax frame comes from the environment's own projection of `at` in groove 1,
    // so the test does not restate that math; `factor` supplies the x and y scale.
    m_env->GrooveProject(projected, factor, 1, at.x, at.y, at.z);

    struct Case {
        s32 groove;
        qmVec bodyFrame, listedFrame, listedScale;
    };
    const Case cases[] = {
        // Parallax: the body keeps the plain position, the rest is projected.
        {1, at, projected, qmVec(factor.x, factor.y, 1.0f)},
        // No parallax: everything moves by the groove's offset.
        {0, at + qmVec(3.0f, 0.0f, 0.0f), at + qmVec(3.0f, 0.0f, 0.0f), qmVec(1.0f, 1.0f, 1.0f)},
        // No groove, or a groove past the count: the plain frame.
        {-1, at, at, qmVec(1.0f, 1.0f, 1.0f)},
        {5, at, at, qmVec(1.0f, 1.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groove);
        FoundationFrame frame;
        frEntity entity(nullptr, nullptr, m_env.get());
        entity.SetGrooveIndex(c.groove);
        ProbeBody* body = QM_NEW(s_miscHeap) ProbeBody(at);
        ASSERT_TRUE(entity.Dock(body, true));
        entity.SetPosition(at);
        FrameProbe* probe = QM_NEW(s_miscHeap) FrameProbe();
        entity.AddComponent(probe, true);
        entity.Update(1.0f / 60.0f);
        ExpectVecNear(body->m_frame, c.bodyFrame, kFrameTolerance);
        ExpectVecNear(probe->m_position, c.listedFrame, kFrameTolerance);
        ExpectVecNear(probe->m_scale, c.listedScale, kFrameTolerance);
        // A depth of 1 after the update means that whatever the entity pushed for its groove was
        // popped again.
        EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
    }
}
