// DemoLevelGeometry: the demo level's static geometry, the environment mesh
// "groovedemo:level" (a ground slab whose top is at y = 0.62 under the lane
// the demo's models stand in, steps and blocks on it, pillars behind it),
// drawn lit in the Opaque pass with its depth-of-field variant, so the
// post-process depth of field reads its sharpness.
//
// The world makes it once the level's packages are loaded and deletes it
// with itself: the instances are destroyed and the mesh unloaded. Without
// the level's package, or with damaged files (reported by the loader), it
// shows nothing.
#pragma once

#include "base/qmTypes.h"

struct qmEnvMeshInstanceSet;

class DemoLevelGeometry {
public:
    static constexpr const char* kMeshName = "groovedemo:level";

    DemoLevelGeometry();
    ~DemoLevelGeometry();
    DemoLevelGeometry(const DemoLevelGeometry&) = delete;
    DemoLevelGeometry& operator=(const DemoLevelGeometry&) = delete;

    // The drawn objects (one a mesh of the model; 0 when nothing loaded).
    u32 GetObjectCount() const;

private:
    qmEnvMeshInstanceSet* m_instances;
};
