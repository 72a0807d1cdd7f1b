/*
 * Converts button configurations between the binary .acts image, the in-memory ActsConfig and the
 * line-based source text. BuildActs and ReadActs write and read the image, and ParseActsSource and
 * FormatActsSource read and write the text. The source tool pairs them as compile (parse, then
 * build) and list (read, then format). The helpers at the top are shared: ParseNumber bounds every
 * number in the text, ParseButton maps a name or number onto an index of kButtonNames, and Fail
 * puts the line number in front of parse errors.
 */
#include "acts/ActsWriter.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "pak/SourceText.h"

namespace bvtools {

namespace {

// Indexed by button value, so entry 18 (kActsUnbound) is the name of an unbound action;
// ParseButton and ActsButtonName both rely on this order.
const char* const kButtonNames[kActsButtonCount + 1] = {
    "DpadUp", "DpadRight", "DpadDown", "DpadLeft", "Triangle", "Circle", "Cross",    "Square",   "L1",   "L2",
    "L3",     "R1",        "R2",       "R3",       "Start",    "Select", "Button16", "Button17", "None",
};

// Writes v least significant byte first, the little-endian order of the image; 0x12345678 becomes
// 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Splits on any run of whitespace and drops empty pieces, so an all-blank string gives no words.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// A decimal or 0x-prefixed number no larger than max.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value)
{
    // A leading sign is refused here because strtoull would accept "-1" and wrap it to the largest
    // value.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and, as strtoull does, a leading 0 as octal, so "010"
    // reads as 8. Overflow sets errno and any trailing character leaves end short of the
    // terminator; both are refused, as is anything above max.
    const unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0' || v > max)
        return false;
    *value = v;
    return true;
}

bool ParseButton(const std::string& text, uint32_t* button)
{
    // Names are matched first, case ignored, so "cross" and "CROSS" both give 6; only then is the
    // text read as a number from 0 to 18.
    for (uint32_t i = 0; i <= kActsButtonCount; ++i) {
        if (strcasecmp(text.c_str(), kButtonNames[i]) == 0) {
            *button = i;
            return true;
        }
    }
    uint64_t value = 0;
    if (ParseNumber(text, kActsUnbound, &value)) {
        *button = static_cast<uint32_t>(value);
        return true;
    }
    return false;
}

// Always returns false so a parser can report and stop in one return statement; error may be null.
bool Fail(std::string* error, size_t line, const std::string& message)
{
    if (error)
        *error = "line " + std::to_string(line) + ": " + message;
    return false;
}

}  // namespace

std::vector<uint8_t> BuildActs(const ActsConfig& config)
{
    // The button count decides the action count. Bytes shorter than buttons are padded with zeros
    // and extra bytes are dropped, so the image always has 12 + 5 N bytes; 3 actions give 27.
    const size_t count = config.buttons.size();
    std::vector<uint8_t> out;
    out.reserve(12 + 5 * count);
    PutU32(out, static_cast<uint32_t>(count));
    for (uint32_t button : config.buttons)
        PutU32(out, button);
    for (size_t i = 0; i < count; ++i)
        out.push_back(i < config.bytes.size() ? config.bytes[i] : 0);
    PutU32(out, config.wordA);
    PutU32(out, config.wordB);
    return out;
}

bool ReadActs(const uint8_t* data, size_t size, ActsConfig* config, std::string* error)
{
    // Twelve bytes is the image of zero actions: the count and the two words.
    if (!data || size < 12) {
        if (error)
            *error = "a button configuration holds at least 12 bytes, this one " + std::to_string(size);
        return false;
    }
    const uint32_t count = GetU32(data);
    // Computed in 64 bits so that a huge count in a short file cannot wrap the product. An exact
    // match is required, so trailing bytes are refused as well as missing ones.
    const uint64_t expected = 12 + 5ull * count;
    if (expected != size) {
        if (error)
            *error = std::to_string(count) + " actions need " + std::to_string(expected) + " bytes, the file has " +
                     std::to_string(size);
        return false;
    }
    // Results go to a local config and are copied out only on success, so a refused image leaves
    // *config untouched.
    ActsConfig result;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t button = GetU32(data + 4 + 4 * i);
        // Values 0..18 are accepted, 18 meaning unbound, so every button read back has a name in
        // kButtonNames.
        if (button > kActsUnbound) {
            if (error)
                *error = "action " + std::to_string(i) + " has button " + std::to_string(button) + " (at most 18)";
            return false;
        }
        result.buttons.push_back(button);
    }
    result.bytes.assign(data + 4 + 4 * count, data + 4 + 5 * count);
    result.wordA = GetU32(data + 4 + 5 * count);
    result.wordB = GetU32(data + 8 + 5 * count);
    *config = result;
    return true;
}

const char* ActsButtonName(uint32_t button) { return button <= kActsButtonCount ? kButtonNames[button] : "?"; }

bool ParseActsSource(const std::string& source, ActsConfig* config, std::string* error)
{
    // One slot per action number; a slot never named keeps set false, button unbound and byte 0,
    // which is what the output gets for it.
    struct Entry {
        bool set = false;
        uint32_t button = kActsUnbound;
        uint8_t byte = 0;
    };
    std::vector<Entry> entries;
    bool countGiven = false, wordsGiven = false;
    uint32_t declaredCount = 0;
    // Line of the action that last raised the highest action number, used to place the error when
    // that action exceeds the declared count.
    size_t lastActionLine = 0;
    ActsConfig result;

    std::istringstream in(source);
    std::string raw;
    size_t lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const size_t hash = raw.find('#');
        // Everything from "#" on is a comment, and a line that is blank after trimming is skipped.
        const std::string line = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty())
            continue;

        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            const std::vector<std::string> words = Words(line);
            // words[0] exists because the trimmed line is not empty, so it has at least one word.
            if (words[0] == "actions") {
                uint64_t value = 0;
                if (countGiven)
                    return Fail(error, lineNumber, "the action count is given twice");
                if (words.size() != 2 || !ParseNumber(words[1], kActsMaxActions, &value))
                    return Fail(error, lineNumber,
                                "\"actions\" takes one count of at most " + std::to_string(kActsMaxActions));
                countGiven = true;
                declaredCount = static_cast<uint32_t>(value);
            } else if (words[0] == "words") {
                uint64_t a = 0, b = 0;
                if (wordsGiven)
                    return Fail(error, lineNumber, "the configuration words are given twice");
                if (words.size() != 3 || !ParseNumber(words[1], 0xFFFFFFFFu, &a) ||
                    !ParseNumber(words[2], 0xFFFFFFFFu, &b))
                    return Fail(error, lineNumber, "\"words\" takes two 32-bit numbers");
                wordsGiven = true;
                result.wordA = static_cast<uint32_t>(a);
                result.wordB = static_cast<uint32_t>(b);
            } else {
                return Fail(error, lineNumber, "expected \"ACTION = BUTTON [BYTE]\", \"actions N\" or \"words A B\"");
            }
            continue;
        }

        uint64_t action = 0;
        const std::string actionText = Trim(line.substr(0, equals));
        // Action numbers above kActsMaxActions - 1 are refused, which also bounds how far entries
        // can grow.
        if (!ParseNumber(actionText, kActsMaxActions - 1, &action))
            return Fail(error, lineNumber,
                        "bad action number \"" + actionText + "\" (0 to " + std::to_string(kActsMaxActions - 1) + ")");
        const std::vector<std::string> words = Words(line.substr(equals + 1));
        if (words.empty() || words.size() > 2)
            return Fail(error, lineNumber, "expected a button name and an optional byte after \"=\"");
        Entry entry;
        entry.set = true;
        if (!ParseButton(words[0], &entry.button))
            return Fail(error, lineNumber, "unknown button \"" + words[0] + "\"");
        if (words.size() == 2) {
            uint64_t byte = 0;
            if (!ParseNumber(words[1], 255, &byte))
                return Fail(error, lineNumber, "bad action byte \"" + words[1] + "\" (0 to 255)");
            entry.byte = static_cast<uint8_t>(byte);
        }
        // Growing fills the gap with unset entries; a first line "5 = Cross" gives six entries,
        // with 0..4 unbound.
        if (entries.size() <= action)
            entries.resize(action + 1);
        if (entries[action].set)
            return Fail(error, lineNumber, "action " + std::to_string(action) + " is given twice");
        entries[action] = entry;
        if (action + 1 == entries.size())
            lastActionLine = lineNumber;
    }

    // Runs after all lines because actions may come before the "actions" line. With "actions 3"
    // and "5 = Cross", six entries exceed 3 and the error names the line of action 5.
    if (countGiven && entries.size() > declaredCount)
        return Fail(error, lastActionLine,
                    "action " + std::to_string(entries.size() - 1) + " is past the declared count of " +
                        std::to_string(declaredCount));
    // Without a count this is the highest action plus one. With a count, unlisted trailing actions
    // are added as unbound, so "actions 4" with only "1 = L1" gives buttons 18 8 18 18.
    const size_t count = countGiven ? declaredCount : entries.size();
    entries.resize(count);
    for (const Entry& entry : entries) {
        result.buttons.push_back(entry.button);
        result.bytes.push_back(entry.byte);
    }
    *config = result;
    return true;
}

std::string FormatActsSource(const ActsConfig& config)
{
    // Always writes the count and the words, so parsing the output restores trailing unbound
    // actions and both words; unbound actions are listed as None.
    std::string out = "actions " + std::to_string(config.buttons.size()) + "\n";
    out += "words " + std::to_string(config.wordA) + " " + std::to_string(config.wordB) + "\n";
    for (size_t i = 0; i < config.buttons.size(); ++i) {
        out += std::to_string(i) + " = " + ActsButtonName(config.buttons[i]);
        const uint8_t byte = i < config.bytes.size() ? config.bytes[i] : 0;
        // A zero byte is left out because the parser defaults it to 0.
        if (byte != 0)
            out += " " + std::to_string(byte);
        out += "\n";
    }
    return out;
}

}  // namespace bvtools
