// bvanb: compiles a 2D animation description (PNG frames, sequences,
// properties) into an ".anb" file, or lists one.
//   bvanb DESCRIPTION.anb.txt OUT.anb
//   bvanb --list FILE.anb
// Exit status 0 on success, 1 on failure, 2 on a wrong command line.
//
// A file is written, and listed, only once the engine's own check of it
// passes (qmAnbFormat::Validate); a refused file gets the engine's report.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anb/AnbWriter.h"
#include "check/EngineCheck.h"
#include "pak/PakWriter.h"
#include "pak/SourceTool.h"
#include "render/qmAnim.h"

namespace {

// Used on both paths, on the file to be listed and on the freshly compiled bytes, so neither a
// listing nor a written file comes from data the engine would refuse; true only if both checks
// pass.
bool Check(const std::vector<uint8_t>& bytes, const char* path, std::string* report)
{
    // The size is checked before it is narrowed to u32 for Validate. Too large a file fails here,
    // and Validate is never called.
    if (!bvtools::FitsEngineSize(bytes.size(), path, report))
        return false;
    return bvtools::RunEngineCheck(
        [&] { return qmAnbFormat::Validate(bytes.data(), static_cast<u32>(bytes.size()), path); }, report);
}

// Writes one line per property, prefixed by indent, with the name shown as its 8-digit hex hash
// since only the hash is in the table.
void ListProperties(std::string& out, const qmAnbPropertyTable& table, const char* indent)
{
    char line[256];
    for (u32 i = 0; i < table.GetCount(); ++i) {
        const qmAnbProperty p = table.GetValue(i);
        const u32 type = p.GetType();
        int n;
        switch (type) {
        case qmAnbFormat::ANB_PROPERTY_RECT:
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x rect %g %g %g %g\n", indent, table.GetNameHash(i),
                              p.GetX(), p.GetY(), p.GetWidth(), p.GetHeight());
            break;
        case qmAnbFormat::ANB_PROPERTY_FLOAT:
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x float %g\n", indent, table.GetNameHash(i),
                              p.GetFloat());
            break;
        case qmAnbFormat::ANB_PROPERTY_INT:
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x int %d\n", indent, table.GetNameHash(i),
                              p.GetInt());
            break;
        case qmAnbFormat::ANB_PROPERTY_FLAG:
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x flag %d\n", indent, table.GetNameHash(i),
                              p.GetFlag() ? 1 : 0);
            break;
        case qmAnbFormat::ANB_PROPERTY_TEXT:
            // Texts may be longer than a line buffer.
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x text ", indent, table.GetNameHash(i));
            if (n > 0) {
                out += line;
                out += p.GetText();
                out += "\n";
            }
            // continue skips the shared append below, which would otherwise add the text line's
            // prefix a second time.
            continue;
        // All remaining types print as points: type 1 gives "point1", type 4 "point4", and
        // anything else, such as 0, plain "point", always with just x and y.
        default:
            n = std::snprintf(line, sizeof(line), "%sproperty 0x%08x point%s %g %g\n", indent, table.GetNameHash(i),
                              type == 1 ? "1" : type == 4 ? "4" : "", p.GetX(), p.GetY());
            break;
        }
        // A negative n means snprintf failed and the line is dropped; a line longer than 255
        // characters is still appended, cut at the buffer's end.
        if (n > 0)
            out += line;
    }
}

// Reads through qmAnbFormat directly from data, so Run calls it only after Check has accepted the
// bytes. Output order: file summary and properties, each frame resource with its properties
// indented, then each sequence with its properties and "show" lines indented once and their
// properties twice.
std::string Listing(const uint8_t* data)
{
    const qmAnbFormat anb(data);
    std::string out;
    char line[256];
    std::snprintf(line, sizeof(line), "frames %u, sequences %u%s%s\n", anb.GetNumFrameResources(),
                  anb.GetNumSequences(), anb.IsSubdivided() ? ", subdivide" : "",
                  anb.IsQuadPerFrame() ? ", quadperframe" : "");
    out += line;
    ListProperties(out, anb.GetPropertyTable(), "");
    for (u32 f = 0; f < anb.GetNumFrameResources(); ++f) {
        const qmAnbFrameResource frame = anb.GetFrameResource(f);
        const qmAnbImage image = frame.GetImage();
        // Width 0 marks a frame resource without an image, so its format and size are not printed.
        if (image.GetWidth())
            std::snprintf(line, sizeof(line),
                          "frame %u: x %g..%g, y %g..%g, format %u, %u x %u, %u cache bytes, %u quad(s)\n", f,
                          frame.GetX0(), frame.GetX1(), frame.GetY0(), frame.GetY1(), image.GetFormat(),
                          image.GetWidth(), image.GetHeight(), image.GetImageDataSize(), frame.GetNumQuads());
        else
            std::snprintf(line, sizeof(line), "frame %u: x %g..%g, y %g..%g, no image, %u quad(s)\n", f, frame.GetX0(),
                          frame.GetX1(), frame.GetY0(), frame.GetY1(), frame.GetNumQuads());
        out += line;
        ListProperties(out, frame.GetPropertyTable(), "  ");
    }
    for (u32 s = 0; s < anb.GetNumSequences(); ++s) {
        const qmAnbSequence sequence = anb.GetSequence(s);
        std::snprintf(line, sizeof(line), "sequence 0x%08x: %u frame(s)\n", sequence.GetNameHash(),
                      sequence.GetNumFrames());
        out += line;
        ListProperties(out, sequence.GetPropertyTable(), "  ");
        for (u32 f = 0; f < sequence.GetNumFrames(); ++f) {
            const qmAnbSequenceFrame frame = sequence.GetFrame(f);
            std::snprintf(line, sizeof(line), "  show %u %g\n", frame.GetFrameResourceIndex(), frame.GetDuration());
            out += line;
            ListProperties(out, frame.GetPropertyTable(), "    ");
        }
    }
    return out;
}

// Directory part of a path, up to the last '/': "art/hero.anb.txt" gives "art", "hero.anb.txt"
// gives the empty string.
std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Exactly two arguments are taken. With "--list" first, argv[2] is the file to read; otherwise
// argv[1] is the description and argv[2] the output path.
int Run(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: bvanb DESCRIPTION.anb.txt OUT.anb\n       bvanb --list FILE.anb\n", stderr);
        return 2;
    }
    const bool list = std::strcmp(argv[1], "--list") == 0;
    const char* input = list ? argv[2] : argv[1];
    std::vector<uint8_t> bytes;
    std::string error, report;
    if (!bvtools::ReadWholeFile(input, &bytes, &error)) {
        std::fprintf(stderr, "bvanb: %s\n", error.c_str());
        return 1;
    }
    if (list) {
        if (!Check(bytes, input, &report)) {
            std::fputs(report.c_str(), stderr);
            return 1;
        }
        std::fputs(Listing(bytes.data()).c_str(), stdout);
        return 0;
    }
    std::vector<uint8_t> out;
    // The file's bytes are taken as the description text, and its folder becomes the base for the
    // image names it contains.
    if (!bvanb::CompileDescription(std::string(bytes.begin(), bytes.end()), Folder(input), out, &error)) {
        std::fprintf(stderr, "bvanb: %s: %s\n", input, error.c_str());
        return 1;
    }
    // The output is checked under its own path before anything is written, so a refused file never
    // reaches the disk and the report names the output.
    if (!Check(out, argv[2], &report)) {
        std::fputs(report.c_str(), stderr);
        return 1;
    }
    if (!bvtools::WriteWholeFile(argv[2], out, &error)) {
        std::fprintf(stderr, "bvanb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Run is handed as a callable to bvtools::RunToolMain under the tool name, and whatever that
    // returns is the exit status.
    return bvtools::RunToolMain("bvanb", [&] { return Run(argc, argv); });
}
