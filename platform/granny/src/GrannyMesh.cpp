// Mesh queries, vertex conversion into the caller's layout, index access and
// extended-data lookup.
#include <vector>

#include "private/GrannyInternal.h"

using namespace granny_internal;

// A mesh counts as rigid when its vertex data has no bone-weights bit in ComponentMask; a null
// mesh or one without primary vertex data is also reported rigid, so callers treat it as
// unskinned.
bool GrannyMeshIsRigid(const granny_mesh* Mesh) {
    return !Mesh || !Mesh->PrimaryVertexData ||
           !(Mesh->PrimaryVertexData->ComponentMask & (1u << kComponentBoneWeights));
}

granny_int32 GrannyGetMeshVertexCount(const granny_mesh* Mesh) {
    return Mesh && Mesh->PrimaryVertexData ? Mesh->PrimaryVertexData->VertexCount : 0;
}

const granny_data_type_definition* GrannyGetMeshVertexType(const granny_mesh* Mesh) {
    // A one-entry list that ends at once, so callers walking to GrannyEndMember get an empty type
    // rather than null; GrannyGetVertexTypeStride gives 0 for it.
    static const granny_data_type_definition kEmpty[1] = {{GrannyEndMember, nullptr, nullptr, 0}};
    return Mesh && Mesh->PrimaryVertexData ? Mesh->PrimaryVertexData->VertexType : kEmpty;
}

granny_int32 GrannyGetVertexComponentIndex(const char* ComponentName, const granny_data_type_definition* VertexType) {
    if (!ComponentName || !VertexType) {
        return -1;
    }
    // Linear scan up to the GrannyEndMember terminator; unnamed members are skipped and the first
    // name match wins, so a duplicate name later in the list is never found.
    for (granny_int32 i = 0; VertexType[i].Type != GrannyEndMember; ++i) {
        if (VertexType[i].Name && std::strcmp(VertexType[i].Name, ComponentName) == 0) {
            return i;
        }
    }
    return -1;
}

granny_int32 GrannyGetVertexTypeStride(const granny_data_type_definition* VertexType) {
    // The stride is the plain sum of member sizes with no alignment padding, unlike the offsets in
    // GrannyFindMatchingMember; members of sizes 12 and 4 give 16. It matches the packed offsets
    // GrannyCopyMeshVertices writes.
    granny_int32 stride = 0;
    for (granny_int32 i = 0; VertexType && VertexType[i].Type != GrannyEndMember; ++i) {
        stride += MemberSize(VertexType[i]);
    }
    return stride;
}

void GrannyCopyMeshVertices(const granny_mesh* Mesh, const granny_data_type_definition* VertexType,
                            void* DestVertices) {
    // Nothing is written when any input is missing; otherwise DestVertices must hold VertexCount
    // times the packed stride of VertexType.
    if (!Mesh || !Mesh->PrimaryVertexData || !Mesh->PrimaryVertexData->Vertices || !VertexType || !DestVertices) {
        return;
    }
    const granny_vertex_data& data = *Mesh->PrimaryVertexData;
    struct Plan {
        const granny_data_type_definition* member;
        int component;  // -1: not carried, written as zeros
        int offset;
    };
    std::vector<Plan> plan;
    int stride = 0;
    // The plan is built once per call: each destination member gets its stored component, found by
    // name, and its packed byte offset, so the per-vertex loop below does no string work.
    for (granny_int32 i = 0; VertexType[i].Type != GrannyEndMember; ++i) {
        int component = -1;
        // Every known component name is tried; a member matching none keeps -1, falls to the
        // default case and is written with count 0.
        for (granny_uint32 c = 0; c < kComponentCount; ++c) {
            if (VertexType[i].Name && std::strcmp(VertexType[i].Name, ComponentName(c)) == 0) {
                component = static_cast<int>(c);
            }
        }
        plan.push_back({&VertexType[i], component, stride});
        stride += MemberSize(VertexType[i]);
    }
    auto* out = static_cast<unsigned char*>(DestVertices);
    for (granny_int32 v = 0; v < data.VertexCount; ++v) {
        const StoredVertex& in = data.Vertices[v];
        unsigned char* vertex = out + static_cast<size_t>(v) * stride;
        for (const Plan& step : plan) {
            float values[4] = {0, 0, 0, 0};
            int count = 0;
            // A component is carried only if the member maps to one and its bit is set in
            // ComponentMask.
            const bool carried = step.component >= 0 && (data.ComponentMask & (1u << step.component));
            const bool bytes = step.member->Type == GrannyUInt8Member;
            switch (step.component) {
                // Position is copied whether or not its mask bit is set, always as three values.
                case kComponentPosition:
                    std::memcpy(values, in.position, 12);
                    count = 3;
                    break;
                case kComponentNormal:
                    std::memcpy(values, in.normal, 12);
                    // Components absent from the mask pass count 0, so WriteMember receives no
                    // values for that member.
                    count = carried ? 3 : 0;
                    break;
                case kComponentTangent:
                    std::memcpy(values, in.tangent, 12);
                    count = carried ? 3 : 0;
                    break;
                case kComponentBinormal:
                    std::memcpy(values, in.binormal, 12);
                    count = carried ? 3 : 0;
                    break;
                case kComponentTextureCoordinates0:
                    std::memcpy(values, in.uv0, 8);
                    count = carried ? 2 : 0;
                    break;
                case kComponentTextureCoordinates1:
                    std::memcpy(values, in.uv1, 8);
                    count = carried ? 2 : 0;
                    break;
                case kComponentDiffuseColor0:
                case kComponentBoneWeights:
                case kComponentBoneIndices: {
                    const granny_uint8* source = step.component == kComponentDiffuseColor0 ? in.color
                                                 : step.component == kComponentBoneWeights ? in.weights
                                                                                           : in.indices;
                    // Without stored weights the vertex is given full weight on its first binding,
                    // so a skinned destination layout still receives weights that sum to one.
                    granny_uint8 rigidWeights[4] = {255, 0, 0, 0};
                    if (!carried && step.component == kComponentBoneWeights) {
                        source = rigidWeights;
                    }
                    // Weights always pass four values, whether stored or from rigidWeights; colour
                    // and indices pass four only when carried.
                    count = carried || step.component == kComponentBoneWeights ? 4 : 0;
                    const bool asValues = step.component == kComponentBoneIndices;
                    for (int c = 0; c < 4; ++c) {
                        // Indices are values whatever the encoding; colours and
                        // weights are fractions, except when written as plain bytes.
                        values[c] = (asValues || bytes) ? source[c] : source[c] / 255.0f;
                    }
                    break;
                }
                default:
                    count = 0;
                    break;
            }
            WriteMember(*step.member, values, count, vertex + step.offset);
        }
    }
}

granny_int32 GrannyGetMeshBytesPerIndex(const granny_mesh* Mesh) {
    // Without topology the byte width falls back to 2, while the count is 0 and the index pointer
    // null.
    return Mesh && Mesh->PrimaryTopology ? Mesh->PrimaryTopology->BytesPerIndex : 2;
}

granny_int32 GrannyGetMeshIndexCount(const granny_mesh* Mesh) {
    return Mesh && Mesh->PrimaryTopology ? Mesh->PrimaryTopology->IndexCount : 0;
}

const void* GrannyGetMeshIndices(const granny_mesh* Mesh) {
    return Mesh && Mesh->PrimaryTopology ? Mesh->PrimaryTopology->Indices : nullptr;
}

granny_int32 GrannyGetMeshTriangleGroupCount(const granny_mesh* Mesh) {
    return Mesh && Mesh->PrimaryTopology ? Mesh->PrimaryTopology->GroupCount : 0;
}

const granny_tri_material_group* GrannyGetMeshTriangleGroups(const granny_mesh* Mesh) {
    return Mesh && Mesh->PrimaryTopology ? Mesh->PrimaryTopology->Groups : nullptr;
}

bool GrannyFindMatchingMember(const granny_data_type_definition* SourceType, const void* SourceObject,
                              const char* DestMemberName, granny_variant* Result) {
    if (!SourceType || !SourceObject || !DestMemberName) {
        return false;
    }
    size_t offset = 0;
    for (granny_int32 i = 0; SourceType[i].Type != GrannyEndMember; ++i) {
        const granny_data_type_definition& member = SourceType[i];
        size_t align = MemberAlignment(member);
        // Each offset is rounded up to the member's alignment before the name test. For example,
        // offset 6 with alignment 4 becomes (6 + 3) & ~3 = 8. The mask form needs a power-of-two
        // alignment.
        offset = (offset + align - 1) & ~(align - 1);
        if (member.Name && std::strcmp(member.Name, DestMemberName) == 0) {
            // Result may be null, which turns the call into a presence test; when set, Object
            // points into SourceObject itself rather than at a copy.
            if (Result) {
                Result->Type = &member;
                Result->Object = const_cast<unsigned char*>(static_cast<const unsigned char*>(SourceObject) + offset);
            }
            return true;
        }
        offset += MemberSize(member);
    }
    return false;
}
