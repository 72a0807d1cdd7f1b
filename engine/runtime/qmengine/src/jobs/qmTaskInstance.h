// qmTaskInstance: one piece of work for a task set (qmTaskSet). A function
// without arguments plus up to eight input and eight output pointers; the
// function reads them through GetInput / GetOutput, which look at the task
// instance that the calling thread is running.
#pragma once

#include "base/qmTypes.h"

typedef void (*qmTaskFunction)();

class qmTaskInstance {
public:
    static constexpr u32 kMaxInputs = 8;
    static constexpr u32 kMaxOutputs = 8;

    // numInputs and numOutputs: how many pointers may be added (at most 8 each).
    qmTaskInstance(qmTaskFunction function, u32 numInputs, u32 numOutputs);

    // Stores the next input / output; reported and ignored once all allowed
    // ones are added.
    void AddInput(void* input);
    void AddOutput(void* output);

    // Inside a task function: the running task's input / output at index,
    // or null when the index is not below the allowed number (or no task
    // runs on this thread).
    static void* GetInput(u32 index);
    static void* GetOutput(u32 index);

    // Runs the function with this instance as the thread's current task.
    void Execute();

    static qmTaskInstance* GetCurrent();

    qmTaskFunction GetFunction() const { return m_function; }
    u32 GetNumInputs() const { return m_numInputs; }
    u32 GetNumOutputs() const { return m_numOutputs; }

private:
    qmTaskFunction m_function;
    void* m_inputs[kMaxInputs];
    void* m_outputs[kMaxOutputs];
    u32 m_numInputs;
    u32 m_numOutputs;
    u32 m_inputIdx;
    u32 m_outputIdx;
};
