// Feeds arbitrary bytes to the sound project reader as the event system
// loads "sound.fev". An accepted project is walked the way the sound manager
// maps it (every event's group, category and samples, every group's parent
// chain), and its listing, when it reads as source, must compile to a
// project the reader accepts with the same events. The same bytes read as
// a source must, when they compile, give a project the reader accepts.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "bvsound/SoundProjectWriter.h"
#include "fmod/FmodProjectFormat.h"

namespace {

void WalkProject(const FmodProjectFormat::Project& p)
{
    for (const FmodProjectFormat::Event& e : p.events) {
        BV_FUZZ_CHECK(e.group < p.groups.size() && e.category < p.categories.size() && !e.samples.empty());
        for (const uint32_t s : e.samples)
            BV_FUZZ_CHECK(s < p.samples.size() && FmodProjectFormat::IsSafeSamplePath(p.samples[s]));
        uint32_t depth = 0;
        for (int32_t g = static_cast<int32_t>(e.group); g >= 0; g = p.groups[g].parent)
            BV_FUZZ_CHECK(++depth <= FmodProjectFormat::kMaxGroupDepth);
        for (int32_t c = static_cast<int32_t>(e.category); c > 0; c = p.categories[c].parent)
            BV_FUZZ_CHECK(p.categories[c].parent < c);
    }
    BV_FUZZ_CHECK(p.categories[0].name == "master");
}

// The listing is meant for projects the writer made: names of other
// characters (spaces, '#', '=', line breaks) may read back as other items.
bool PlainName(const std::string& name)
{
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '/'))
            return false;
    return true;
}

bool ListsAsItself(const FmodProjectFormat::Project& p)
{
    for (const auto& g : p.groups)
        if (!PlainName(g.name))
            return false;
    for (const auto& c : p.categories)
        if (!PlainName(c.name))
            return false;
    for (const auto& r : p.reverbs)
        if (!PlainName(r.name))
            return false;
    for (const auto& s : p.samples)
        if (!PlainName(s) || s.find(',') != std::string::npos)
            return false;
    for (const auto& e : p.events)
        if (!PlainName(e.name))
            return false;
    return true;
}

void CompileSource(const std::string& source, size_t expectedEvents)
{
    FmodProjectFormat::Project parsed;
    std::string error;
    if (!bvtools::ParseSoundSource(source, &parsed, &error))
        return;
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(parsed);
    FmodProjectFormat::Project read;
    BV_FUZZ_CHECK(ReadFmodProject(bytes.data(), bytes.size(), &read, &error));
    BV_FUZZ_CHECK(expectedEvents == SIZE_MAX || read.events.size() == expectedEvents);
    BV_FUZZ_CHECK(bvtools::BuildSoundProject(read) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> bytes = bvfuzz::TakeInput(data, size);
    if (!bytes)
        return 0;
    FmodProjectFormat::Project project;
    std::string error;
    if (ReadFmodProject(bytes.get(), size, &project, &error)) {
        WalkProject(project);
        CompileSource(bvtools::FormatSoundProject(project), ListsAsItself(project) ? project.events.size() : SIZE_MAX);
    } else {
        BV_FUZZ_CHECK(error.rfind("FmodProject::Read(ERROR) ", 0) == 0);
    }
    CompileSource(std::string(reinterpret_cast<const char*>(data), size), SIZE_MAX);
    return 0;
}
