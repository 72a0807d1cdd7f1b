// Captures everything written to the debug output while in scope.
#pragma once

#include <mutex>
#include <string>

#include "win32/Debug.h"

// Collects debug output into a string while in scope: the constructor quiets normal output and
// registers a static sink with this object as user data, and the destructor unregisters the sink
// before lifting the quiet. The sink appends under a mutex that Text and Clear also take, so they
// may run while other threads write.
class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        win32::SetDebugOutputQuiet(true);
        win32::SetDebugOutputSink(&DebugOutputCapture::Sink, this);
    }
    ~DebugOutputCapture()
    {
        win32::SetDebugOutputSink(nullptr, nullptr);
        win32::SetDebugOutputQuiet(false);
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Returns a copy taken under the lock, a snapshot that later writes do not change.
    std::string Text()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text.clear();
    }

private:
    static void Sink(const char* text, void* user)
    {
        DebugOutputCapture* self = static_cast<DebugOutputCapture*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_text += text;
    }
    std::mutex m_mutex;
    std::string m_text;
};
