// The particle soft body: Verlet integration, constraint relaxation with its
// two-step length estimate (hand-worked cases), the hooks' order, fixed
// particles, and the checks on bad constraints and particle sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frSoftBody.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

frSoftBodyDesc SoftBodyDesc()
{
    frSoftBodyDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.entity.scale[0] = desc.entity.scale[1] = desc.entity.scale[2] = 1.0f;
    desc.entity.orientation[0] = 1.0f;
    std::strncpy(desc.entity.name, "cloth", sizeof(desc.entity.name) - 1);
    desc.radius = -1.0f;
    desc.grooveIndex = -1;
    return desc;
}

// Two particles joined by one constraint.
void MakePair(frSoftBody& body, const qmVec& a, f32 massA, const qmVec& b, f32 massB, f32 rest)
{
    ASSERT_TRUE(body.SetParticles(2, 1));
    body.SetParticle(0, a, massA);
    body.SetParticle(1, b, massB);
    ASSERT_TRUE(body.SetConstraint(0, 0, 1, rest));
}

// Logs the hooks and the x of particle 0 each one sees.
class HookedSoftBody : public frSoftBody {
public:
    using frSoftBody::frSoftBody;
    void PreIntegrate() override { Log("pre"); }
    void PostIntegrate() override { Log("post integrate"); }
    void PostSolve() override { Log("post solve"); }
    void SatisfyConstraints() override
    {
        Log("constraints");
        frSoftBody::SatisfyConstraints();
    }
    void Log(const char* what)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %.4f", what, GetParticleCount() ? GetPositions()[0].x : 0.0f);
        m_calls.push_back(text);
    }
    std::vector<std::string> m_calls;
};

}  // namespace

TEST(frSoftBodyTest, ConstraintRelaxationMatchesHandWorkedSteps)
{
    FoundationFrame frame;
    const frSoftBodyDesc desc = SoftBodyDesc();
    struct Case {
        const char* what;
        qmVec a, b;
        f32 massA, massB, rest;
        u32 iterations;
        qmVec expectA, expectB;
    };
    // Length estimates by two Newton steps from the rest length:
    // - (0,0,0)-(2,0,0), rest 1: 1 -> 2.5 -> 2.05, k = 1.05 / 2.05, a moves
    //   2 x 0.512195 = 1.024390; a second pass: 0.97561 apart, estimate
    //   0.9756098, k = -0.0250000, a moves back 0.0243902 to 1.0000000.
    // - equal masses (0,0,0)-(3,0,0), rest 1: 1 -> 5 -> 3.4, k = 2.4 / 6.8,
    //   each end moves 3 x 0.352941 = 1.058824 inwards.
    // - along y, (0,1,0)-(0,5,0) with b fixed, rest 2: c = 16, 2 -> 5 ->
    //   4.1, k = 2.1 / 4.1, a moves 4 x 0.512195 = 2.048780 up.
    const Case cases[] = {
        {"one pass, b fixed", {0, 0, 0}, {2, 0, 0}, 1, 0, 1, 1, {1.024390f, 0, 0}, {2, 0, 0}},
        {"two passes, b fixed", {0, 0, 0}, {2, 0, 0}, 1, 0, 1, 2, {1.0f, 0, 0}, {2, 0, 0}},
        {"equal masses", {0, 0, 0}, {3, 0, 0}, 1, 1, 1, 1, {1.058824f, 0, 0}, {1.941176f, 0, 0}},
        {"along y", {0, 1, 0}, {0, 5, 0}, 1, 0, 2, 1, {0, 3.048780f, 0}, {0, 5, 0}},
        {"both fixed: skipped", {0, 0, 0}, {2, 0, 0}, 0, 0, 1, 5, {0, 0, 0}, {2, 0, 0}},
        {"coincident: skipped", {1, 1, 1}, {1, 1, 1}, 1, 1, 1, 5, {1, 1, 1}, {1, 1, 1}},
        {"at rest length: unmoved", {0, 0, 0}, {0, 0, 1.5f}, 1, 1, 1.5f, 5, {0, 0, 0}, {0, 0, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frSoftBody body(&desc, nullptr, nullptr);
        MakePair(body, c.a, c.massA, c.b, c.massB, c.rest);
        body.SetIterationCount(c.iterations);
        body.SatisfyConstraints();
        ExpectVecNear(body.GetPositions()[0], c.expectA, 1e-5f);
        ExpectVecNear(body.GetPositions()[1], c.expectB, 1e-5f);
    }
}

TEST(frSoftBodyTest, UpdateIntegratesThenRelaxesFiveTimesBetweenTheHooks)
{
    FoundationFrame frame;
    const frSoftBodyDesc desc = SoftBodyDesc();
    HookedSoftBody body(&desc, nullptr, nullptr);
    EXPECT_EQ(body.GetIterationCount(), 5u);
    EXPECT_EQ(body.GetTypeId(), ENTITYTYPE_FRSOFTBODY);

    // Three particles: 0 moving with its own velocity and gravity, 1 and 2
    // joined, 2 fixed. Verlet: p + (p - q) + a t^2.
    ASSERT_TRUE(body.SetParticles(3, 1));
    body.SetParticle(0, qmVec(1, 0, 0), 1.0f);
    body.GetPreviousPositions()[0] = qmVec(0.5f, 0, 0);
    body.GetAccelerations()[0] = qmVec(0, -10, 0);
    body.SetParticle(1, qmVec(0, 0, 0), 1.0f);
    body.SetParticle(2, qmVec(0, 0, 2), 0.0f);
    ASSERT_TRUE(body.SetConstraint(0, 1, 2, 1.0f));

    body.Update(0.1f);
    ExpectVecNear(body.GetPositions()[0], qmVec(1.5f, -0.1f, 0), 1e-6f);
    ExpectVecNear(body.GetPreviousPositions()[0], qmVec(1, 0, 0), 1e-6f);
    // The pair relaxes towards its rest length of 1 (five passes get it
    // within a hair); the fixed particle 2 stays where it was.
    const qmVec* p = body.GetPositions();
    ExpectVecNear(p[2], qmVec(0, 0, 2), 0.0f);
    const qmVec d = p[2] - p[1];
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-4f);

    const std::vector<std::string> expected = {"pre 1.0000", "constraints 1.5000", "post solve 1.5000"};
    EXPECT_EQ(body.m_calls, expected);  // integration between pre and constraints; PostIntegrate never
}

TEST(frSoftBodyTest, WithoutParticlesOnlyTheEntityUpdateAndHooksRun)
{
    FoundationFrame frame;
    const frSoftBodyDesc desc = SoftBodyDesc();
    qmEntity* made = qmFactory::Create(ENTITYTYPE_FRSOFTBODY, &desc, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    frSoftBody* body = static_cast<frSoftBody*>(made);
    EXPECT_EQ(body->GetParticleCount(), 0u);
    EXPECT_EQ(body->GetConstraintCount(), 0u);
    EXPECT_EQ(body->GetPositions(), nullptr);
    EXPECT_EQ(body->GetIterationCount(), 5u);
    EXPECT_STREQ(body->GetName(), "cloth");
    body->Update(1.0f / 60.0f);
    QM_DELETE(made);

    // Made without a description: nothing is reported.
    AssertRecorder rec;
    frSoftBody bare(nullptr, nullptr, nullptr);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(bare.GetIterationCount(), 5u);
}

TEST(frSoftBodyTest, BadConstraintsAndSetsAreReportedAndSafe)
{
    FoundationFrame frame;
    const frSoftBodyDesc desc = SoftBodyDesc();
    frSoftBody body(&desc, nullptr, nullptr);

    // A rest length of 0 (or less) fails the check and the constraint is
    // skipped: nothing becomes NaN.
    for (f32 rest : {0.0f, -1.0f}) {
        AssertRecorder rec;
        MakePair(body, qmVec(0, 0, 0), 1, qmVec(2, 0, 0), 1, rest);
        body.SatisfyConstraints();
        EXPECT_TRUE(rec.Saw("deltaLength > 0.0f")) << rest;
        ExpectVecNear(body.GetPositions()[0], qmVec(0, 0, 0), 0.0f);
        ExpectVecNear(body.GetPositions()[1], qmVec(2, 0, 0), 0.0f);
    }

    DebugOutputCapture out;
    ASSERT_TRUE(body.SetParticles(2, 2));
    struct Bad {
        u32 index, a, b;
    };
    const Bad bad[] = {{2, 0, 1}, {0, 2, 1}, {1, 0, 7}, {0xFFFFFFFFu, 0, 0}};
    for (const Bad& c : bad) {
        out.Clear();
        EXPECT_FALSE(body.SetConstraint(c.index, c.a, c.b, 1.0f));
        EXPECT_NE(out.Text().find("frSoftBody::SetConstraint(ERROR)"), std::string::npos) << out.Text();
    }
    // Refused constraints leave the defaults (particle 0 to itself: skipped).
    EXPECT_EQ(body.GetConstraints()[0].a, 0u);
    EXPECT_EQ(body.GetConstraints()[0].b, 0u);
    body.SetParticle(0, qmVec(1, 2, 3), 1.0f);
    body.SatisfyConstraints();
    ExpectVecNear(body.GetPositions()[0], qmVec(1, 2, 3), 0.0f);

    out.Clear();
    body.SetParticle(5, qmVec(), 1.0f);
    EXPECT_NE(out.Text().find("frSoftBody::SetParticle(ERROR)"), std::string::npos);

    // Constraints without particles are refused; the body is left empty.
    out.Clear();
    EXPECT_FALSE(body.SetParticles(0, 3));
    EXPECT_NE(out.Text().find("frSoftBody::SetParticles(ERROR)"), std::string::npos);
    EXPECT_EQ(body.GetParticleCount(), 0u);
    EXPECT_EQ(body.GetConstraintCount(), 0u);
    body.Update(0.1f);

    // An emptied set frees its block; a new one starts at rest.
    ASSERT_TRUE(body.SetParticles(4, 0));
    EXPECT_TRUE(body.SetParticles(0, 0));
    EXPECT_EQ(body.GetPositions(), nullptr);
}
