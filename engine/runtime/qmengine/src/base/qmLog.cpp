/*
 * Keeps the output callback in one atomic pointer; qmLog loads it once per call and forwards the
 * format and argument list, returning 0 when no callback or no format is given.
 */
#include "base/qmLog.h"

#include <atomic>

namespace {
std::atomic<qmLogOutput> s_output{nullptr};
}

int qmLog(const char* format, ...)
{
    qmLogOutput output = s_output.load(std::memory_order_acquire);
    if (!output || !format)
        return 0;
    va_list args;
    va_start(args, format);
    int result = output(format, args);
    va_end(args);
    return result;
}

void qmLogSetOutput(qmLogOutput output) { s_output.store(output, std::memory_order_release); }

qmLogOutput qmLogGetOutput() { return s_output.load(std::memory_order_acquire); }
