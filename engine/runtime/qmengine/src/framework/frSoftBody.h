// frSoftBody: a particle soft body (Verlet integration with distance
// constraints). Each update integrates every particle from its position,
// previous position and acceleration, then relaxes the constraints a fixed
// number of times (5) in array order, each constraint's current length
// estimated by two Newton steps from its rest length (no square root).
// A particle with inverse mass 0 is fixed.
//
// The particle data lives in one heap block (positions first, then previous
// positions, accelerations, inverse masses and constraints) that the body
// owns; a body built from a description has none until SetParticles gives
// it a set. Derived bodies hook in before integration (PreIntegrate) and
// after the constraints (PostSolve).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/frEntity.h"
#include "math/qmVec.h"

class qmHeap;

struct frSoftBodyConstraint {
    u32 a;
    u32 b;
    f32 restLength;
};

class frSoftBody : public frEntity {
public:
    enum { kDefaultIterations = 5 };

    // The description part is only checked (it has none of its own).
    frSoftBody(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // Frees the particle block.
    ~frSoftBody() override;

    // frEntity update, PreIntegrate, integration, SatisfyConstraints,
    // PostSolve.
    void Update(f32 seconds) override;

    // Iteration count passes over the constraints. A rest length of 0 or
    // less fails the check "deltaLength > 0.0f" and the constraint is
    // skipped.
    virtual void SatisfyConstraints();
    virtual void PreIntegrate() {}
    // Not called by the body.
    virtual void PostIntegrate() {}
    virtual void PostSolve() {}

    void PopulateDescMembers(const void* desc);

    // Replaces the particle set with one block (from heap, or the engine
    // heap when null) for that many particles and constraints: positions,
    // previous positions and accelerations zero, inverse masses 1, every
    // constraint joining particle 0 to itself with rest length 1 until set.
    // False (reported, the body left without particles) when the block
    // cannot be had.
    bool SetParticles(u32 particleCount, u32 constraintCount, qmHeap* heap = nullptr);
    // Places particle i and its previous position at p (at rest).
    void SetParticle(u32 i, const qmVec& p, f32 inverseMass);
    // Constraint i between particles a and b; an index past the set is
    // reported and the constraint is left as it was.
    bool SetConstraint(u32 i, u32 a, u32 b, f32 restLength);

    u32 GetParticleCount() const { return m_particleCount; }
    u32 GetConstraintCount() const { return m_constraintCount; }
    u32 GetIterationCount() const { return m_iterationCount; }
    void SetIterationCount(u32 count) { m_iterationCount = count; }
    qmVec* GetPositions() { return m_positions; }
    const qmVec* GetPositions() const { return m_positions; }
    qmVec* GetPreviousPositions() { return m_previousPositions; }
    qmVec* GetAccelerations() { return m_accelerations; }
    f32* GetInverseMasses() { return m_inverseMasses; }
    const frSoftBodyConstraint* GetConstraints() const { return m_constraints; }

private:
    void FreeParticles();

    // m_positions is the start of the owned block.
    qmVec* m_positions;
    qmVec* m_previousPositions;
    qmVec* m_accelerations;
    frSoftBodyConstraint* m_constraints;
    f32* m_inverseMasses;
    u32 m_particleCount;
    u32 m_constraintCount;
    u32 m_iterationCount;
};
