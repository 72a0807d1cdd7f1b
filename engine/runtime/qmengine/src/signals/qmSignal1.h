// qmSignal1: a signal whose connected methods take one argument (a key, a
// value).
#pragma once

#include "signals/qmSignal.h"

template <typename A1>
class qmSignal1 : public qmTypedSignal<A1> {
public:
    using qmTypedSignal<A1>::qmTypedSignal;
};
