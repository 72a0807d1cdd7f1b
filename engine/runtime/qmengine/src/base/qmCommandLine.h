// The command-line option table: "-name value" pairs cut out of the command
// line in place (the table points into the text, which must outlive it).
// Names compare without regard to case; the first matching entry wins.
#pragma once

#include <string>

#include "base/qmTypes.h"

class qmCommandLine {
public:
    static constexpr u32 kMaxOptions = 32;

    struct Option {
        const char* name;
        const char* value;  // null for an option without a value
    };

    // Empties the table and fills it from the texts, in order. Options past
    // the table's capacity are ignored (and reported once).
    static void Parse(int count, char** texts);
    static bool HasOption(const char* name);
    // The option's value; null when the option is absent or has no value.
    static const char* GetOption(const char* name);
    // The value as an integer (clamped to the int range); the default when
    // GetOption gives null.
    static int GetOptionInt(const char* name, int defaultValue);

    static u32 GetCount();
    static const Option* GetEntry(u32 index);

    // Joins program arguments into one command line, quoting the arguments
    // that hold blanks so Parse sees each of them as one value.
    static std::string JoinArguments(int argc, char** argv);

private:
    static void ParseText(char* text);
    static void Add(const char* name, const char* value);
    static const Option* Find(const char* name);

    static Option s_options[kMaxOptions];
    static u32 s_count;
    static bool s_overflowReported;
};
