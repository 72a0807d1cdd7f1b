// Reads the sound project file (layout in fmod/FmodProjectFormat.h). Every
// table's extent is computed in 64 bits and checked against the file before
// a byte of it is read; every name offset, parent, index and path is checked
// before the project is handed out.
#include <cctype>
#include <cstring>
#include <set>

#include "fmod/FmodProjectFormat.h"

namespace FmodProjectFormat {

// Accepts a path only if it is relative, every '/'-separated component is non-empty and is neither
// "." nor "..", and no character is a backslash, a colon or a control byte below 0x20. For example
// "sfx/boom.wav" passes, while "sfx//boom.wav", "sfx/../x" and "C:x" all fail.
bool IsSafeSamplePath(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return false;
    size_t start = 0;
    // The loop runs while start <= size, so one more pass follows a trailing slash. For "a/" start
    // becomes 2, find returns npos and the empty last component is rejected.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    // Runs only after every component has passed, so any path that reaches it has no empty, "." or
    // ".." part.
    for (const char c : path)
        if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

}  // namespace FmodProjectFormat

namespace {

// Reads fields at offsets the caller has already checked against the file.
class ProjectCursor {
public:
    // Holds only the base pointer and never checks bounds. Each offset passed in must already lie
    // inside the verified file extent.
    explicit ProjectCursor(const uint8_t* data) : m_data(data) {}

    // memcpy reads four bytes at any alignment into a host integer. The value therefore comes out
    // in the host's byte order.
    uint32_t U32(size_t offset) const
    {
        uint32_t v = 0;
        std::memcpy(&v, m_data + offset, 4);
        return v;
    }
    // Keeps the same 32 bits and only reinterprets them as signed, so 0xFFFFFFFF reads as -1. The
    // parent fields rely on this to express "no parent".
    int32_t I32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    float F32(size_t offset) const
    {
        float v = 0;
        std::memcpy(&v, m_data + offset, 4);
        return v;
    }

private:
    const uint8_t* m_data;
};

// Always returns false, so that callers can write "return ProjectFail(...)". The message is
// written only when error is non-null.
bool ProjectFail(std::string* error, const std::string& what)
{
    if (error)
        *error = "FmodProject::Read(ERROR) " + what;
    return false;
}

// Each char is cast to unsigned char before std::tolower, because passing a negative char value to
// tolower is undefined.
std::string ProjectLower(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// On any failure it returns false and leaves *project untouched, because the result is built in a
// local and moved out only at the end.
bool ReadFmodProject(const uint8_t* data, size_t size, FmodProjectFormat::Project* project, std::string* error)
{
    using namespace FmodProjectFormat;
    // The length check comes before any read. The cursor does no checking of its own, so every
    // header read below depends on it.
    if (!data || size < kHeaderSize)
        return ProjectFail(error, "file of " + std::to_string(size) + " bytes is shorter than the 40-byte header");
    const ProjectCursor in(data);
    if (in.U32(0) != kMagic)
        return ProjectFail(error, "not a sound project (bad magic)");
    if (in.U32(4) != kVersion)
        return ProjectFail(error, "version " + std::to_string(in.U32(4)) + " is not 1");
    // Each count is a 32-bit word widened to 64 bits. A count times a table's record size then
    // cannot wrap, so the offsets below cannot wrap either.
    const uint64_t stringBytes = in.U32(8);
    const uint64_t groupCount = in.U32(12);
    const uint64_t categoryCount = in.U32(16);
    const uint64_t reverbCount = in.U32(20);
    const uint64_t sampleCount = in.U32(24);
    const uint64_t refCount = in.U32(28);
    const uint64_t eventCount = in.U32(32);
    if (in.U32(36) != 0)
        return ProjectFail(error, "reserved header word is not 0");
    if (eventCount > kMaxEvents)
        return ProjectFail(error, std::to_string(eventCount) + " events (at most 65536)");

    // The tables follow one another with no gaps, in this order: strings, groups, categories,
    // reverbs, samples, sample references, events. Each start is the previous start plus count
    // times record size.
    const uint64_t stringsAt = kHeaderSize;
    const uint64_t groupsAt = stringsAt + stringBytes;
    const uint64_t categoriesAt = groupsAt + groupCount * kGroupSize;
    const uint64_t reverbsAt = categoriesAt + categoryCount * kCategorySize;
    const uint64_t samplesAt = reverbsAt + reverbCount * kReverbSize;
    const uint64_t refsAt = samplesAt + sampleCount * kSampleSize;
    const uint64_t eventsAt = refsAt + refCount * kSampleRefSize;
    const uint64_t end = eventsAt + eventCount * kEventSize;
    // The end must equal the file size exactly. Because every table lies before end, every field
    // read later stays inside data.
    if (end != size)
        return ProjectFail(error, "counts describe " + std::to_string(end) + " bytes but the file has " +
                               std::to_string(size));
    // The last byte of the string table must be zero. This terminates a string read from any
    // offset inside the table before the table ends.
    if (stringBytes == 0 || data[stringsAt + stringBytes - 1] != 0)
        return ProjectFail(error, "string table is empty or not zero-terminated");

    // The table ends with a zero, so a string at any offset inside it ends too.
    auto name = [&](uint64_t offset, const char* what, uint64_t index, std::string* out) {
        // An offset equal to stringBytes is already past the table, so the test uses >=.
        if (offset >= stringBytes)
            return ProjectFail(error, std::string(what) + " " + std::to_string(index) + ": name offset " +
                                   std::to_string(offset) + " past the string table");
        *out = reinterpret_cast<const char*>(data + stringsAt + offset);
        // An offset that points at a zero byte yields an empty name, and the entry is rejected.
        if (out->empty())
            return ProjectFail(error, std::string(what) + " " + std::to_string(index) + " has an empty name");
        return true;
    };

    // The project is filled in this local, so a failure partway through returns without any
    // partial result reaching the caller.
    Project p;
    p.groups.resize(groupCount);
    std::set<std::string> seen;
    for (uint64_t i = 0; i < groupCount; ++i) {
        const uint64_t at = groupsAt + i * kGroupSize;
        Group& g = p.groups[i];
        if (!name(in.U32(at), "group", i, &g.name))
            return false;
        g.parent = in.I32(at + 4);
        // A parent must be -1 or an earlier group, so group 0 always sits at the top and the
        // parent links cannot form a cycle.
        if (g.parent < -1 || g.parent >= static_cast<int64_t>(i))
            return ProjectFail(error, "group \"" + g.name + "\": parent " + std::to_string(g.parent) +
                                   " is not an earlier group");
        // Depth counts the group itself. Each parent has a smaller index, so the walk upward
        // always ends. A top group has depth 1, and its child has depth 2.
        uint32_t depth = 1;
        for (int32_t up = g.parent; up >= 0; up = p.groups[up].parent)
            ++depth;
        if (depth > kMaxGroupDepth)
            return ProjectFail(error, "group \"" + g.name + "\" is nested deeper than 7");
        // Sibling groups are told apart by name; the same name may recur elsewhere.
        if (!seen.insert(std::to_string(g.parent) + "/" + g.name).second)
            return ProjectFail(error, "group \"" + g.name + "\" appears twice under one parent");
    }

    // An empty category table is rejected, so category 0 below always exists.
    if (categoryCount == 0)
        return ProjectFail(error, "no \"master\" category");
    p.categories.resize(categoryCount);
    seen.clear();
    for (uint64_t i = 0; i < categoryCount; ++i) {
        const uint64_t at = categoriesAt + i * kCategorySize;
        Category& c = p.categories[i];
        if (!name(in.U32(at), "category", i, &c.name))
            return false;
        c.parent = in.I32(at + 4);
        c.volume = in.F32(at + 8);
        if (i == 0 && (c.name != "master" || c.parent != -1))
            return ProjectFail(error, "category 0 is not \"master\" at the top");
        // Every category after 0 needs an earlier, non-negative parent. Every category therefore
        // descends from category 0, which must be "master".
        if (i > 0 && (c.parent < 0 || c.parent >= static_cast<int64_t>(i)))
            return ProjectFail(error, "category \"" + c.name + "\": parent " + std::to_string(c.parent) +
                                   " is not an earlier category");
        // The negated form also rejects NaN, because NaN fails both comparisons.
        if (!(c.volume >= 0.0f && c.volume <= 1.0f))
            return ProjectFail(error, "category \"" + c.name + "\": volume is not within 0..1");
        // Category names must be unique across the whole table, not only among siblings, and the
        // comparison is case-sensitive.
        if (!seen.insert(c.name).second)
            return ProjectFail(error, "category \"" + c.name + "\" appears twice");
    }

    p.reverbs.resize(reverbCount);
    seen.clear();
    for (uint64_t i = 0; i < reverbCount; ++i) {
        const uint64_t at = reverbsAt + i * kReverbSize;
        ReverbPreset& r = p.reverbs[i];
        if (!name(in.U32(at), "reverb preset", i, &r.name))
            return false;
        r.environment = in.I32(at + 4);
        r.room = in.I32(at + 8);
        r.roomHF = in.I32(at + 12);
        r.decayTime = in.F32(at + 16);
        r.decayHFRatio = in.F32(at + 20);
        r.reflections = in.I32(at + 24);
        r.reverb = in.I32(at + 28);
        r.diffusion = in.F32(at + 32);
        // Each range is tested in negated form, so a NaN in any of the three fields fails the
        // check just as an out-of-range value does.
        if (!(r.decayTime > 0.0f && r.decayTime <= 100.0f) || !(r.decayHFRatio > 0.0f && r.decayHFRatio <= 10.0f) ||
            !(r.diffusion >= 0.0f && r.diffusion <= 100.0f))
            return ProjectFail(error, "reverb preset \"" + r.name + "\": a time or ratio is out of range");
        if (!seen.insert(r.name).second)
            return ProjectFail(error, "reverb preset \"" + r.name + "\" appears twice");
    }

    // Only the name offset of each sample record is read, and the path is stored as written.
    p.samples.resize(sampleCount);
    for (uint64_t i = 0; i < sampleCount; ++i) {
        if (!name(in.U32(samplesAt + i * kSampleSize), "sample", i, &p.samples[i]))
            return false;
        if (!IsSafeSamplePath(p.samples[i]))
            return ProjectFail(error, "sample path \"" + p.samples[i] + "\" leaves the project's folder");
    }

    // Every reference is checked against the sample count here, once. Events can then copy slices
    // of refs without checking each entry again.
    std::vector<uint32_t> refs(refCount);
    for (uint64_t i = 0; i < refCount; ++i) {
        refs[i] = in.U32(refsAt + i * kSampleRefSize);
        if (refs[i] >= sampleCount)
            return ProjectFail(error, "sample reference " + std::to_string(i) + ": sample " + std::to_string(refs[i]) +
                                   " of " + std::to_string(sampleCount));
    }

    p.events.resize(eventCount);
    seen.clear();
    for (uint64_t i = 0; i < eventCount; ++i) {
        const uint64_t at = eventsAt + i * kEventSize;
        Event& e = p.events[i];
        if (!name(in.U32(at), "event", i, &e.name))
            return false;
        const std::string label = "event " + std::to_string(i) + " \"" + e.name + "\": ";
        e.group = in.U32(at + 4);
        e.category = in.U32(at + 8);
        // first and count are kept in 64 bits so that first + count cannot wrap. For example,
        // first 0xFFFFFFFF with count 2 gives 4294967297, which exceeds any refCount and is
        // rejected.
        const uint64_t first = in.U32(at + 12);
        const uint64_t count = in.U32(at + 16);
        e.flags = in.U32(at + 20);
        e.maxPlaybacks = in.U32(at + 24);
        e.lengthMs = in.U32(at + 28);
        e.volume = in.F32(at + 32);
        if (e.group >= groupCount)
            return ProjectFail(error, label + "group " + std::to_string(e.group) + " of " + std::to_string(groupCount));
        if (e.category >= categoryCount)
            return ProjectFail(error, label + "category " + std::to_string(e.category) + " of " +
                                   std::to_string(categoryCount));
        // An event must name at least one reference, and the whole range must lie inside the
        // reference table.
        if (count == 0 || first + count > refCount)
            return ProjectFail(error, label + "sample references " + std::to_string(first) + "+" + std::to_string(count) +
                                   " outside the " + std::to_string(refCount) + " stored");
        if (e.flags & ~kEventFlagMask)
            return ProjectFail(error, label + "unknown flags");
        // Zero is rejected, so every event may play at least once and at most 256 times at the
        // same time.
        if (e.maxPlaybacks == 0 || e.maxPlaybacks > 256)
            return ProjectFail(error, label + "playback limit is not within 1..256");
        if (!(e.volume >= 0.0f && e.volume <= 1.0f))
            return ProjectFail(error, label + "volume is not within 0..1");
        // Event names are compared after lowering, so "Boom" and "boom" count as the same name,
        // unlike category and reverb names.
        if (!seen.insert(ProjectLower(e.name)).second)
            return ProjectFail(error, label + "name appears twice");
        // first + count is at most refCount, checked above, so both iterators stay within refs.
        e.samples.assign(refs.begin() + static_cast<ptrdiff_t>(first),
                         refs.begin() + static_cast<ptrdiff_t>(first + count));
    }

    *project = std::move(p);
    return true;
}
