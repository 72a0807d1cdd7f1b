// qmSignal0: a signal whose connected methods take no argument.
#pragma once

#include "signals/qmSignal.h"

class qmSignal0 : public qmTypedSignal<> {
public:
    using qmTypedSignal<>::qmTypedSignal;
};
