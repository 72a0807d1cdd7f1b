// bvsound: compiles a sound project source into "sound.fev", lists a project
// back as source text, or writes the game's sound-name table.
//
//   bvsound SOURCE.txt OUT.fev
//   bvsound --list FILE.fev
//   bvsound --names SOURCE.txt OUT.inc
//
// A project is written, and listed, only once the event system's own reader
// (ReadFmodProject) accepts it; a refused file gets the reader's report.
#include <cstdio>
#include <cstring>

#include "bvsound/SoundProjectWriter.h"
#include "fmod/FmodProjectFormat.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"

namespace {

bool SoundReaderAccepts(const uint8_t* data, size_t size, const char* /*path*/, std::string* report)
{
    FmodProjectFormat::Project project;
    if (ReadFmodProject(data, size, &project, report))
        return true;
    *report += "\n";
    return false;
}

int WriteNames(const char* sourcePath, const char* outPath)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!bvtools::ReadWholeFile(sourcePath, &bytes, &error)) {
        fprintf(stderr, "bvsound: %s\n", error.c_str());
        return 1;
    }
    FmodProjectFormat::Project project;
    if (!bvtools::ParseSoundSource(std::string(bytes.begin(), bytes.end()), &project, &error)) {
        fprintf(stderr, "bvsound: %s: %s\n", sourcePath, error.c_str());
        return 1;
    }
    const char* base = strrchr(sourcePath, '/');
    const std::string text = bvtools::FormatSoundNames(project, base ? base + 1 : sourcePath);
    if (!bvtools::WriteWholeFile(outPath, std::vector<uint8_t>(text.begin(), text.end()), &error)) {
        fprintf(stderr, "bvsound: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--names") == 0) {
        if (argc != 4) {
            fputs("usage: bvsound --names SOURCE.txt OUT.inc\n", stderr);
            return 2;
        }
        return bvtools::RunToolMain("bvsound", [&] { return WriteNames(argv[2], argv[3]); });
    }
    bvtools::SourceTool tool;
    tool.name = "bvsound";
    tool.usage =
        "usage: bvsound SOURCE.txt OUT.fev\n       bvsound --list FILE.fev\n"
        "       bvsound --names SOURCE.txt OUT.inc\n";
    tool.compile = [](const std::string& source, std::vector<uint8_t>* out, std::string* error) {
        FmodProjectFormat::Project project;
        if (!bvtools::ParseSoundSource(source, &project, error))
            return false;
        *out = bvtools::BuildSoundProject(project);
        std::string report;
        if (!ReadFmodProject(out->data(), out->size(), &project, &report)) {
            *error = "the event system would refuse the result: " + report;
            return false;
        }
        return true;
    };
    tool.list = [](const uint8_t* data, size_t size, std::string* text, std::string* error) {
        FmodProjectFormat::Project project;
        if (!ReadFmodProject(data, size, &project, error))
            return false;
        *text = bvtools::FormatSoundProject(project);
        return true;
    };
    tool.check = SoundReaderAccepts;
    return bvtools::RunSourceTool(tool, argc, argv);
}
