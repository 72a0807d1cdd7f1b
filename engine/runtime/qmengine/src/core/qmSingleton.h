// qmSingleton: one registered instance per class.
//
//   class qmFoo : public qmSingleton<qmFoo> { ... };
//
// Constructing a second instance, destroying a class with no instance and
// asking for a missing instance are reported.
#pragma once

#include "core/qmAssert.h"

template <typename T>
class qmSingleton {
public:
    // The instance; reports and returns null when none exists.
    static T* GetSingleton()
    {
        QM_ASSERT(s_singleton != NULL);
        return s_singleton;
    }
    // The instance or null, without a report.
    static T* PeekSingleton() { return s_singleton; }

protected:
    qmSingleton()
    {
        QM_ASSERT(s_singleton == NULL);
        // A second instance is refused: the first stays registered.
        if (s_singleton == NULL)
            s_singleton = static_cast<T*>(this);
    }
    ~qmSingleton()
    {
        QM_ASSERT(s_singleton != NULL);
        if (s_singleton == static_cast<T*>(this))
            s_singleton = NULL;
    }
    qmSingleton(const qmSingleton&) = delete;
    qmSingleton& operator=(const qmSingleton&) = delete;

    static inline T* s_singleton = NULL;
};
