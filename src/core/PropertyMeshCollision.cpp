#include "core/PropertyMeshCollision.h"

#include <cmath>

#include "render/qmAnimMesh.h"

qmVec PropertyMeshBoxExtents(const qmMatrix44& partWorld, const f32 size[3], const f32 localCentre[3], qmVec* centre)
{
    const f32* m = partWorld.m;
    f32 scale[3];
    f32 rotation[3][3];  // [row][column]
    for (u32 c = 0; c < 3; ++c) {
        scale[c] = std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
        const f32 inverse = scale[c] > 0.0f ? 1.0f / scale[c] : 0.0f;
        for (u32 r = 0; r < 3; ++r)
            rotation[r][c] = m[4 * r + c] * inverse;
    }
    f32 half[3];
    f32 middle[3];
    for (u32 i = 0; i < 3; ++i) {
        f32 h = 0.0f;
        f32 c = 0.0f;
        for (u32 r = 0; r < 3; ++r) {
            h += std::fabs(rotation[r][i]) * size[r] * 0.5f;
            c += rotation[r][i] * localCentre[r];
        }
        half[i] = scale[i] * h;
        middle[i] = scale[i] * c;
    }
    if (centre)
        *centre = qmVec(middle[0], middle[1], middle[2]);
    return qmVec(half[0], half[1], half[2]);
}

qmVec GetPropertyMeshExtents(qmAnimMesh* model, const char* meshName, qmVec* centre)
{
    if (centre)
        *centre = qmVec();
    qmAnimMeshPart* part = model && meshName ? model->FindPartForAnimation(meshName) : nullptr;
    if (!part)
        return qmVec();
    // A model not yet posed is posed once where it stands.
    const bool unposed = !part->m_instance || !part->m_instance->m_validPose;
    if ((model->GetModelClock() <= 0.0f && model->GetCurrentAnimation() < 0) || unposed)
        model->Update(0.0f);
    qmMatrix44 world;
    if (part->m_instance && part->m_instance->m_validPose)
        part->GetBoneMatrix(world, 0, true, true);
    else
        world = model->GetWorldMatrix();
    return PropertyMeshBoxExtents(world, part->m_size, part->m_centre, centre);
}
