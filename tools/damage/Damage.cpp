/*
 * Parses bvdamage's action words into DamageAction records and applies them to a byte buffer the
 * same way on every run. ParseDamage checks only the form of each word, so offsets stay symbolic
 * in DamageOffset. ApplyDamage resolves them against the buffer size as it is when each action
 * runs, so "end" after a truncate names the new end. flip-seeded draws its positions and xor
 * values from a SplitMix64 state seeded by the action, so a given seed always damages the same
 * bytes. Failures are reported through SetError, which does nothing when the error pointer is
 * null.
 */
#include "damage/Damage.h"

#include <set>

namespace bvtools {

namespace {

void SetError(std::string* error, const std::string& text)
{
    // A null error pointer lets callers that only need the verdict skip the message.
    if (error)
        *error = text;
}

// Decimal or 0x-hex, the whole word, no sign, fits 64 bits.
bool ParseNumber(const std::string& word, uint64_t* out)
{
    size_t i = 0;
    unsigned base = 10;
    // The "0x" prefix counts only when a digit may follow it; "0x" alone stays decimal and then
    // fails on the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        i = 2;
    }
    // An empty word, or "0x" followed by nothing, is not a number.
    if (i >= word.size())
        return false;
    uint64_t value = 0;
    for (; i < word.size(); ++i) {
        const char c = word[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        // Overflow is refused before it happens: 18446744073709551615 passes because at the last
        // digit 1844674407370955161 is not above (UINT64_MAX - 5) / 10, while ...616 fails because
        // the bound for digit 6 is 1844674407370955160.
        if (value > (UINT64_MAX - digit) / base)
            return false;
        value = value * base + digit;
    }
    *out = value;
    return true;
}

bool ParseOffset(const std::string& word, DamageOffset* out)
{
    if (word == "end") {
        *out = DamageOffset{true, 0};
        return true;
    }
    // "end-5" gives fromEnd with value 5; "end-" and "end+1" fail, the first as an empty number
    // and the second as a plain number.
    if (word.rfind("end-", 0) == 0) {
        out->fromEnd = true;
        return ParseNumber(word.substr(4), &out->value);
    }
    out->fromEnd = false;
    return ParseNumber(word, &out->value);
}

// The byte offset an offset names in a file of `size` bytes; false when it
// lies before the start.
bool Resolve(const DamageOffset& offset, uint64_t size, uint64_t* out)
{
    // A plain offset is returned unchecked; the caller compares it with the size.
    if (!offset.fromEnd) {
        *out = offset.value;
        return true;
    }
    // With size 100, "end-4" resolves to 96 and "end-100" to 0, but "end-101" would lie before the
    // start.
    if (offset.value > size)
        return false;
    *out = size - offset.value;
    return true;
}

// Gives the offset back in the form ParseOffset reads, for refusal messages.
std::string Describe(const DamageOffset& offset)
{
    if (!offset.fromEnd)
        return std::to_string(offset.value);
    return offset.value == 0 ? "end" : "end-" + std::to_string(offset.value);
}

// SplitMix64: the same sequence on every host and compiler, unlike the
// standard distributions.
uint64_t NextRandom(uint64_t* state)
{
    // The state advances by a fixed step on every call and the output is a mix of it, so one seed
    // always gives the same sequence.
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

const char* DamageUsage()
{
    return "usage: bvdamage FILE ACTION...\n"
           "  empty                          drop every byte\n"
           "  truncate N | truncate half     keep the first N bytes / half of them\n"
           "  set-u32 OFFSET VALUE           write VALUE little-endian at OFFSET\n"
           "  flip OFFSET [COUNT]            xor COUNT bytes (default 1) at OFFSET with 0xFF\n"
           "  flip-seeded SEED COUNT FROM TO xor COUNT distinct pseudo-random bytes in [FROM, TO)\n"
           "Numbers are decimal or 0x-hex; an OFFSET may be \"end\" or \"end-N\".\n"
           "Actions run in order; the file is rewritten only when all of them apply.\n";
}

// Reads actions left to right with one shared index i, which the lambdas below advance. Each
// action keeps the words it consumed in text. The first missing or unreadable operand stops the
// whole parse with a message naming it.
bool ParseDamage(const std::vector<std::string>& words, std::vector<DamageAction>* out, std::string* error)
{
    out->clear();
    size_t i = 0;
    // The next word as an operand of the action `name`; false when missing.
    auto operand = [&](const char* name, const char* what, std::string* word) {
        if (i >= words.size()) {
            SetError(error, std::string(name) + ": missing " + what);
            return false;
        }
        *word = words[i++];
        return true;
    };
    auto bad = [&](const char* name, const char* what, const std::string& word) {
        SetError(error, std::string(name) + ": bad " + what + " \"" + word + "\"");
        return false;
    };
    // The next word read as a number or an offset; false (reported) when
    // missing or unreadable.
    auto number = [&](const char* name, const char* what, uint64_t* value) {
        std::string word;
        // bad runs only when ParseNumber fails; it sets the message and yields false, so a missing
        // word and a bad word both end as false.
        return operand(name, what, &word) && (ParseNumber(word, value) || bad(name, what, word));
    };
    auto offset = [&](const char* name, const char* what, DamageOffset* value) {
        std::string word;
        return operand(name, what, &word) && (ParseOffset(word, value) || bad(name, what, word));
    };
    while (i < words.size()) {
        // Remembered so that the action's own words can be copied into text once its operands are
        // consumed.
        const size_t first = i;
        const std::string name = words[i++];
        DamageAction a;
        std::string w;
        if (name == "empty") {
            a.kind = DamageAction::kEmpty;
        } else if (name == "truncate") {
            a.kind = DamageAction::kTruncate;
            if (!operand("truncate", "length", &w))
                return false;
            // "half" is kept symbolic because the length depends on the file size at apply time.
            if (w == "half")
                a.half = true;
            else if (!ParseNumber(w, &a.length))
                return bad("truncate", "length", w);
        } else if (name == "set-u32") {
            a.kind = DamageAction::kSetU32;
            if (!offset("set-u32", "offset", &a.at))
                return false;
            if (!operand("set-u32", "value", &w))
                return false;
            uint64_t value = 0;
            // The value is read as 64 bits so that anything above 0xFFFFFFFF is refused rather
            // than cut down.
            if (!ParseNumber(w, &value) || value > UINT32_MAX)
                return bad("set-u32", "value (want 0 to 0xFFFFFFFF)", w);
            a.value = static_cast<uint32_t>(value);
        } else if (name == "flip") {
            a.kind = DamageAction::kFlip;
            if (!offset("flip", "offset", &a.at))
                return false;
            // In "flip 10 4 empty" the 4 becomes the count; in "flip 10 empty" ParseNumber fails
            // on "empty", so count stays 1 and i is not advanced.
            a.count = 1;
            // The optional count is a plain number; a following action name
            // is not one.
            if (i < words.size() && ParseNumber(words[i], &a.count))
                ++i;
        } else if (name == "flip-seeded") {
            a.kind = DamageAction::kFlipSeeded;
            // The seed and count are plain numbers and the two range bounds are offsets, so
            // "flip-seeded 7 3 0 end" takes three distinct bytes from the whole file.
            if (!number("flip-seeded", "seed", &a.seed) || !number("flip-seeded", "count", &a.count) ||
                !offset("flip-seeded", "range start", &a.at) || !offset("flip-seeded", "range end", &a.to))
                return false;
        } else {
            SetError(error, "unknown action \"" + name + "\"");
            return false;
        }
        // Rebuilds the action as written, such as "flip end-4 2", for ApplyDamage's messages.
        for (size_t k = first; k < i; ++k)
            a.text += (k == first ? "" : " ") + words[k];
        out->push_back(a);
    }
    // Actions are required, so words that parse to nothing are still an error.
    if (out->empty()) {
        SetError(error, "no action given");
        return false;
    }
    return true;
}

// Actions change the buffer in order, and each one is checked against the size left by the ones
// before it. The first action that does not fit stops the loop and later actions are not run.
bool ApplyDamage(const std::vector<DamageAction>& actions, std::vector<uint8_t>* bytes, std::string* error)
{
    for (const DamageAction& a : actions) {
        // The size before this action, used both to resolve offsets and in the message.
        const uint64_t size = bytes->size();
        auto refuse = [&](const std::string& why) {
            SetError(error, "\"" + a.text + "\": " + why + " (the file has " + std::to_string(size) + " bytes)");
            return false;
        };
        uint64_t at = 0;
        switch (a.kind) {
        case DamageAction::kEmpty:
            bytes->clear();
            break;
        case DamageAction::kTruncate: {
            // For half, a 7-byte file keeps 3 bytes.
            const uint64_t length = a.half ? size / 2 : a.length;
            // Truncate only shrinks; a length above the size is refused rather than padding the
            // file.
            if (length > size)
                return refuse("cannot truncate to " + std::to_string(length) + " bytes");
            bytes->resize(static_cast<size_t>(length));
            break;
        }
        case DamageAction::kSetU32:
            // Resolve does not bound plain offsets, so at > size is checked first to keep size -
            // at from wrapping. For a 10-byte file, "end-4" gives 6 and writes bytes 6 to 9, while
            // "end-3" leaves 3 bytes and is refused.
            if (!Resolve(a.at, size, &at) || at > size || size - at < 4)
                return refuse("offset " + Describe(a.at) + " leaves no room for 4 bytes");
            // Byte k holds bits 8k to 8k+7 of the value, least significant first.
            for (int k = 0; k < 4; ++k)
                (*bytes)[static_cast<size_t>(at) + k] = static_cast<uint8_t>(a.value >> (8 * k));
            break;
        case DamageAction::kFlip:
            // A count of 0 passes whenever at <= size and then changes nothing.
            if (!Resolve(a.at, size, &at) || at > size || size - at < a.count)
                return refuse("offset " + Describe(a.at) + " leaves no room for " + std::to_string(a.count) +
                              " bytes");
            for (uint64_t k = 0; k < a.count; ++k)
                (*bytes)[static_cast<size_t>(at + k)] ^= 0xFF;
            break;
        case DamageAction::kFlipSeeded: {
            uint64_t to = 0;
            // Both ends are resolved against the same size, and the range must not be reversed.
            // For a 100-byte file, "0 end-10" spans bytes 0 to 89.
            if (!Resolve(a.at, size, &at) || !Resolve(a.to, size, &to) || at > to || to > size)
                return refuse("range " + Describe(a.at) + " to " + Describe(a.to) + " is not inside the file");
            const uint64_t span = to - at;
            // Distinct picks need at least count positions in the range.
            if (a.count > span)
                return refuse("cannot pick " + std::to_string(a.count) + " distinct bytes from a range of " +
                              std::to_string(span));
            // Floyd's sampling: `count` distinct positions with `count` draws.
            uint64_t state = a.seed;
            std::set<uint64_t> picked;
            // For each j from span - count to span - 1, t is drawn from [0, j]. If t was taken, j
            // itself is inserted, which is always new because every earlier pick is below j. With
            // span 5 and count 2, j = 3 and then j = 4, so each of the 10 pairs is equally likely.
            for (uint64_t j = span - a.count; j < span; ++j) {
                const uint64_t t = NextRandom(&state) % (j + 1);
                picked.insert(picked.count(t) ? j : t);
            }
            for (uint64_t p : picked)
                (*bytes)[static_cast<size_t>(at + p)] ^= static_cast<uint8_t>(1 + NextRandom(&state) % 255);
            break;
        }
        }
    }
    return true;
}

}  // namespace bvtools
