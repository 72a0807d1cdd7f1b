// Records engine assertion reports while in scope, instead of showing them.
// Reports may arrive from any thread; every reader takes the same lock.
#pragma once

#include <string>
#include <vector>

#include "base/qmAssert.h"

struct AssertReport {
    std::string expression;
    std::string file;
    u32 line = 0;
    bool hasMessage = false;
    std::string message;
};

class AssertRecorder {
public:
    AssertRecorder();
    ~AssertRecorder();
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    // A copy: a report may arrive while the caller reads.
    std::vector<AssertReport> Reports() const;
    size_t Count() const;
    // True when some report's expression or message contains the text.
    bool Saw(const std::string& text) const;
    void Clear();

private:
    static void Hook(const char* expression, const char* file, u32 line, const char* message, void* user);
    std::vector<AssertReport> m_reports;
};
