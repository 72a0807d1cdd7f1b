// Engine checks. A failed check reports the expression, the source file and
// line (and optionally a formatted message), then breaks into an attached
// debugger. Execution continues after the report, so every check site keeps
// the path that follows a failure safe.
#pragma once

#include "base/qmTypes.h"

void qmAssertFailed(const char* expression, const char* file, u32 line);
void qmAssertFailedMsg(const char* expression, const char* file, u32 line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A hook that receives every report instead of the message boxes (tests
// install one to record reports). message is null for a report without one.
typedef void (*qmAssertHook)(const char* expression, const char* file, u32 line, const char* message, void* user);
void qmAssertSetHook(qmAssertHook hook, void* user);

// Breaks into an attached debugger; does nothing without one.
void qmAssertBreak();

#define QM_ASSERT(expr)                                                   \
    do {                                                                  \
        if (!(expr)) {                                                    \
            qmAssertFailed(#expr, __FILE__, static_cast<u32>(__LINE__));  \
            qmAssertBreak();                                              \
        }                                                                 \
    } while (0)

#define QM_ASSERT_MSG(expr, ...)                                                       \
    do {                                                                               \
        if (!(expr)) {                                                                 \
            qmAssertFailedMsg(#expr, __FILE__, static_cast<u32>(__LINE__), __VA_ARGS__); \
            qmAssertBreak();                                                           \
        }                                                                              \
    } while (0)

// Reports with an expression text of the caller's choosing (for sites whose
// failure is an error rather than a broken invariant, or whose reported text
// differs from the code). The formatted message is optional: without one the
// report is that of QM_ASSERT.
#define QM_ASSERT_TEXT(expr, text, ...)                                                                             \
    do {                                                                                                            \
        if (!(expr)) {                                                                                              \
            qmAssertFailed##__VA_OPT__(Msg)(text, __FILE__, static_cast<u32>(__LINE__) __VA_OPT__(, ) __VA_ARGS__); \
            qmAssertBreak();                                                                                        \
        }                                                                                                           \
    } while (0)
