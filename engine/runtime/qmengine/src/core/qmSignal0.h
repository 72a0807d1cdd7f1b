// qmSignal0: a signal whose connected methods take no argument.
#pragma once

#include "core/qmSignal.h"

class qmSignal0 : public qmTypedSignal<> {
public:
    using qmTypedSignal<>::qmTypedSignal;
};
