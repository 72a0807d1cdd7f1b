// Captures the console's lines while in scope, each with the colour it was
// printed in. Lines printed before the console is initialised go to the
// engine log (qmLog), which this capture takes over; tests that never
// initialise the console see every line here.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/qmConsole.h"
#include "base/qmLog.h"

class ConsoleLineCapture {
public:
    struct Line {
        std::string text;
        u32 colour;
    };

    ConsoleLineCapture()
    {
        Clear();
        qmLogSetOutput(&ConsoleLineCapture::Output);
    }
    ~ConsoleLineCapture() { qmLogSetOutput(nullptr); }
    ConsoleLineCapture(const ConsoleLineCapture&) = delete;
    ConsoleLineCapture& operator=(const ConsoleLineCapture&) = delete;

    static const std::vector<Line>& Lines() { return s_lines; }
    static void Clear() { s_lines.clear(); }
    // The index of the first line from start on that contains text, or -1.
    static int Find(const std::string& text, size_t start = 0)
    {
        for (size_t i = start; i < s_lines.size(); ++i)
            if (s_lines[i].text.find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    // All lines joined with newlines.
    static std::string Text()
    {
        std::string text;
        for (const Line& line : s_lines)
            text += line.text + "\n";
        return text;
    }

private:
    static int Output(const char* format, va_list args)
    {
        char buffer[2048];
        const int n = vsnprintf(buffer, sizeof(buffer), format, args);
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        s_lines.push_back({text, qmConsole::GetPrintColour()});
        return n;
    }

    static inline std::vector<Line> s_lines;
};
