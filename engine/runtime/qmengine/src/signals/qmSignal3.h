// qmSignal3: a signal whose connected methods take three arguments (an index
// and two values).
#pragma once

#include "signals/qmSignal.h"

template <typename A1, typename A2, typename A3>
class qmSignal3 : public qmTypedSignal<A1, A2, A3> {
public:
    using qmTypedSignal<A1, A2, A3>::qmTypedSignal;
};
