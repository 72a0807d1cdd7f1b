// Sizing collision from a property mesh of an animated model: a mesh such as
// "world_collision" that the model carries for its current animation (the
// part named by the mesh name followed by the animation's name), whose box
// the game turns into a collision box.
#pragma once

#include "base/qmTypes.h"
#include "math/qmMatrix44.h"
#include "math/qmVec.h"

class qmAnimMesh;

// Half extents of the property mesh's box in world axes, and its centre
// (when centre is given). Without the part (no such mesh for the current
// animation, no current animation, no model) both are the zero vector.
qmVec GetPropertyMeshExtents(qmAnimMesh* model, const char* meshName, qmVec* centre);

// The box arithmetic of GetPropertyMeshExtents: partWorld is the part's
// world matrix (engine layout, column vectors), size and localCentre its
// local box. The scale of each axis is the length of that axis' column and
// the rotation R the matrix with its columns divided by them; per axis i the
// half extent is scale[i] x (|R^T| (size / 2))[i], |R^T| taken entry by
// entry (the box of the turned box), and the centre scale[i] x
// (R^T localCentre)[i].
qmVec PropertyMeshBoxExtents(const qmMatrix44& partWorld, const f32 size[3], const f32 localCentre[3], qmVec* centre);
