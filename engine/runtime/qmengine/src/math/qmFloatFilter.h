// qmFloatFilter: the interface of filters that smooth a float following a
// moving target, so that their users can swap one filter for another.
#pragma once

#include "base/qmTypes.h"

class qmFloatFilter {
public:
    virtual ~qmFloatFilter() {}
    // Drops the filter's motion and puts the output on its target.
    virtual void Reset() {}
    // Integrates over elapsedSeconds; newTarget (when not null) becomes the
    // target the filter pulls toward.
    virtual void Update(const f32* newTarget, f32 elapsedSeconds)
    {
        (void)newTarget;
        (void)elapsedSeconds;
    }
    virtual f32 GetValue() const = 0;
};
