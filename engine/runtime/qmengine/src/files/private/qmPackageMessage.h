// qmPackageMessage: load (type 5) or unload (type 4) a package, priority 50.
// The path is held inline: at most 31 characters and a terminator; a longer
// path is cut to 31 characters.
#pragma once

#include "base/qmTypes.h"
#include "jobs/qmMessage.h"

class qmPackageMessage : public qmMessage {
public:
    static constexpr u32 kMaxPathLength = 31;
    static constexpr s32 kLoadWholeFile = 0;
    static constexpr s32 kUnloadMethod = -1;

    qmPackageMessage(u32 type, const char* path, s32 loadMethod, u32 parameter);

    const char* GetPath() const { return m_path; }

    char m_path[kMaxPathLength + 1];
    s32 m_loadMethod;
    u32 m_parameter;
};
