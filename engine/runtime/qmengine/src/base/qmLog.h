// Engine log: every line goes to the output callback that the console
// installs; with none installed nothing is printed. Any thread may log; the
// log takes no lock of its own.
#pragma once

#include <cstdarg>

typedef int (*qmLogOutput)(const char* format, va_list args);

int qmLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs (or with null removes) the output callback.
void qmLogSetOutput(qmLogOutput output);
qmLogOutput qmLogGetOutput();
