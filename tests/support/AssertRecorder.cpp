/*
 * Collects engine assertion reports in a vector in place of the normal assertion handling, and
 * quiets debug output while a recorder exists. Every read and write of m_reports, including those
 * made by the hook, takes one mutex that all recorders share.
 */
#include "support/AssertRecorder.h"

#include <mutex>

#include "win32/Debug.h"

namespace {
// The file-level mutex is shared by all recorders, because the hook may run on any thread.
std::mutex s_mutex;
}

AssertRecorder::AssertRecorder()
{
    win32::SetDebugOutputQuiet(true);
    // this is passed as the hook's user data, and Hook casts it back.
    qmAssertSetHook(&AssertRecorder::Hook, this);
}

AssertRecorder::~AssertRecorder()
{
    // The hook is removed before the recorder is destroyed, so it is never called with a dead
    // recorder.
    qmAssertSetHook(nullptr, nullptr);
    win32::SetDebugOutputQuiet(false);
}

std::vector<AssertReport> AssertRecorder::Reports() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_reports;
}

size_t AssertRecorder::Count() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_reports.size();
}

void AssertRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    m_reports.clear();
}

bool AssertRecorder::Saw(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    for (const AssertReport& report : m_reports) {
        if (report.expression.find(text) != std::string::npos || report.message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void AssertRecorder::Hook(const char* expression, const char* file, u32 line, const char* message, void* user)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    AssertRecorder* self = static_cast<AssertRecorder*>(user);
    AssertReport report;
    // Null strings are stored as empty, and hasMessage keeps a null message apart from an empty
    // one.
    report.expression = expression ? expression : "";
    report.file = file ? file : "";
    report.line = line;
    report.hasMessage = message != nullptr;
    report.message = message ? message : "";
    self->m_reports.push_back(report);
}
