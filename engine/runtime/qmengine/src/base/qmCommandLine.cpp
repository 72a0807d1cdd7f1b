/*
 * Cuts "-name value" options out of writable command-line texts in place, writing terminators into
 * the text, and keeps a fixed static table of name/value pointers into that text. Parse resets the
 * table and hands each text to ParseText, which splits it and calls Add once per option. Add drops
 * entries beyond kMaxOptions and warns only once per Parse. The getters all go through Find, a
 * linear case-insensitive scan, so with duplicate names the earliest entry wins. JoinArguments
 * builds one such text from argv.
 */
#include "base/qmCommandLine.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "base/qmSystem.h"

qmCommandLine::Option qmCommandLine::s_options[qmCommandLine::kMaxOptions];
u32 qmCommandLine::s_count = 0;
bool qmCommandLine::s_overflowReported = false;

namespace {

// Compares letters case-insensitively; the final test is true only when both strings end together,
// so "win" does not match "window".
bool SameName(const char* a, const char* b)
{
    while (*a && *b) {
        if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

char* SkipBlanks(char* p)
{
    while (*p == ' ')
        ++p;
    return p;
}

}  // namespace

void qmCommandLine::Parse(int count, char** texts)
{
    // Resetting the count and the warning flag makes a second Parse replace the table rather than
    // extend it, and lets it warn again.
    s_count = 0;
    s_overflowReported = false;
    for (int i = 0; texts && i < count; ++i)
        if (texts[i])
            ParseText(texts[i]);
}

void qmCommandLine::ParseText(char* text)
{
    char* p = text;
    for (;;) {
        // An option name: "-" up to the next blank.
        p = SkipBlanks(p);
        if (*p != '-')
            return;
        // The name starts right after the dash, so a lone "-" gives an empty name.
        char* name = ++p;
        while (*p && *p != ' ')
            ++p;
        // The text ends right after the name, so the option has no value and nothing follows it.
        if (!*p) {
            Add(name, nullptr);
            return;
        }
        *p++ = '\0';

        // Its value, if any.
        p = SkipBlanks(p);
        if (!*p) {
            Add(name, nullptr);
            return;
        }
        // A dash here starts the next option, so this one gets no value; a value can only begin
        // with '-' when it is quoted.
        if (*p == '-') {
            Add(name, nullptr);
            continue;
        }
        char* value;
        if (*p == '"') {
            value = ++p;
            // A quoted value runs to the next quote that has no backslash before it, and the
            // backslash stays in the value.
            while (*p && !(*p == '"' && p[-1] != '\\'))
                ++p;
        } else {
            value = p;
            while (*p && !(*p == ' ' && p[-1] != '\\'))
                ++p;
        }
        // The value ran to the end of the text, so no terminator needs writing and parsing stops.
        if (!*p) {
            Add(name, value);
            return;
        }
        *p++ = '\0';
        Add(name, value);
    }
}

void qmCommandLine::Add(const char* name, const char* value)
{
    if (s_count >= kMaxOptions) {
        if (!s_overflowReported) {
            qmSystem::DebugPrint("qmCommandLine::Parse(WARNING) More than %u options; \"%s\" and later ones are ignored.\n",
                                 kMaxOptions, name);
            s_overflowReported = true;
        }
        return;
    }
    s_options[s_count].name = name;
    s_options[s_count].value = value;
    ++s_count;
}

const qmCommandLine::Option* qmCommandLine::Find(const char* name)
{
    if (!name)
        return nullptr;
    for (u32 i = 0; i < s_count; ++i)
        if (SameName(s_options[i].name, name))
            return &s_options[i];
    return nullptr;
}

bool qmCommandLine::HasOption(const char* name) { return Find(name) != nullptr; }

const char* qmCommandLine::GetOption(const char* name)
{
    const Option* option = Find(name);
    return option ? option->value : nullptr;
}

int qmCommandLine::GetOptionInt(const char* name, int defaultValue)
{
    const char* value = GetOption(name);
    if (!value)
        return defaultValue;
    // strtol reads the leading digits and gives 0 when there are none: "12abc" gives 12 and "abc"
    // gives 0. The clamps matter only where long is wider than int.
    long number = strtol(value, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

u32 qmCommandLine::GetCount() { return s_count; }

const qmCommandLine::Option* qmCommandLine::GetEntry(u32 index) { return index < s_count ? &s_options[index] : nullptr; }

std::string qmCommandLine::JoinArguments(int argc, char** argv)
{
    std::string line;
    // Starting at 1 skips the program name.
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i])
            continue;
        if (!line.empty())
            line += ' ';
        // Only non-option arguments that hold a blank get quotes, so {"prog", "-map", "big town"}
        // joins to -map "big town".
        if (strchr(argv[i], ' ') && argv[i][0] != '-') {
            line += '"';
            line += argv[i];
            line += '"';
        } else {
            line += argv[i];
        }
    }
    return line;
}
