#include "memory/qmHeapStack.h"

#include "memory/qmMemory.h"

qmHeapStack::qmHeapStack() { Push(s_miscHeap); }

// The singleton is cleared first (base order), then the stack checks that it
// was emptied.
qmHeapStack::~qmHeapStack() {}

qmHeap* qmGetCurrentHeap()
{
    // Code that runs without a foundation job (tools, tests) uses the
    // Miscellaneous heap.
    qmHeapStack* stack = qmHeapStack::PeekSingleton();
    if (!stack)
        return s_miscHeap;
    return stack->TakePop();
}
