// Reading the model runtime's data for the mesh manager: names and the
// members of an object's extended data.
#pragma once

#include <cstring>

#include "base/qmTypes.h"
#include "granny/granny.h"

namespace qmMeshData {

// True when text begins with prefix, ignoring ASCII case.
inline bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

inline bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A member of an object's extended data, or null.
inline const void* FindMember(const granny_variant& extended, const char* name)
{
    if (!extended.Type || !extended.Object)
        return nullptr;
    granny_variant result = {nullptr, nullptr};
    if (!GrannyFindMatchingMember(extended.Type, extended.Object, name, &result))
        return nullptr;
    return result.Object;
}

inline const char* FindStringMember(const granny_variant& extended, const char* name)
{
    const void* member = FindMember(extended, name);
    return member ? *static_cast<const char* const*>(member) : nullptr;
}

inline const granny_array_reference* FindArrayMember(const granny_variant& extended, const char* name)
{
    return static_cast<const granny_array_reference*>(FindMember(extended, name));
}

inline const char* MeshName(const granny_mesh* mesh)
{
    return mesh && mesh->Name ? mesh->Name : "";
}

}  // namespace qmMeshData
