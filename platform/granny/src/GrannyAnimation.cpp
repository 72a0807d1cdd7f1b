// Skeleton lookups, local and world poses, mesh bindings, model instances,
// animation controls and their clocks, sampling with weighted blends, and
// composite buffers.
//
// Control clock: the raw local clock advances by (model clock - the clock the
// control last saw) * speed. With a finite loop count n and cycle duration d
// the sampled time is the clock modulo d while it is below n * d, and d (the
// last frame) from then on; with n = 0 it wraps for ever.
#include <algorithm>
#include <limits>

#include "private/GrannyInternal.h"

using namespace granny_internal;

namespace {

// Animation playback for skinned models runs through model instances, each holding a doubly linked
// list of controls with new controls pushed at the head. Playing an animation builds a per-bone
// table of track indices, and advancing the model clock moves each control's local clock forward.
// Sampling gathers the controls with positive weight, blends their curve samples per bone into the
// local pose, and composes world matrices parent before child. Composite buffers then pair each
// world matrix with the bone's stored inverse rest world matrix. Freeing an instance destroys
// every control still attached to it.
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The curve's value at `time` into `out` (Width floats); false without keys.
__attribute__((always_inline)) inline bool SampleCurve(const granny_curve& curve, float time, float* out) {
    if (curve.KeyCount <= 0) {
        return false;
    }
    const int width = curve.Width;
    // A single key, or a time at or before the first key, yields the first key's values.
    if (curve.KeyCount == 1 || time <= curve.Times[0]) {
        std::memcpy(out, curve.Values, sizeof(float) * width);
        return true;
    }
    if (time >= curve.Times[curve.KeyCount - 1]) {
        std::memcpy(out, curve.Values + (curve.KeyCount - 1) * width, sizeof(float) * width);
        return true;
    }
    // First key after `time`.
    const float* next = std::upper_bound(curve.Times, curve.Times + curve.KeyCount, time);
    int k1 = static_cast<int>(next - curve.Times);
    int k0 = k1 - 1;
    const float* a = curve.Values + k0 * width;
    const float* b = curve.Values + k1 * width;
    float span = curve.Times[k1] - curve.Times[k0];
    // Step curves hold the earlier key, and a zero or negative span avoids a divide by zero.
    float t = (curve.Step || span <= 0.0f) ? 0.0f : (time - curve.Times[k0]) / span;
    if (width == 4) {
        // Linear along the shorter arc; the caller normalises.
        float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // Negating b's weight when the dot is negative blends toward -b, which is the same
        // rotation but nearer. Any curve four floats wide is treated this way.
        float wb = dot < 0.0f ? -t : t;
        for (int c = 0; c < 4; ++c) {
            out[c] = (1.0f - t) * a[c] + wb * b[c];
        }
    } else {
        for (int c = 0; c < width; ++c) {
            out[c] = a[c] + (b[c] - a[c]) * t;
        }
    }
    return true;
}

float SampleTime(const granny_control& control) {
    const float duration = control.Animation ? control.Animation->Duration : 0.0f;
    const float clock = control.LocalClock;
    // A control without a positive duration, or whose clock has not passed zero, samples the first
    // frame.
    if (duration <= 0.0f || clock <= 0.0f) {
        return 0.0f;
    }
    // With duration 2 and LoopCount 3, clock 5 gives 5 - 2*2 = 1, and clock 6 or more stays at 2.
    if (control.LoopCount > 0 && clock >= duration * static_cast<float>(control.LoopCount)) {
        return duration;
    }
    return clock - std::floor(clock / duration) * duration;
}

void Unlink(granny_control* control) {
    granny_model_instance* instance = control->Instance;
    // A detached control returns early, so unlinking twice is harmless.
    if (!instance) {
        return;
    }
    if (control->Prev) {
        control->Prev->Next = control->Next;
    } else {
        instance->FirstControl = control->Next;
    }
    if (control->Next) {
        control->Next->Prev = control->Prev;
    }
    // Clearing the links marks the control as detached.
    control->Instance = nullptr;
    control->Prev = control->Next = nullptr;
}

void DestroyControl(granny_control* control) {
    Unlink(control);
    // The track table is freed before the control itself, and the control leaves its instance's
    // list first so the list never points at freed memory.
    GRANNY_FREE(control->TrackOfBone);
    DeleteObject(control);
}

}  // namespace

// ---------------------------------------------------------------- skeletons and poses
bool GrannyFindBoneByName(const granny_skeleton* Skeleton, const char* BoneName, granny_int32* BoneIndex) {
    if (!Skeleton || !BoneName) {
        return false;
    }
    // Linear scan in bone order, so with duplicate names the lowest index wins. BoneIndex may be
    // null when only existence matters.
    for (granny_int32 b = 0; b < Skeleton->BoneCount; ++b) {
        if (std::strcmp(Skeleton->Bones[b].Name, BoneName) == 0) {
            if (BoneIndex) {
                *BoneIndex = b;
            }
            return true;
        }
    }
    return false;
}

granny_local_pose* GrannyNewLocalPose(granny_int32 BoneCount) {
    if (BoneCount < 0) {
        return nullptr;
    }
    auto* pose = NewObject<granny_local_pose>();
    if (!pose) {
        return nullptr;
    }
    pose->BoneCount = BoneCount;
    // At least one element is allocated, so a zero-bone pose still owns a non-null 16-byte-aligned
    // buffer.
    pose->Transforms = static_cast<granny_transform*>(GRANNY_ALLOC(sizeof(granny_transform) * (BoneCount ? BoneCount : 1), 16));
    if (!pose->Transforms) {
        DeleteObject(pose);
        return nullptr;
    }
    for (granny_int32 b = 0; b < BoneCount; ++b) {
        IdentityTransform(pose->Transforms[b]);
    }
    return pose;
}

void GrannyFreeLocalPose(granny_local_pose* LocalPose) {
    if (LocalPose) {
        GRANNY_FREE(LocalPose->Transforms);
        DeleteObject(LocalPose);
    }
}

granny_int32 GrannyGetLocalPoseBoneCount(const granny_local_pose* LocalPose) {
    return LocalPose ? LocalPose->BoneCount : 0;
}

granny_transform* GrannyGetLocalPoseTransform(const granny_local_pose* LocalPose, granny_int32 BoneIndex) {
    if (!LocalPose || BoneIndex < 0 || BoneIndex >= LocalPose->BoneCount) {
        return nullptr;
    }
    return &LocalPose->Transforms[BoneIndex];
}

granny_world_pose* GrannyNewWorldPoseNoComposite(granny_int32 BoneCount) {
    if (BoneCount < 0) {
        return nullptr;
    }
    auto* pose = NewObject<granny_world_pose>();
    if (!pose) {
        return nullptr;
    }
    pose->BoneCount = BoneCount;
    // Sixteen floats per bone, stored contiguously in bone order; zero bones still allocate one
    // matrix.
    pose->Matrices = static_cast<granny_real32*>(GRANNY_ALLOC(sizeof(granny_real32) * 16 * (BoneCount ? BoneCount : 1), 16));
    if (!pose->Matrices) {
        DeleteObject(pose);
        return nullptr;
    }
    for (granny_int32 b = 0; b < BoneCount; ++b) {
        Identity4x4(pose->Matrices + 16 * b);
    }
    return pose;
}

void GrannyFreeWorldPose(granny_world_pose* WorldPose) {
    if (WorldPose) {
        GRANNY_FREE(WorldPose->Matrices);
        DeleteObject(WorldPose);
    }
}

granny_int32 GrannyGetWorldPoseBoneCount(const granny_world_pose* WorldPose) {
    return WorldPose ? WorldPose->BoneCount : 0;
}

granny_real32* GrannyGetWorldPose4x4(const granny_world_pose* WorldPose, granny_int32 BoneIndex) {
    if (!WorldPose || BoneIndex < 0 || BoneIndex >= WorldPose->BoneCount) {
        return nullptr;
    }
    return WorldPose->Matrices + 16 * BoneIndex;
}

// ---------------------------------------------------------------- mesh bindings
granny_mesh_binding* GrannyNewMeshBinding(const granny_mesh* Mesh, const granny_skeleton* FromSkeleton,
                                          const granny_skeleton* ToSkeleton) {
    if (!Mesh || !ToSkeleton) {
        return nullptr;
    }
    (void)FromSkeleton;
    auto* binding = NewObject<granny_mesh_binding>();
    if (!binding) {
        return nullptr;
    }
    binding->Mesh = Mesh;
    binding->ToSkeleton = ToSkeleton;
    binding->BoneCount = Mesh->BoneBindingCount;
    binding->ToBoneIndices = static_cast<granny_int32*>(
        GRANNY_ALLOC(sizeof(granny_int32) * (binding->BoneCount ? binding->BoneCount : 1), 16));
    if (!binding->ToBoneIndices) {
        DeleteObject(binding);
        return nullptr;
    }
    // A single unmatched bone name fails the whole binding, and the partial binding is freed.
    for (granny_int32 b = 0; b < binding->BoneCount; ++b) {
        if (!GrannyFindBoneByName(ToSkeleton, Mesh->BoneBindings[b].BoneName, &binding->ToBoneIndices[b])) {
            LogError("GrannyNewMeshBinding", "mesh %s binds bone %s, which skeleton %s lacks", Mesh->Name,
                     Mesh->BoneBindings[b].BoneName, ToSkeleton->Name);
            GrannyFreeMeshBinding(binding);
            return nullptr;
        }
    }
    return binding;
}

void GrannyFreeMeshBinding(granny_mesh_binding* Binding) {
    if (Binding) {
        GRANNY_FREE(Binding->ToBoneIndices);
        DeleteObject(Binding);
    }
}

granny_int32 GrannyGetMeshBindingBoneCount(const granny_mesh_binding* Binding) {
    return Binding ? Binding->BoneCount : 0;
}

const granny_skeleton* GrannyGetMeshBindingToSkeleton(const granny_mesh_binding* Binding) {
    return Binding ? Binding->ToSkeleton : nullptr;
}

const granny_int32* GrannyGetMeshBindingToBoneIndices(const granny_mesh_binding* Binding) {
    return Binding ? Binding->ToBoneIndices : nullptr;
}

void GrannyBuildIndexedCompositeBuffer(const granny_skeleton* Skeleton, const granny_world_pose* WorldPose,
                                       const granny_int32* Indices, granny_int32 IndexCount,
                                       granny_real32* CompositeBuffer) {
    if (!CompositeBuffer) {
        return;
    }
    // Each index writes one 16-float matrix. Null indices, a bad bone, a missing skeleton or a
    // missing pose write identity, so every slot is always filled.
    for (granny_int32 i = 0; i < IndexCount; ++i) {
        granny_real32* out = CompositeBuffer + 16 * i;
        granny_int32 bone = Indices ? Indices[i] : -1;
        const granny_real32* world = GrannyGetWorldPose4x4(WorldPose, bone);
        if (!Skeleton || bone < 0 || bone >= Skeleton->BoneCount || !world) {
            Identity4x4(out);
            continue;
        }
        // Combines the bone's inverse rest world matrix with its current world matrix.
        Multiply4x4(Skeleton->Bones[bone].InverseWorld4x4, world, out);
    }
}

// ---------------------------------------------------------------- instances
granny_model_instance* GrannyInstantiateModel(const granny_model* Model) {
    // A model without a skeleton is refused, because sampling and playing dereference
    // Model->Skeleton unchecked.
    if (!Model || !Model->Skeleton) {
        return nullptr;
    }
    auto* instance = NewObject<granny_model_instance>();
    if (instance) {
        instance->Model = Model;
    }
    return instance;
}

void GrannyFreeModelInstance(granny_model_instance* ModelInstance) {
    if (!ModelInstance) {
        return;
    }
    // DestroyControl unlinks the head, so FirstControl advances each pass. Pointers the caller
    // still holds to these controls become invalid.
    while (ModelInstance->FirstControl) {
        DestroyControl(ModelInstance->FirstControl);
    }
    DeleteObject(ModelInstance);
}

const granny_skeleton* GrannyGetSourceSkeleton(const granny_model_instance* ModelInstance) {
    return ModelInstance ? ModelInstance->Model->Skeleton : nullptr;
}

const granny_model* GrannyGetSourceModel(const granny_model_instance* ModelInstance) {
    return ModelInstance ? ModelInstance->Model : nullptr;
}

void GrannySetModelClock(granny_model_instance* ModelInstance, granny_real32 Clock) {
    if (!ModelInstance || !std::isfinite(Clock)) {
        return;
    }
    ModelInstance->Clock = Clock;
    for (granny_control* c = ModelInstance->FirstControl; c; c = c->Next) {
        // Only forward motion advances local clocks. With LastModelClock 1.0, clock 1.5 and speed
        // 2, LocalClock grows by 1.0. A later clock of 1.2 changes nothing but LastModelClock, so
        // rewinding the model does not rewind controls.
        if (Clock > c->LastModelClock) {
            c->LocalClock += (Clock - c->LastModelClock) * c->Speed;
        }
        c->LastModelClock = Clock;
    }
}

void GrannySampleModelAnimationsAccelerated(granny_model_instance* ModelInstance, granny_int32 BoneCount,
                                            const granny_real32* Offset4x4, granny_local_pose* LocalPose,
                                            granny_world_pose* WorldPose) {
    if (!ModelInstance || !LocalPose || !WorldPose) {
        return;
    }
    const granny_skeleton& skeleton = *ModelInstance->Model->Skeleton;
    // Bones past the smallest of the four counts are left untouched in both poses.
    const granny_int32 count =
        std::min({BoneCount, skeleton.BoneCount, LocalPose->BoneCount, WorldPose->BoneCount});

    // The playing controls and their sample times, found once.
    struct Active {
        const granny_control* control;
        float time;
        float weight;
    };
    // Up to 16 controls fit on the stack; beyond that the buffer doubles on the heap.
    constexpr int kInline = 16;
    Active inlineActive[kInline];
    Active* active = inlineActive;
    int activeCount = 0, capacity = kInline;
    for (const granny_control* c = ModelInstance->FirstControl; c; c = c->Next) {
        if (c->Weight <= 0.0f || !c->Animation) {
            continue;
        }
        if (activeCount == capacity) {
            auto* grown = static_cast<Active*>(GRANNY_ALLOC(sizeof(Active) * capacity * 2, 16));
            if (!grown) {
                // If growing fails, the remaining controls are left out of this sample.
                break;
            }
            std::memcpy(grown, active, sizeof(Active) * activeCount);
            if (active != inlineActive) {
                GRANNY_FREE(active);
            }
            active = grown;
            capacity *= 2;
        }
        // Each control's sample time is computed once here rather than per bone.
        active[activeCount++] = {c, SampleTime(*c), c->Weight};
    }

    // Local matrices are affine, so the whole pose is when the offset is.
    const bool affine = !Offset4x4 || IsAffine4x4(Offset4x4);
    for (granny_int32 b = 0; b < count; ++b) {
        const granny_transform& rest = skeleton.Bones[b].LocalTransform;
        granny_transform& out = LocalPose->Transforms[b];
        // No playing control, or a single one with no track for this bone, gives the rest
        // transform.
        if (activeCount == 0 || (activeCount == 1 && active[0].control->TrackOfBone[b] < 0)) {
            out = rest;
        } else if (activeCount == 1) {
            // One control: its sample is the pose.
            const granny_bone_track& bt = active[0].control->Animation->Tracks[active[0].control->TrackOfBone[b]];
            // Starting from rest keeps the rest value for any channel whose curve has no keys. A
            // sampled scale replaces ScaleShear with a pure diagonal, dropping any shear.
            out = rest;
            SampleCurve(bt.Position, active[0].time, out.Position);
            float scale[3];
            if (SampleCurve(bt.Scale, active[0].time, scale)) {
                for (int k = 0; k < 3; ++k) {
                    for (int j = 0; j < 3; ++j) {
                        out.ScaleShear[k][j] = k == j ? scale[k] : 0.0f;
                    }
                }
            }
            if (SampleCurve(bt.Orientation, active[0].time, out.Orientation)) {
                float* q = out.Orientation;
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                const float unit = length > 0.0f ? 1.0f / length : 0.0f;
                for (int k = 0; k < 4; ++k) q[k] *= unit;
                // A zero-length quaternion becomes identity instead of dividing by zero.
                if (unit == 0.0f) q[3] = 1.0f;
            }
            out.Flags = GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear;
        } else {
            float position[3] = {0, 0, 0}, scale[3] = {0, 0, 0}, orientation[4] = {0, 0, 0, 0};
            float total = 0.0f;
            for (int i = 0; i < activeCount; ++i) {
                const granny_control& c = *active[i].control;
                const granny_int32 track = c.TrackOfBone[b];
                // Bones without a track, and curves without keys, contribute the rest values at
                // this control's weight.
                float p[3] = {rest.Position[0], rest.Position[1], rest.Position[2]};
                float q[4] = {rest.Orientation[0], rest.Orientation[1], rest.Orientation[2], rest.Orientation[3]};
                // Only the diagonal of the rest ScaleShear takes part in the blend.
                float s[3] = {rest.ScaleShear[0][0], rest.ScaleShear[1][1], rest.ScaleShear[2][2]};
                if (track >= 0) {
                    const granny_bone_track& bt = c.Animation->Tracks[track];
                    SampleCurve(bt.Position, active[i].time, p);
                    SampleCurve(bt.Orientation, active[i].time, q);
                    SampleCurve(bt.Scale, active[i].time, s);
                }
                const float w = active[i].weight;
                // Quaternions on the same hemisphere as the first one.
                const float sign =
                    (i > 0 && q[0] * orientation[0] + q[1] * orientation[1] + q[2] * orientation[2] +
                                      q[3] * orientation[3] < 0.0f)
                        ? -w
                        : w;
                for (int k = 0; k < 3; ++k) {
                    position[k] += p[k] * w;
                    scale[k] += s[k] * w;
                }
                for (int k = 0; k < 4; ++k) {
                    orientation[k] += q[k] * sign;
                }
                total += w;
            }
            // Every active control has a weight above zero, so total is positive. Weights 0.25 and
            // 0.75 on positions 0 and 4 give (0 + 3) / 1.0 = 3.
            const float inverse = 1.0f / total;
            const float length = std::sqrt(orientation[0] * orientation[0] + orientation[1] * orientation[1] +
                                           orientation[2] * orientation[2] + orientation[3] * orientation[3]);
            out.Flags = GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear;
            for (int k = 0; k < 3; ++k) {
                out.Position[k] = position[k] * inverse;
                for (int j = 0; j < 3; ++j) {
                    out.ScaleShear[k][j] = k == j ? scale[k] * inverse : 0.0f;
                }
            }
            // Orientation is normalised rather than divided by total; a sum of zero falls back to
            // identity below.
            const float unit = length > 0.0f ? 1.0f / length : 0.0f;
            for (int k = 0; k < 4; ++k) {
                out.Orientation[k] = orientation[k] * unit;
            }
            if (unit == 0.0f) {
                out.Orientation[3] = 1.0f;
            }
        }
        float local[16];
        ComposeTransform(out, local);
        float* world = WorldPose->Matrices + 16 * b;
        const granny_int32 parent = skeleton.Bones[b].ParentIndex;
        // A negative parent, or one not before this bone, is treated as a root and takes the
        // offset. Parents must precede children so their world matrix is already written this
        // pass.
        if (parent < 0 || parent >= b) {
            if (Offset4x4) {
                Multiply4x4(local, Offset4x4, world);
            } else {
                std::memcpy(world, local, sizeof(local));
            }
        } else if (affine) {
            MultiplyAffine4x4(local, WorldPose->Matrices + 16 * parent, world);
        } else {
            Multiply4x4(local, WorldPose->Matrices + 16 * parent, world);
        }
    }
    // Only a heap buffer from growing is freed.
    if (active != inlineActive) {
        GRANNY_FREE(active);
    }
}

// ---------------------------------------------------------------- controls
granny_control* GrannyPlayControlledAnimation(granny_real32 StartTime, const granny_animation* Animation,
                                              granny_model_instance* ModelInstance) {
    if (!Animation || !ModelInstance) {
        return nullptr;
    }
    const granny_skeleton& skeleton = *ModelInstance->Model->Skeleton;
    auto* control = NewObject<granny_control>();
    if (!control) {
        return nullptr;
    }
    // One track index per skeleton bone, with at least one slot so a zero-bone skeleton still
    // allocates.
    control->TrackOfBone = static_cast<granny_int32*>(
        GRANNY_ALLOC(sizeof(granny_int32) * (skeleton.BoneCount ? skeleton.BoneCount : 1), 16));
    if (!control->TrackOfBone) {
        DeleteObject(control);
        return nullptr;
    }
    // The reader keeps tracks sorted by name (strcmp order).
    for (granny_int32 b = 0; b < skeleton.BoneCount; ++b) {
        control->TrackOfBone[b] = -1;
        granny_int32 lo = 0, hi = Animation->TrackCount;
        while (lo < hi) {
            const granny_int32 mid = lo + (hi - lo) / 2;
            const int order = std::strcmp(Animation->Tracks[mid].Name, skeleton.Bones[b].Name);
            if (order == 0) {
                control->TrackOfBone[b] = mid;
                break;
            }
            if (order < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
    }
    control->Instance = ModelInstance;
    control->Animation = Animation;
    // The first GrannySetModelClock then advances the control by the model clock minus StartTime.
    // A non-finite start is treated as 0.
    control->LastModelClock = std::isfinite(StartTime) ? StartTime : 0.0f;
    // New controls go to the head, so the newest control comes first when blending.
    control->Next = ModelInstance->FirstControl;
    if (control->Next) {
        control->Next->Prev = control;
    }
    ModelInstance->FirstControl = control;
    return control;
}

void GrannyFreeControl(granny_control* Control) {
    if (Control) {
        DestroyControl(Control);
    }
}

void GrannyFreeControlOnceUnused(granny_control* Control) {
    if (Control) {
        Control->FreeOnceUnused = true;
    }
}

void GrannySetControlLoopIndex(granny_control* Control, granny_int32 LoopIndex) {
    if (!Control || !Control->Animation || Control->Animation->Duration <= 0.0f) {
        return;
    }
    const float d = Control->Animation->Duration;
    // The phase within the current cycle is kept. With d = 2, clock 5.5 and loop index 3, phase
    // 1.5 gives clock 7.5. A negative index counts as 0.
    float phase = Control->LocalClock - std::floor(Control->LocalClock / d) * d;
    Control->LocalClock = static_cast<float>(LoopIndex < 0 ? 0 : LoopIndex) * d + phase;
}

void GrannySetControlLoopCount(granny_control* Control, granny_int32 LoopCount) {
    if (Control) {
        // Negative counts become 0, which loops for ever.
        Control->LoopCount = LoopCount < 0 ? 0 : LoopCount;
    }
}

void GrannySetControlForceClampedLooping(granny_control* Control, bool Clamped) {
    if (Control) {
        Control->Clamped = Clamped;
    }
}

void GrannySetControlSpeed(granny_control* Control, granny_real32 Speed) {
    // Non-finite speeds are ignored. A negative speed moves the local clock backwards as the model
    // clock advances.
    if (Control && std::isfinite(Speed)) {
        Control->Speed = Speed;
    }
}

granny_real32 GrannyGetControlSpeed(const granny_control* Control) { return Control ? Control->Speed : 0.0f; }

void GrannySetControlRawLocalClock(granny_control* Control, granny_real32 LocalClock) {
    if (Control && std::isfinite(LocalClock)) {
        Control->LocalClock = LocalClock;
    }
}

granny_real32 GrannyGetControlRawLocalClock(const granny_control* Control) {
    return Control ? Control->LocalClock : 0.0f;
}

void GrannySetControlWeight(granny_control* Control, granny_real32 Weight) {
    if (Control && std::isfinite(Weight)) {
        // A weight of 0 leaves the control out of sampling entirely.
        Control->Weight = Clamp01(Weight);
    }
}

granny_real32 GrannyGetControlWeight(const granny_control* Control) { return Control ? Control->Weight : 0.0f; }

granny_int32 GrannyGetControlLoopIndex(const granny_control* Control) {
    if (!Control || !Control->Animation || Control->Animation->Duration <= 0.0f || Control->LocalClock <= 0.0f) {
        return 0;
    }
    float loops = std::floor(Control->LocalClock / Control->Animation->Duration);
    // Capping at 1e9 keeps the cast to a 32-bit int in range.
    granny_int32 index = loops > 1e9f ? 1000000000 : static_cast<granny_int32>(loops);
    // Finite looping reports the last loop after the end. With d = 2, clock 6.5 and LoopCount 3,
    // floor gives 3 and the result is 2.
    if (Control->LoopCount > 0 && index >= Control->LoopCount) {
        index = Control->LoopCount - 1;
    }
    return index;
}

granny_int32 GrannyGetControlLoopCount(const granny_control* Control) { return Control ? Control->LoopCount : 0; }

granny_real32 GrannyGetControlDurationLeft(const granny_control* Control) {
    if (!Control) {
        return 0.0f;
    }
    if (Control->LoopCount == 0) {
        // Endless looping reports the largest float.
        return std::numeric_limits<float>::max();
    }
    const float d = Control->Animation ? Control->Animation->Duration : 0.0f;
    // This goes negative once the clock passes the end. With d = 2, LoopCount 3 and clock 5, one
    // second is left.
    return d * static_cast<float>(Control->LoopCount) - Control->LocalClock;
}

granny_real32 GrannyGetControlCycleDuration(const granny_control* Control) {
    return Control && Control->Animation ? Control->Animation->Duration : 0.0f;
}
