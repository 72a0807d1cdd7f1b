// qmSingleton: one registered instance per class.
//
//   class qmFoo : public qmSingleton<qmFoo> { ... };
//
// Constructing a second instance, destroying a class with no instance and
// asking for a missing instance are reported.
#pragma once

#include "base/qmAssert.h"

template <typename T>
class qmSingleton {
public:
    // The instance; reports and returns null when none exists.
    static T* GetSingleton()
    {
        QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
        return static_cast<T*>(s_singleton);
    }
    // The instance or null, without a report.
    static T* PeekSingleton() { return static_cast<T*>(s_singleton); }

protected:
    qmSingleton()
    {
        QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
        // A second instance is refused: the first stays registered.
        if (s_singleton == nullptr)
            s_singleton = this;
    }
    ~qmSingleton()
    {
        QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
        if (s_singleton == this)
            s_singleton = nullptr;
    }
    qmSingleton(const qmSingleton&) = delete;
    qmSingleton& operator=(const qmSingleton&) = delete;

    // Kept as the base: the derived object does not exist yet while this
    // constructor runs (nor any more in the destructor), so the cast to T
    // happens only when the instance is handed out.
    static inline qmSingleton* s_singleton = nullptr;
};
