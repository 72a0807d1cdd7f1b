// qmSignal2: a signal whose connected methods take two arguments (two
// floats, or an index and a value).
#pragma once

#include "signals/qmSignal.h"

template <typename A1, typename A2>
class qmSignal2 : public qmTypedSignal<A1, A2> {
public:
    using qmTypedSignal<A1, A2>::qmTypedSignal;
};
