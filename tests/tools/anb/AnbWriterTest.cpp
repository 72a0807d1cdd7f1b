/*
 * Exercises the animation-set compiler in two ways: in process, where descriptions and images are
 * compiled to bytes and passed through the engine's own qmAnbFormat::Validate and reader; and as
 * the bvanb command run through the shell, whose output and errors go to files in a temporary
 * directory and are read back. Each test either reads fields back through the engine's accessors
 * or damages a word of a compiled file and checks the validator's verdict. Text-property offsets
 * are rewritten with ReadWord and WriteWord, which use little-endian byte order independent of the
 * host, to probe the validator's bounds.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anb/AnbWriter.h"
#include "render/qmAnim.h"
#include "support/DebugOutputCapture.h"
#include "support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
typedef std::vector<uint8_t> Bytes;

// Validates the bytes as the engine would a file named "written.anb", with a DebugOutputCapture in
// scope for the whole call.
bool Accepted(const Bytes& bytes)
{
    DebugOutputCapture output;
    return qmAnbFormat::Validate(bytes.data(), static_cast<u32>(bytes.size()), "written.anb");
}

// Reads the whole file as binary. A file that cannot be opened gives an empty text, so a tool that
// never wrote its output compares as "".
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ToolRun {
    int status;
    std::string out, err;
};

// Only the tool path and the redirect targets are put in single quotes here, so callers quote
// their own paths inside args. Each run truncates the same stdout and stderr files in dir.
// std::system returns a wait status, hence WIFEXITED; a run killed by a signal reports -1.
ToolRun Bvanb(const fs::path& dir, const std::string& args)
{
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const std::string command = std::string("'") + BVANB_PATH + "' " + args + " >'" + out.string() + "' 2>'" +
                                err.string() + "'";
    const int raw = std::system(command.c_str());
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

}  // namespace

// A property line attaches to the latest scope. Before any frame it belongs to the file (scale),
// after a frame to that frame (feet), after a sequence to the sequence (loops), and after a show
// to that shown frame (hit).
TEST(AnbWriter, DescriptionsBuildWhatTheEngineReads)
{
    const std::string text =
        "# a set without images\n"
        "subdivide\n"
        "quadperframe\n"
        "property scale float 1.5\n"
        "frame stand empty 16 8\n"
        "property feet point 0 -4\n"
        "frame duck empty 8 8 at 10 20\n"
        "quad 0 8 0 0 8 0 0.5 1\n"
        "quad 8 8 0.5 0 16 0 1 1\n"
        "sequence idle\n"
        "property loops int 3\n"
        "show stand 0.25\n"
        "property hit rect 1 2 3 4\n"
        "show duck 0.5\n"
        "sequence hide\n"
        "show duck 1\n";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(bvanb::CompileDescription(text, "", bytes, &error)) << error;
    ASSERT_TRUE(Accepted(bytes));
    const qmAnbFormat anb(bytes.data());
    EXPECT_TRUE(anb.IsSubdivided());
    EXPECT_TRUE(anb.IsQuadPerFrame());
    EXPECT_FLOAT_EQ(anb.FindProperty("scale").GetFloat(), 1.5f);
    ASSERT_EQ(anb.GetNumFrameResources(), 2u);

    // Centred on the origin unless placed; y up, the top edge first.
    const qmAnbFrameResource stand = anb.GetFrameResource(0);
    // An empty frame has no image, so its width is 0. For stand, 16 by 8 centred gives x0 = -16/2
    // = -8 and a top edge y0 = 8/2 = 4.
    EXPECT_EQ(stand.GetImage().GetWidth(), 0u);
    EXPECT_FLOAT_EQ(stand.GetQuad(0).x0, -8.0f);
    EXPECT_FLOAT_EQ(stand.GetQuad(0).y0, 4.0f);
    EXPECT_FLOAT_EQ(stand.GetQuad(0).y1, -4.0f);
    EXPECT_FLOAT_EQ(stand.GetPropertyTable().Find("feet").GetY(), -4.0f);

    // Quads given by hand replace the frame's own; the rectangle bounds them.
    const qmAnbFrameResource duck = anb.GetFrameResource(1);
    // Duck's rectangle follows its two hand-given quads, which span x 0 to 16 and y 0 to 8, and
    // not its "at 10 20" placement.
    ASSERT_EQ(duck.GetNumQuads(), 2u);
    EXPECT_FLOAT_EQ(duck.GetQuad(1).s0, 0.5f);
    EXPECT_FLOAT_EQ(duck.GetX0(), 0.0f);
    EXPECT_FLOAT_EQ(duck.GetX1(), 16.0f);
    EXPECT_FLOAT_EQ(duck.GetY0(), 0.0f);
    EXPECT_FLOAT_EQ(duck.GetY1(), 8.0f);

    const qmAnbSequence idle = anb.FindSequence(bvanb::NameHash("idle"));
    ASSERT_FALSE(idle.IsNull());
    EXPECT_EQ(idle.GetPropertyTable().Find("loops").GetInt(), 3);
    ASSERT_EQ(idle.GetNumFrames(), 2u);
    // "rect 1 2 3 4" reads back a width of 3, the third number.
    EXPECT_FLOAT_EQ(idle.GetFrame(0).GetPropertyTable().Find("hit").GetWidth(), 3.0f);
    EXPECT_EQ(idle.GetFrame(1).GetFrameResourceIndex(), 1u);
    // Both sequences show duck, so both refer to frame resource 1, the second frame declared.
    EXPECT_EQ(anb.FindSequence(bvanb::NameHash("hide")).GetFrame(0).GetFrameResourceIndex(), 1u);
}

TEST(AnbWriter, BadDescriptionsNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Errors carry the line counted from 1. A missing image is reported by its file name, and an
    // empty description is refused as a whole.
    const Case cases[] = {
        {"", "no frames and no sequences"},
        {"frame a empty 4 4\nshow a 1\n", "line 2: show belongs to a sequence"},
        {"sequence s\nshow missing 1\n", "line 2: no frame named missing"},
        {"frame a empty 4 4\nframe a empty 4 4\n", "line 2: frame a is named twice"},
        {"sequence s\nsequence s\n", "line 2: sequence s is named twice"},
        {"frame a empty 4\n", "line 1: an empty frame needs a width and a height"},
        {"frame a nothere.png\n", "line 1: nothere.png"},
        {"format dxt9\n", "line 1: format needs one of"},
        {"property p colour 1\n", "line 1: unknown property type 'colour'"},
        {"property p point 1\n", "line 1: property p of type point needs 2 number(s)"},
        {"property p int 1.5\n", "line 1: property p of type int needs one whole number"},
        {"quad 0 0 0 0 1 1 1 1\n", "line 1: quad belongs to a frame"},
        {"frame a empty 4 4\nquad 0 0 0 0 1 1 1\n", "line 2: quad needs x0 y0 s0 t0 x1 y1 s1 t1"},
        {"frame a empty 4 4 at 1\n", "line 1: unexpected 'at'"},
        {"wobble\n", "line 1: unknown keyword 'wobble'"},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        std::string error;
        EXPECT_FALSE(bvanb::CompileDescription(c.text, "", bytes, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(AnbWriter, PaletteImagesHoldTheirColoursOnce)
{
    // 2 x 2: red, blue, blue, red (RGBA bytes).
    const uint8_t rgba[16] = {255, 0, 0, 255, 0, 0, 255, 128, 0, 0, 255, 128, 255, 0, 0, 255};
    Bytes image;
    std::string error;
    ASSERT_TRUE(bvanb::EncodeFrameImage(rgba, nullptr, 2, 2, bvanb::kImagePalette, image, &error)) << error;
    // The palette takes 256 four-byte entries (1024 bytes), followed by one index byte per pixel,
    // so 2 x 2 pixels add 4 bytes.
    ASSERT_EQ(image.size(), 1024u + 4);
    // Entries as 32-bit pixels, bytes B, G, R, A.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), (Bytes{0, 0, 255, 255, 255, 0, 0, 128}));
    EXPECT_EQ(Bytes(image.begin() + 1024, image.end()), (Bytes{0, 1, 1, 0}));

    // Each of the 300 pixels gets a distinct colour: i's low byte goes in the first channel and
    // its high byte in the second.
    std::vector<uint8_t> many(300 * 4);
    for (size_t i = 0; i < 300; ++i)
        many[4 * i] = static_cast<uint8_t>(i), many[4 * i + 1] = static_cast<uint8_t>(i >> 8), many[4 * i + 3] = 255;
    EXPECT_FALSE(bvanb::EncodeFrameImage(many.data(), nullptr, 300, 1, bvanb::kImagePalette, image, &error));
    EXPECT_NE(error.find("at most 256 colours"), std::string::npos);
    // Only the first 24 pixels are used for the 6 x 4 DXT1 case. Only the refusal is checked here,
    // not its message.
    EXPECT_FALSE(bvanb::EncodeFrameImage(many.data(), nullptr, 6, 4, bvanb::kImageDXT1, image, &error));
}

// Compiles the shipped engine logo description, then lists the written file; the listing must
// report the counts and the frame line the engine reads.
TEST(AnbWriter, CommandWritesAndListsOnlyWhatTheEngineAccepts)
{
    TempDirectory temp("anb");
    ASSERT_TRUE(temp.Ok());
    const fs::path dir = temp.Path();
    const std::string logo = std::string(BV_DATA_DIR) + "/_engine/qmlogo_dark.anb.txt";
    const fs::path out = dir / "logo.anb";

    ToolRun run = Bvanb(dir, "'" + logo + "' '" + out.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Bvanb(dir, "--list '" + out.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("frames 1, sequences 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("format 3, 512 x 128, 65536 cache bytes, 1 quad(s)"), std::string::npos) << run.out;

    // A damaged file gets the engine's report.
    std::string bytes = ReadText(out);
    bytes[8] = 9;  // nine frame resources
    std::ofstream(dir / "bad.anb", std::ios::binary) << bytes;
    run = Bvanb(dir, "--list '" + (dir / "bad.anb").string() + "'");
    // A file the validator refuses makes the listing exit with 1, with the engine's report on
    // stderr and nothing on stdout.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("qmAnbFormat::Validate(ERROR)"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    // "--list" without a file is a usage error, which exits with 2.
    run = Bvanb(dir, "--list");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: bvanb"), std::string::npos);
}

namespace {

u32 ReadWord(const Bytes& bytes, size_t at)
{
    return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
}

void WriteWord(Bytes& bytes, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A set whose file property 0 is the text "hello big world" and whose last
// bytes are the text "abcd" of the shown frame's property "last", padded to
// a word.
const char kTextSet[] =
    "property title text hello   big world\n"
    "frame stand empty 16 8\n"
    "sequence walk\n"
    "show stand 0.1\n"
    "property playSfx text SFX_STEP\n"
    "property count int 7\n"
    "property last text abcd\n";

}  // namespace

// Runs of spaces inside a text value collapse to one, so "hello   big world" reads back as "hello
// big world".
TEST(AnbWriter, TextPropertiesReadBackAndBadTextOffsetsAreRefused)
{
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(bvanb::CompileDescription(kTextSet, "", bytes, &error)) << error;
    ASSERT_TRUE(Accepted(bytes));
    {
        const qmAnbFormat anb(bytes.data());
        const qmAnbProperty title = anb.FindProperty("title");
        EXPECT_EQ(title.GetType(), u32(qmAnbFormat::ANB_PROPERTY_TEXT));
        ASSERT_NE(title.GetText(), nullptr);
        EXPECT_STREQ(title.GetText(), "hello big world");
        const qmAnbPropertyTable shown = anb.FindSequence(bvanb::NameHash("walk")).GetFrame(0).GetPropertyTable();
        ASSERT_NE(shown.Find("playSfx").GetText(), nullptr);
        EXPECT_STREQ(shown.Find("playSfx").GetText(), "SFX_STEP");
        EXPECT_STREQ(shown.Find("last").GetText(), "abcd");
        // Only text properties have a text; a missing one has none either.
        EXPECT_EQ(shown.Find("count").GetText(), nullptr);
        EXPECT_EQ(shown.Find("count").GetInt(), 7);
        EXPECT_EQ(shown.Find("nothing").GetText(), nullptr);
    }
    ASSERT_EQ(bytes.size() % 4, 0u);
    // The last text, "abcd", takes the four bytes at size - 8. Its terminating zero and the
    // padding to a word fill the final four bytes.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&bytes[bytes.size() - 8]), 4), "abcd");

    // The file's first property is the title; its value sits at the offset
    // in the entry's third word (header 40, table words 8, entry word 8).
    const size_t titleWord = ReadWord(bytes, 40 + 8 + 8) + 4;
    const u32 size = static_cast<u32>(bytes.size());
    struct Case {
        const char* what;
        u32 offset;
        bool terminateTail;  // the tail "abcd" keeps its zero
        bool accepted;
    };
    // An offset is accepted only if it lies inside the file and a zero byte follows it before the
    // end. Offset 0 lands on a zero header word, and size - 1 lands on the last padding zero; once
    // the final four bytes become 'x', neither the tail nor the last byte reaches a zero.
    const Case cases[] = {
        {"the first byte (the unread header word, zero)", 0, true, true},
        {"the tail text", size - 8, true, true},
        {"its own zero", size - 4, true, true},
        {"the last byte", size - 1, true, true},
        {"one past the end", size, true, false},
        {"far past the end", 0xFFFFFFFFu, true, false},
        {"a tail with no zero after it", size - 8, false, false},
        {"the last byte, not zero", size - 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so damage from one case never carries into the next.
        Bytes damaged = bytes;
        WriteWord(damaged, titleWord, c.offset);
        if (!c.terminateTail)
            for (size_t i = damaged.size() - 4; i < damaged.size(); ++i)
                damaged[i] = 'x';
        DebugOutputCapture output;
        EXPECT_EQ(qmAnbFormat::Validate(damaged.data(), size, "text.anb"), c.accepted);
        if (!c.accepted) {
            EXPECT_NE(output.Text().find("qmAnbFormat::Validate(ERROR) 'text.anb' has the text property 0 of the file"),
                      std::string::npos)
                << output.Text();
        }
    }
}

TEST(AnbWriter, CommandListsTextsAndRefusesABadTextOffset)
{
    TempDirectory temp("anbtext");
    ASSERT_TRUE(temp.Ok());
    const fs::path dir = temp.Path();
    // The temporary ofstream is closed at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(dir / "set.anb.txt") << kTextSet;
    const fs::path out = dir / "set.anb";
    ToolRun run = Bvanb(dir, "'" + (dir / "set.anb.txt").string() + "' '" + out.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    run = Bvanb(dir, "--list '" + out.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    char expected[96];
    // Listed properties appear under their name hash as eight hex digits. Frame properties are
    // indented four spaces below file properties.
    std::snprintf(expected, sizeof(expected), "property 0x%08x text hello big world\n", bvanb::NameHash("title"));
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    std::snprintf(expected, sizeof(expected), "    property 0x%08x text SFX_STEP\n", bvanb::NameHash("playSfx"));
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;

    const std::string text = ReadText(out);
    Bytes bytes(text.begin(), text.end());
    // Points the title's text 16 bytes past the end of the file, which the validator must refuse
    // when the tool lists it.
    WriteWord(bytes, ReadWord(bytes, 40 + 8 + 8) + 4, static_cast<u32>(bytes.size()) + 16);
    std::ofstream(dir / "bad.anb", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    run = Bvanb(dir, "--list '" + (dir / "bad.anb").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has the text property 0 of the file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}
