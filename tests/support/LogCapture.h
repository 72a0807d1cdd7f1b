// Captures the engine log (qmLog) while in scope.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/qmLog.h"

// Everything printed through qmLog while in scope (the log output takes no
// user data: the text is kept once, for the capture in scope).
class LogCapture {
public:
    LogCapture()
    {
        Clear();
        qmLogSetOutput(&LogCapture::Output);
    }
    ~LogCapture() { qmLogSetOutput(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static std::string Text()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_text;
    }
    static size_t Count(const std::string& what)
    {
        std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text.clear();
    }

private:
    static int Output(const char* format, va_list args)
    {
        char buffer[512];
        int n = vsnprintf(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text += buffer;
        return n;
    }
    static inline std::mutex s_mutex;
    static inline std::string s_text;
};
