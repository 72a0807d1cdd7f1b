/*
 * Holds a task's function and its input and output pointers, and keeps in a thread-local the
 * instance the calling thread is running, so the argument-less function reaches its pointers
 * through the static accessors. Execute saves and restores the previous current task, so tasks may
 * run nested on one thread.
 */
#include "jobs/qmTaskInstance.h"

#include "base/qmAssert.h"

namespace {
thread_local qmTaskInstance* t_currentTask = nullptr;
}

qmTaskInstance::qmTaskInstance(qmTaskFunction function, u32 numInputs, u32 numOutputs)
    : m_function(function), m_inputs(), m_outputs(), m_numInputs(numInputs), m_numOutputs(numOutputs),
      m_inputIdx(0), m_outputIdx(0)
{
    QM_ASSERT(numInputs <= kMaxInputs);
    QM_ASSERT(numOutputs <= kMaxOutputs);
    // Besides the assertion, the counts are clamped to the array sizes, so the index checks in
    // GetInput and GetOutput never reach past the arrays.
    if (m_numInputs > kMaxInputs)
        m_numInputs = kMaxInputs;
    if (m_numOutputs > kMaxOutputs)
        m_numOutputs = kMaxOutputs;
}

void qmTaskInstance::AddInput(void* input)
{
    if (!(m_inputIdx < m_numInputs)) {
        QM_ASSERT_MSG(m_inputIdx < m_numInputs,
                      "qmTaskInstance::AddInput() failed, this task already has the maximum number of inputs.");
        return;
    }
    m_inputs[m_inputIdx++] = input;
}

void qmTaskInstance::AddOutput(void* output)
{
    if (!(m_outputIdx < m_numOutputs)) {
        QM_ASSERT_MSG(m_outputIdx < m_numOutputs,
                      "qmTaskInstance::AddOutput() failed, this task already has the maximum number of outputs.");
        return;
    }
    m_outputs[m_outputIdx++] = output;
}

void* qmTaskInstance::GetInput(u32 index)
{
    const qmTaskInstance* task = t_currentTask;
    // A slot below m_numInputs that was never added reads as null, because the constructor
    // value-initialises the arrays.
    return task && index < task->m_numInputs ? task->m_inputs[index] : nullptr;
}

void* qmTaskInstance::GetOutput(u32 index)
{
    const qmTaskInstance* task = t_currentTask;
    return task && index < task->m_numOutputs ? task->m_outputs[index] : nullptr;
}

void qmTaskInstance::Execute()
{
    qmTaskInstance* previous = t_currentTask;
    t_currentTask = this;
    if (m_function)
        m_function();
    t_currentTask = previous;
}

qmTaskInstance* qmTaskInstance::GetCurrent() { return t_currentTask; }
