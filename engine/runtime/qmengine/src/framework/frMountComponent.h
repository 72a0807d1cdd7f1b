// frMountComponent: keeps an entity attached to another one (doors, dials and
// handles on a safe, effects on a bone), optionally at a named attachment
// point of the parent's 3D model (a model part) or 2D animation (a point
// property of the frame on show). The component lives on the mounted child;
// AttachEntity creates it on first use and reuses it afterwards.
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

class frEntity;
class qmEntity;

class frMountComponent : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit frMountComponent(frEntity* child);
    ~frMountComponent() override;

    // Mounts child on parent at the attachment point name (null: the
    // parent's origin, or the name stored before) plus offset. keepRotation:
    // the child keeps the parent's rotation; inheritScale: the parent's scale
    // applies to it; markAttached: world-space queries treat it as attached.
    // The child's mount component is created when it has none. Null child or
    // parent: reported, nothing happens.
    static void AttachEntity(frEntity* child, qmEntity* parent, const char* attachName, const qmVec& offset,
                             bool keepRotation, bool inheritScale, bool markAttached);
    // Puts the child back under its environment's root entity where it is in
    // the world. False when child is null or was never mounted.
    static bool DetachEntity(frEntity* child);

    // Nothing while the child is unmounted (transform flags 0); otherwise
    // follows the attachment point.
    void Update(f32 seconds) override;

    const char* GetAttachName() const { return m_attachName; }
    const qmVec& GetOffset() const { return m_offset; }

private:
    void Mount(qmEntity* parent, const char* attachName, const qmVec& offset, bool keepRotation, bool inheritScale,
               bool markAttached);
    void Unmount();
    // The child's local position and orientation at the attachment point.
    void ComputeAttachment(qmVec& position, qmQuaternion& orientation) const;
    void FreeName();

    frEntity* m_child;
    char* m_attachName;
    qmVec m_offset;
    u8 m_savedDespawn;
    qmVec m_lastPosition;
    qmQuaternion m_lastOrientation;
};
