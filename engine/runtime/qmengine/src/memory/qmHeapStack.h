// qmHeapStack: the stack of default heaps; its top is the heap for
// allocations that have no fixed heap. A member of the foundation job,
// registered as a singleton; it starts holding the Miscellaneous heap.
#pragma once

#include "base/qmSingleton.h"
#include "base/qmStack.h"

class qmHeap;

class qmHeapStack : public qmStack<qmHeap*, 100>, public qmSingleton<qmHeapStack> {
public:
    qmHeapStack();
    ~qmHeapStack();
};
