/*
 * Owns a particle block and steps it with position Verlet plus repeated distance-constraint
 * relaxation. SetParticles must run before SetParticle and SetConstraint, since both index into
 * the arrays it carves out of one allocation. Calling SetParticles again frees the old block and
 * leaves the body empty until the new particles are placed. Update runs the base entity update,
 * then PreIntegrate, integration, SatisfyConstraints and PostSolve in that order.
 */
#include "framework/frSoftBody.h"

#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "framework/qmEntityDesc.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

frSoftBody::frSoftBody(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frEntity(desc, parent, environment),
      m_positions(nullptr),
      m_previousPositions(nullptr),
      m_accelerations(nullptr),
      m_constraints(nullptr),
      m_inverseMasses(nullptr),
      m_particleCount(0),
      m_constraintCount(0),
      m_iterationCount(kDefaultIterations)
{
    SetTypeId(ENTITYTYPE_FRSOFTBODY);
    if (desc)
        PopulateDescMembers(desc);
    // The count is set again after the description is read, so the body always starts with 5
    // iterations.
    m_iterationCount = kDefaultIterations;
}

frSoftBody::~frSoftBody() { FreeParticles(); }

void frSoftBody::PopulateDescMembers(const void* desc) { qmCheckDesc(desc, "frSoftBody"); }

void frSoftBody::FreeParticles()
{
    // Only m_positions is freed, because the other arrays point inside the same block.
    qmHeap::Free(m_positions);
    m_positions = m_previousPositions = m_accelerations = nullptr;
    m_constraints = nullptr;
    m_inverseMasses = nullptr;
    m_particleCount = m_constraintCount = 0;
}

bool frSoftBody::SetParticles(u32 particleCount, u32 constraintCount, qmHeap* heap)
{
    FreeParticles();
    // Asking for nothing succeeds and leaves the body without particles.
    if (particleCount == 0 && constraintCount == 0)
        return true;
    // Constraints name particles: a set of constraints needs one at least.
    if (particleCount == 0) {
        qmSystem::DebugPrint("frSoftBody::SetParticles(ERROR) \"%s\": %u constraints without particles\n", GetName(),
                             constraintCount);
        return false;
    }
    // The sizes are computed in 64 bits so large counts cannot wrap. For example, 100 particles
    // and 50 constraints need 300 qmVec, 100 floats and 50 constraints.
    const u64 vectors = static_cast<u64>(particleCount) * sizeof(qmVec) * 3;
    const u64 masses = static_cast<u64>(particleCount) * sizeof(f32);
    const u64 constraints = static_cast<u64>(constraintCount) * sizeof(frSoftBodyConstraint);
    const u64 bytes = vectors + masses + constraints;
    if (!heap)
        heap = g_engineHeap;
    // Blocks over 0x7FFFFFFF bytes, and a missing heap, both give no block and take the error
    // path.
    void* block = bytes <= 0x7FFFFFFFu && heap ? QM_ALLOC(heap, static_cast<size_t>(bytes)) : nullptr;
    if (!block) {
        qmSystem::DebugPrint("frSoftBody::SetParticles(ERROR) \"%s\": no memory for %u particles and %u "
                             "constraints\n",
                             GetName(), particleCount, constraintCount);
        return false;
    }
    u8* at = static_cast<u8*>(block);
    m_positions = reinterpret_cast<qmVec*>(at);
    m_previousPositions = m_positions + particleCount;
    m_accelerations = m_previousPositions + particleCount;
    m_inverseMasses = reinterpret_cast<f32*>(m_accelerations + particleCount);
    m_constraints = reinterpret_cast<frSoftBodyConstraint*>(m_inverseMasses + particleCount);
    // Positions, previous positions and accelerations lie back to back, so one loop over three
    // times the count zeroes all three.
    for (u32 i = 0; i < particleCount * 3; ++i)
        new (&m_positions[i]) qmVec();
    for (u32 i = 0; i < particleCount; ++i)
        m_inverseMasses[i] = 1.0f;
    for (u32 i = 0; i < constraintCount; ++i)
        m_constraints[i] = frSoftBodyConstraint{0, 0, 1.0f};
    m_particleCount = particleCount;
    m_constraintCount = constraintCount;
    return true;
}

void frSoftBody::SetParticle(u32 i, const qmVec& p, f32 inverseMass)
{
    if (i >= m_particleCount) {
        qmSystem::DebugPrint("frSoftBody::SetParticle(ERROR) \"%s\": particle %u is past the %u particles\n",
                             GetName(), i, m_particleCount);
        return;
    }
    m_positions[i] = p;
    // Setting both positions equal gives the particle zero velocity, since velocity is implied by
    // position minus previous position.
    m_previousPositions[i] = p;
    m_inverseMasses[i] = inverseMass;
}

bool frSoftBody::SetConstraint(u32 i, u32 a, u32 b, f32 restLength)
{
    if (i >= m_constraintCount || a >= m_particleCount || b >= m_particleCount) {
        qmSystem::DebugPrint("frSoftBody::SetConstraint(ERROR) \"%s\": constraint %u (particles %u and %u) is past "
                             "the %u constraints or %u particles\n",
                             GetName(), i, a, b, m_constraintCount, m_particleCount);
        return false;
    }
    m_constraints[i] = frSoftBodyConstraint{a, b, restLength};
    return true;
}

void frSoftBody::Update(f32 seconds)
{
    frEntity::Update(seconds);
    PreIntegrate();
    // The step is x' = x + (x - prev) + a * dt squared. With p = 1, q = 0.9 and no acceleration,
    // the new position is 1.1.
    const f32 t = seconds * seconds;
    for (u32 i = 0; i < m_particleCount; ++i) {
        const qmVec p = m_positions[i];
        const qmVec q = m_previousPositions[i];
        m_positions[i] = p + (p - q) + m_accelerations[i] * t;
        m_previousPositions[i] = p;
    }
    SatisfyConstraints();
    // PostSolve sees positions after both integration and the constraints.
    PostSolve();
}

void frSoftBody::SatisfyConstraints()
{
    for (u32 iteration = 0; iteration < m_iterationCount; ++iteration) {
        for (u32 i = 0; i < m_constraintCount; ++i) {
            const frSoftBodyConstraint& constraint = m_constraints[i];
            const f32 wa = m_inverseMasses[constraint.a];
            const f32 wb = m_inverseMasses[constraint.b];
            const f32 w = wa + wb;
            // Two fixed particles cannot move, and dividing by w would fail.
            if (w == 0.0f)
                continue;
            qmVec& pa = m_positions[constraint.a];
            qmVec& pb = m_positions[constraint.b];
            const qmVec delta = pb - pa;
            const f32 c = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
            // Coincident particles give no direction to push along.
            if (c == 0.0f)
                continue;
            const f32 deltaLength = constraint.restLength;
            QM_ASSERT_TEXT(deltaLength > 0.0f, "deltaLength > 0.0f");
            if (!(deltaLength > 0.0f))
                continue;
            // Two Newton steps towards sqrt(c), from the rest length.
            f32 len = deltaLength;
            // This solves len squared = c starting from the rest length. With rest 1 and an actual
            // length of 2 (c = 4), the first step gives 2.5 and the second 2.05.
            len = len - (len * len - c) / (2.0f * len);
            if (len == 0.0f)
                continue;
            len = len - (len * len - c) / (2.0f * len);
            if (len == 0.0f)
                continue;
            // With wa = wb = 1, len 2 and rest 1, k is 1/4, so each end moves a quarter of delta
            // and the gap shrinks from 2 to 1. A heavier particle, with a smaller inverse mass,
            // moves less. Since len is only estimated, the correction is approximate.
            const f32 k = (len - deltaLength) / (w * len);
            pa += delta * (wa * k);
            pb -= delta * (wb * k);
        }
    }
}
