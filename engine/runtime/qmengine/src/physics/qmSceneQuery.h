// qmSceneQuery: runs the queued queries of entity queriers against one
// physics scene's world, inside that scene's step. Overlap queries (sphere,
// box, oriented box) use the world's contact test, ray queries its ray test;
// both find a body whose collide-as meets the query's collide-with.
// Each contact or hit becomes a hit record appended to the query's results.
#pragma once

#include "base/qmTypes.h"

class qmPhysicsScene;
class qmEntityQuerier;
struct qmQueryRecord;

class qmSceneQuery {
public:
    explicit qmSceneQuery(qmPhysicsScene* scene);
    qmSceneQuery(const qmSceneQuery&) = delete;
    qmSceneQuery& operator=(const qmSceneQuery&) = delete;

    qmPhysicsScene* GetScene() const { return m_pScene; }

    // Each runs one pending query of querier (found again by its id for
    // every contact or hit) and marks the step as queried.
    void RunSphereQuery(qmEntityQuerier* querier, const qmQueryRecord& query);
    void RunBoxQuery(qmEntityQuerier* querier, const qmQueryRecord& query);
    void RunOrientedBoxQuery(qmEntityQuerier* querier, const qmQueryRecord& query);
    void RunRayQuery(qmEntityQuerier* querier, const qmQueryRecord& query);

    // Closes the step's bookkeeping: when queries ran this step, the scene
    // counts as queried and the per-step marker is cleared.
    void EndStep();

    bool WasQueriedThisStep() const { return m_queriedThisStep != 0; }
    bool WasQueried() const { return m_queried != 0; }

private:
    qmPhysicsScene* m_pScene;
    u8 m_queriedThisStep;
    u8 m_queried;
};
