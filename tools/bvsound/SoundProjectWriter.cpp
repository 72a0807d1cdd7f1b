// Sound project source parser, writer and listing (see SoundProjectWriter.h).
#include "bvsound/SoundProjectWriter.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace bvtools {
namespace {

namespace fpf = FmodProjectFormat;

std::string SoundLineError(size_t line, const std::string& text)
{
    return "line " + std::to_string(line) + ": " + text;
}

bool ParseSoundInt(const std::string& token, int64_t lo, int64_t hi, int64_t* out)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(token.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool ParseSoundFloat(const std::string& token, float lo, float hi, float* out)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    const float v = strtof(token.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool IsIdentifier(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
        return false;
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

std::string SoundLower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FloatText(float v)
{
    // The shortest text that reads back as the same float.
    char buf[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
        if (strtof(buf, nullptr) == v)
            break;
    }
    return buf;
}

std::string GroupPath(const fpf::Project& project, uint32_t index)
{
    std::string path = project.groups[index].name;
    for (int32_t up = project.groups[index].parent; up >= 0; up = project.groups[up].parent)
        path = project.groups[up].name + "/" + path;
    return path;
}

void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutF32(std::vector<uint8_t>* out, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

}  // namespace

bool ParseSoundSource(const std::string& source, fpf::Project* project, std::string* error)
{
    fpf::Project p;
    p.categories.push_back({"master", -1, 1.0f});
    std::map<std::string, uint32_t> categories{{"master", 0}};
    std::map<std::string, uint32_t> groups;  // full path -> index
    std::map<std::string, uint32_t> samples;
    std::set<std::string> reverbs;
    std::set<std::string> events;  // lower case

    std::istringstream lines(source);
    std::string text;
    size_t lineNo = 0;
    while (std::getline(lines, text)) {
        ++lineNo;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
                *error = SoundLineError(lineNo, "control character in the line");
                return false;
            }
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        if (tokens.empty())
            continue;
        auto fail = [&](const std::string& what) {
            *error = SoundLineError(lineNo, what);
            return false;
        };
        const std::string& kind = tokens[0];
        if (tokens.size() < 2)
            return fail("\"" + kind + "\" needs a name");
        const std::string& name = tokens[1];
        // key=value items and bare words after the name
        std::map<std::string, std::string> items;
        std::vector<std::string> bare;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const size_t eq = tokens[i].find('=');
            if (eq == std::string::npos) {
                bare.push_back(tokens[i]);
            } else if (!items.emplace(tokens[i].substr(0, eq), tokens[i].substr(eq + 1)).second) {
                return fail("\"" + tokens[i].substr(0, eq) + "\" given twice");
            }
        }
        auto unknown = [&](const std::set<std::string>& keys, const std::set<std::string>& words) -> std::string {
            for (const auto& [k, v] : items)
                if (!keys.count(k))
                    return "unknown item \"" + k + "=\"";
            for (const std::string& w : bare)
                if (!words.count(w))
                    return "unknown word \"" + w + "\"";
            return {};
        };

        if (kind == "category") {
            if (bare.size() > 1)
                return fail("a category has one parent");
            for (const auto& [k, v] : items)
                if (k != "volume")
                    return fail("unknown item \"" + k + "=\"");
            if (categories.count(name))
                return fail("category \"" + name + "\" declared twice");
            fpf::Category c;
            c.name = name;
            const std::string parent = bare.empty() ? "master" : bare[0];
            const auto it = categories.find(parent);
            if (it == categories.end())
                return fail("parent category \"" + parent + "\" is not declared above");
            c.parent = static_cast<int32_t>(it->second);
            if (items.count("volume") && !ParseSoundFloat(items["volume"], 0.0f, 1.0f, &c.volume))
                return fail("volume must be a number within 0..1");
            categories[name] = static_cast<uint32_t>(p.categories.size());
            p.categories.push_back(c);
        } else if (kind == "reverb") {
            const std::string bad = unknown({"environment", "room", "roomhf", "decay", "hfratio", "reflections",
                                             "reverb", "diffusion"},
                                            {});
            if (!bad.empty())
                return fail(bad);
            if (!reverbs.insert(name).second)
                return fail("reverb preset \"" + name + "\" declared twice");
            fpf::ReverbPreset r;
            r.name = name;
            int64_t v = 0;
            struct IntItem {
                const char* key;
                int32_t* field;
            } ints[] = {{"environment", &r.environment}, {"room", &r.room}, {"roomhf", &r.roomHF},
                        {"reflections", &r.reflections}, {"reverb", &r.reverb}};
            for (const IntItem& it : ints) {
                if (!items.count(it.key))
                    continue;
                if (!ParseSoundInt(items[it.key], -10000, 10000, &v))
                    return fail(std::string(it.key) + " must be a whole number within -10000..10000");
                *it.field = static_cast<int32_t>(v);
            }
            if (items.count("decay") && !ParseSoundFloat(items["decay"], 0.1f, 20.0f, &r.decayTime))
                return fail("decay must be seconds within 0.1..20");
            if (items.count("hfratio") && !ParseSoundFloat(items["hfratio"], 0.1f, 2.0f, &r.decayHFRatio))
                return fail("hfratio must be within 0.1..2");
            if (items.count("diffusion") && !ParseSoundFloat(items["diffusion"], 0.0f, 100.0f, &r.diffusion))
                return fail("diffusion must be a percentage within 0..100");
            p.reverbs.push_back(r);
        } else if (kind == "group") {
            const std::string bad = unknown({}, {});
            if (!bad.empty())
                return fail(bad);
            if (groups.count(name))
                return fail("group \"" + name + "\" declared twice");
            const size_t slash = name.rfind('/');
            fpf::Group g;
            g.name = slash == std::string::npos ? name : name.substr(slash + 1);
            if (g.name.empty() || name.front() == '/')
                return fail("group path \"" + name + "\" has an empty part");
            if (slash != std::string::npos) {
                const auto it = groups.find(name.substr(0, slash));
                if (it == groups.end())
                    return fail("parent group \"" + name.substr(0, slash) + "\" is not declared above");
                g.parent = static_cast<int32_t>(it->second);
            }
            uint32_t depth = 1;
            for (int32_t up = g.parent; up >= 0; up = p.groups[up].parent)
                ++depth;
            if (depth > fpf::kMaxGroupDepth)
                return fail("group \"" + name + "\" is nested deeper than 7");
            groups[name] = static_cast<uint32_t>(p.groups.size());
            p.groups.push_back(g);
        } else if (kind == "event") {
            const std::string bad =
                unknown({"group", "samples", "category", "max", "length", "volume"}, {"loop", "3d", "justfail"});
            if (!bad.empty())
                return fail(bad);
            if (!IsIdentifier(name))
                return fail("event name \"" + name + "\" is not an identifier (letters, digits, '_')");
            if (!events.insert(SoundLower(name)).second)
                return fail("event \"" + name + "\" declared twice (names are matched in any case)");
            if (p.events.size() >= fpf::kMaxEvents)
                return fail("more than 65536 events");
            fpf::Event e;
            e.name = name;
            if (!items.count("group"))
                return fail("event \"" + name + "\" needs group=PATH");
            const auto g = groups.find(items["group"]);
            if (g == groups.end())
                return fail("group \"" + items["group"] + "\" is not declared above");
            e.group = g->second;
            if (items.count("category")) {
                const auto c = categories.find(items["category"]);
                if (c == categories.end())
                    return fail("category \"" + items["category"] + "\" is not declared above");
                e.category = c->second;
            }
            if (!items.count("samples") || items["samples"].empty())
                return fail("event \"" + name + "\" needs samples=FILE[,FILE...]");
            std::istringstream files(items["samples"]);
            for (std::string file; std::getline(files, file, ',');) {
                if (!fpf::IsSafeSamplePath(file))
                    return fail("sample path \"" + file + "\" must stay inside the project's folder");
                const auto [it, added] = samples.emplace(file, static_cast<uint32_t>(p.samples.size()));
                if (added)
                    p.samples.push_back(file);
                e.samples.push_back(it->second);
            }
            if (e.samples.empty() || items["samples"].back() == ',')
                return fail("samples= has an empty file name");
            for (const std::string& w : bare)
                e.flags |= w == "loop" ? fpf::kEventLoop : w == "3d" ? fpf::kEvent3D : fpf::kEventJustFail;
            int64_t v = 0;
            if (items.count("max")) {
                if (!ParseSoundInt(items["max"], 1, 256, &v))
                    return fail("max must be a playback limit within 1..256");
                e.maxPlaybacks = static_cast<uint32_t>(v);
            }
            if (items.count("length")) {
                if (!ParseSoundInt(items["length"], 0, 0xFFFFFFFFll, &v))
                    return fail("length must be milliseconds (a whole number, 0 or more)");
                e.lengthMs = static_cast<uint32_t>(v);
            }
            if (items.count("volume") && !ParseSoundFloat(items["volume"], 0.0f, 1.0f, &e.volume))
                return fail("volume must be a number within 0..1");
            p.events.push_back(e);
        } else {
            return fail("unknown line \"" + kind + "\" (category, reverb, group or event)");
        }
    }
    if (p.events.empty()) {
        *error = "the project has no events";
        return false;
    }
    *project = std::move(p);
    return true;
}

std::vector<uint8_t> BuildSoundProject(const fpf::Project& project)
{
    std::vector<uint8_t> strings;
    std::map<std::string, uint32_t> offsets;
    auto str = [&](const std::string& s) {
        const auto it = offsets.find(s);
        if (it != offsets.end())
            return it->second;
        const uint32_t at = static_cast<uint32_t>(strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        offsets.emplace(s, at);
        return at;
    };
    // Strings first, in table order, so the offsets are known below.
    for (const auto& g : project.groups)
        str(g.name);
    for (const auto& c : project.categories)
        str(c.name);
    for (const auto& r : project.reverbs)
        str(r.name);
    for (const auto& s : project.samples)
        str(s);
    for (const auto& e : project.events)
        str(e.name);
    uint32_t refCount = 0;
    for (const auto& e : project.events)
        refCount += static_cast<uint32_t>(e.samples.size());

    std::vector<uint8_t> out;
    PutU32(&out, fpf::kMagic);
    PutU32(&out, fpf::kVersion);
    PutU32(&out, static_cast<uint32_t>(strings.size()));
    PutU32(&out, static_cast<uint32_t>(project.groups.size()));
    PutU32(&out, static_cast<uint32_t>(project.categories.size()));
    PutU32(&out, static_cast<uint32_t>(project.reverbs.size()));
    PutU32(&out, static_cast<uint32_t>(project.samples.size()));
    PutU32(&out, refCount);
    PutU32(&out, static_cast<uint32_t>(project.events.size()));
    PutU32(&out, 0);
    out.insert(out.end(), strings.begin(), strings.end());
    for (const auto& g : project.groups) {
        PutU32(&out, str(g.name));
        PutU32(&out, static_cast<uint32_t>(g.parent));
    }
    for (const auto& c : project.categories) {
        PutU32(&out, str(c.name));
        PutU32(&out, static_cast<uint32_t>(c.parent));
        PutF32(&out, c.volume);
    }
    for (const auto& r : project.reverbs) {
        PutU32(&out, str(r.name));
        PutU32(&out, static_cast<uint32_t>(r.environment));
        PutU32(&out, static_cast<uint32_t>(r.room));
        PutU32(&out, static_cast<uint32_t>(r.roomHF));
        PutF32(&out, r.decayTime);
        PutF32(&out, r.decayHFRatio);
        PutU32(&out, static_cast<uint32_t>(r.reflections));
        PutU32(&out, static_cast<uint32_t>(r.reverb));
        PutF32(&out, r.diffusion);
    }
    for (const auto& s : project.samples)
        PutU32(&out, str(s));
    for (const auto& e : project.events)
        for (const uint32_t s : e.samples)
            PutU32(&out, s);
    uint32_t first = 0;
    for (const auto& e : project.events) {
        PutU32(&out, str(e.name));
        PutU32(&out, e.group);
        PutU32(&out, e.category);
        PutU32(&out, first);
        PutU32(&out, static_cast<uint32_t>(e.samples.size()));
        PutU32(&out, e.flags);
        PutU32(&out, e.maxPlaybacks);
        PutU32(&out, e.lengthMs);
        PutF32(&out, e.volume);
        first += static_cast<uint32_t>(e.samples.size());
    }
    return out;
}

std::string FormatSoundProject(const fpf::Project& project)
{
    std::string out;
    for (size_t i = 1; i < project.categories.size(); ++i) {
        const fpf::Category& c = project.categories[i];
        out += "category " + c.name;
        if (c.parent > 0)
            out += " " + project.categories[c.parent].name;
        if (c.volume != 1.0f)
            out += " volume=" + FloatText(c.volume);
        out += "\n";
    }
    for (const fpf::ReverbPreset& r : project.reverbs)
        out += "reverb " + r.name + " environment=" + std::to_string(r.environment) +
               " room=" + std::to_string(r.room) + " roomhf=" + std::to_string(r.roomHF) +
               " decay=" + FloatText(r.decayTime) + " hfratio=" + FloatText(r.decayHFRatio) +
               " reflections=" + std::to_string(r.reflections) + " reverb=" + std::to_string(r.reverb) +
               " diffusion=" + FloatText(r.diffusion) + "\n";
    for (uint32_t i = 0; i < project.groups.size(); ++i)
        out += "group " + GroupPath(project, i) + "\n";
    for (size_t id = 0; id < project.events.size(); ++id) {
        const fpf::Event& e = project.events[id];
        out += "event " + e.name + " group=" + GroupPath(project, e.group);
        if (e.category != 0)
            out += " category=" + project.categories[e.category].name;
        out += " samples=";
        for (size_t s = 0; s < e.samples.size(); ++s)
            out += (s ? "," : "") + project.samples[e.samples[s]];
        if (e.flags & fpf::kEventLoop)
            out += " loop";
        if (e.flags & fpf::kEvent3D)
            out += " 3d";
        if (e.flags & fpf::kEventJustFail)
            out += " justfail";
        out += " max=" + std::to_string(e.maxPlaybacks) + " length=" + std::to_string(e.lengthMs);
        if (e.volume != 1.0f)
            out += " volume=" + FloatText(e.volume);
        out += "  # id " + std::to_string(id) + "\n";
    }
    return out;
}

std::string FormatSoundNames(const fpf::Project& project, const std::string& sourceName)
{
    std::string out = "// Sound names and their event system ids, written by bvsound from " + sourceName +
                      "; do not edit.\n// One row per event in id order: BV_SOUND_NAME(NAME, ID)\n";
    for (size_t id = 0; id < project.events.size(); ++id)
        out += "BV_SOUND_NAME(" + project.events[id].name + ", " + std::to_string(id) + ")\n";
    return out;
}

}  // namespace bvtools
