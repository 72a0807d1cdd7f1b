// The .clb writer and its inspector: sources compile to the layout the engine
// reads, sets list back to sources that compile to the same bytes, source
// errors name their line, and bvclb --list refuses exactly the sets the
// engine's check refuses, with the engine's report.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "check/EngineCheck.h"
#include "clb/ClbWriter.h"
#include "files/qmStaticCollisionFormat.h"
#include "support/TempDirectory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a little-endian 32-bit value; the top byte is widened before its shift because a byte
// promotes to int, and 0x80 shifted left by 24 would not fit a signed int.
uint32_t U32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Writes v little-endian, lowest byte first, the order U32 reads back; the four bytes from at must
// already exist.
void SetU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

float F32(const Bytes& b, size_t at)
{
    // memcpy moves the bits into the float without reading a uint32_t through a float pointer, so
    // any bit pattern is read as the float it encodes.
    const uint32_t bits = U32(b, at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

std::string ReadText(const std::string& path)
{
    // Binary mode keeps every byte, which matters when the file read is a compiled .clb rather
    // than a listing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs bvclb through the shell with stdout and stderr sent to two files in dir, overwritten by
// each run; args is pasted in as is, so callers quote their own paths.
ToolRun Bvclb(const TempDirectory& dir, const std::string& args)
{
    const std::string out = dir.Path() + "/stdout", err = dir.Path() + "/stderr";
    const std::string command = std::string("'") + BVCLB_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    // A run ended by a signal rather than an exit reports status -1, which matches no status the
    // tests expect.
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

std::string WriteFile(const TempDirectory& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.Path() + "/" + name;
    // trunc makes each write replace the whole file, so a shorter damaged set does not keep the
    // tail of a longer earlier one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes Compile(const std::string& source)
{
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    // EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning void; a
    // parse failure is reported with its message, and whatever records were parsed still get
    // built.
    EXPECT_TRUE(bvtools::ParseClbSource(source, &records, &error)) << error;
    return bvtools::BuildClb(records);
}

// Two records: a quad split into a fan, and a triangle given with OBJ's
// texture/normal corners and negative indices, after lines the writer skips.
const char* kSource = R"(# two records
mtllib level.mtl
o floor
collide_as 0x11
flags 1
v 0 0 0
v 4 0 0
v 4 0 2
v 0 0 2
vn 0 1 0
f 1 2 3 4
g wall
collide_as 0x80000000
v 9 9 9         # not used by any face
v 0 5 0 1.0
usemtl stone
s off
f 2/1/1 -1//1 1
)";

}  // namespace

TEST(ClbWriter, SourceCompilesToTheEngineLayoutAndListsBackToTheSameBytes)
{
    const Bytes bytes = Compile(kSource);
    u32 count = 0;
    ASSERT_EQ(qmStaticCollisionFormat::Check(bytes.data(), static_cast<u32>(bytes.size()), &count), nullptr);
    ASSERT_EQ(count, 2u);

    EXPECT_EQ(bytes[0], 0);  // stored unrelocated
    // The header holds the record count at offset 4 and the record array's offset at 8; each
    // record is 32 bytes, with its collide mask at 16, its flags byte at 20 and its shape block
    // offset at 24.
    EXPECT_EQ(U32(bytes, 4), 2u);
    const uint32_t records = U32(bytes, 8);
    // The writer places the record array on a 4-byte boundary.
    EXPECT_EQ(records % 4, 0u);
    EXPECT_EQ(U32(bytes, records + 16), 0x11u);
    EXPECT_EQ(bytes[records + 20], 1);
    EXPECT_EQ(U32(bytes, records + 32 + 16), 0x80000000u);
    // The wall gives no flags line, so its flags are 0: the floor's flags do not carry into the
    // next record.
    EXPECT_EQ(bytes[records + 32 + 20], 0);

    // floor: four vertices, two triangles of the fan (1 2 3) (1 3 4).
    const uint32_t floor = U32(bytes, records + 24);
    // Shape block fields: vertex count at 4 and vertex array offset at 8, triangle count at 20 and
    // triangle array offset at 24, both offsets counted from the block's own start.
    ASSERT_EQ(U32(bytes, floor + 4), 4u);
    ASSERT_EQ(U32(bytes, floor + 20), 2u);
    const uint32_t floorVertices = floor + U32(bytes, floor + 8);
    const uint32_t floorTriangles = floor + U32(bytes, floor + 24);
    // Each vertex is three floats, 12 bytes, so vertex index 2 starts 24 bytes in, with x at +0
    // and z at +8.
    EXPECT_EQ(F32(bytes, floorVertices + 2 * 12 + 0), 4.0f);  // vertex 3 = (4, 0, 2)
    EXPECT_EQ(F32(bytes, floorVertices + 2 * 12 + 8), 2.0f);
    // The fan keeps the first corner and walks the rest: corners 1 2 3 4 become (1 2 3) and (1 3
    // 4), zero-based here.
    const uint32_t fan[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(U32(bytes, floorTriangles + i * 4), fan[i]) << i;

    // wall: source vertices 2, 6 (the last) and 1, in order of first use;
    // the unused vertex is not stored.
    const uint32_t wall = U32(bytes, records + 32 + 24);
    // Face indices count v lines across the whole source, not per record, so the wall's 2 reaches
    // the floor's (4, 0, 0) and -1 the most recent v line, (0, 5, 0), whose fourth value is
    // accepted.
    ASSERT_EQ(U32(bytes, wall + 4), 3u);
    ASSERT_EQ(U32(bytes, wall + 20), 1u);
    const uint32_t wallVertices = wall + U32(bytes, wall + 8);
    // Stored vertex 0 is (4, 0, 0), its x checked here; vertex 1 is (0, 5, 0), its y at 12 + 4;
    // vertex 2 is (0, 0, 0).
    EXPECT_EQ(F32(bytes, wallVertices + 0), 4.0f);
    EXPECT_EQ(F32(bytes, wallVertices + 12 + 4), 5.0f);
    EXPECT_EQ(F32(bytes, wallVertices + 24 + 0), 0.0f);
    const uint32_t wallTriangles = wall + U32(bytes, wall + 24);
    // With vertices stored in order of first use, the one triangle is simply 0 1 2.
    EXPECT_EQ(U32(bytes, wallTriangles + 0), 0u);
    EXPECT_EQ(U32(bytes, wallTriangles + 4), 1u);
    EXPECT_EQ(U32(bytes, wallTriangles + 8), 2u);

    std::vector<bvtools::ClbRecord> read;
    std::string error;
    // Round trip: the bytes are read back into records, FormatClb lists them as source, and
    // compiling that listing must give the same bytes.
    ASSERT_TRUE(bvtools::ReadClb(bytes.data(), bytes.size(), &read, &error)) << error;
    EXPECT_EQ(Compile(bvtools::FormatClb(read)), bytes);
}

TEST(ClbWriter, SourceErrorsNameTheirLine)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "line 4: \"4\" names no vertex given so far"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "line 4: \"0\" names no vertex"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 1 2\n", "line 4: \"-4\" names no vertex"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "line 3: a face takes at least three vertices"},
        {"v 0 0\n", "line 1: a vertex takes three finite numbers"},
        {"v 0 nan 0\n", "line 1: a vertex takes three finite numbers"},
        {"v 0 1e39 0\n", "line 1: a vertex takes three finite numbers"},
        {"v 0 1x 0\n", "line 1: a vertex takes three finite numbers"},
        {"\ncollide_as 0x100000000\n", "line 2: collide_as takes one mask of at most 32 bits"},
        {"collide_as -1\n", "line 1: collide_as takes one mask"},
        {"flags 256\n", "line 1: flags takes one number from 0 to 255"},
        {"v 0 0 0\n# f 1 1 1\n", "the source has no face"},
        {"", "the source has no face"},
    };
    for (const auto& c : cases) {
        std::vector<bvtools::ClbRecord> records;
        std::string error;
        EXPECT_FALSE(bvtools::ParseClbSource(c.source, &records, &error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " -> " << error;
    }
}

TEST(ClbWriter, InspectorRefusesExactlyWhatTheEngineRefusesWithItsReport)
{
    // A single record holding one triangle, so every offset in the damage cases below can be
    // worked by hand.
    const Bytes good = Compile("o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Layout of this set, worked by hand: header 12 bytes, the record array at
    // 16, its one shape block at 48 with vertices at 48 + 32 = 80 and the
    // triangle at 80 + 36 = 116; 128 bytes in all.
    ASSERT_EQ(good.size(), 128u);
    // The record at 16 points its shape block at 48, just past the record's own 32 bytes.
    ASSERT_EQ(U32(good, 16 + 24), 48u);
    // The NaN's bit pattern is captured here so a damage lambda can store it over a vertex
    // coordinate.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nanBits;
    memcpy(&nanBits, &nan, 4);

    // 0x08000000 records of 32 bytes make 0x100000000, which wraps to 0 in 32 bits; a shape offset
    // of 0xFFFFFFF0 or a vertex offset of 0xFFFFFFFF likewise wraps once a length is added, and
    // each must still be refused. Offset 30 puts vertices at 78 and 66 puts triangles at 114,
    // inside the file but off a 4-byte boundary; 80 + 16 is the second vertex's y; bytes 0, 16 and
    // 44 are ones the check accepts whatever they hold.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* problem;  // null: accepted
    } cases[] = {
        {"as written", [](Bytes&) {}, nullptr},
        {"relocated flag and unread bytes set", [](Bytes& b) { b[0] = 1; b[16] = 0xFF; b[16 + 28] = 0xFF; }, nullptr},
        {"shorter than the header", [](Bytes& b) { b.resize(11); }, "the record set is shorter than its header"},
        {"no bytes", [](Bytes& b) { b.clear(); }, "the record set is shorter than its header"},
        {"four records in room for one", [](Bytes& b) { SetU32(b, 4, 4); }, "the record array lies outside the file"},
        {"record count wraps 32 bits", [](Bytes& b) { SetU32(b, 4, 0x08000000); },
         "the record array lies outside the file"},
        {"record array past the end", [](Bytes& b) { SetU32(b, 8, 100); }, "the record array lies outside the file"},
        {"shape block past the end", [](Bytes& b) { SetU32(b, 16 + 24, 101); }, "a shape block lies outside the file"},
        {"shape offset near 4 GiB", [](Bytes& b) { SetU32(b, 16 + 24, 0xFFFFFFF0u); },
         "a shape block lies outside the file"},
        {"vertices running past the end", [](Bytes& b) { SetU32(b, 48 + 4, 5); },
         "a vertex array lies outside the file"},
        {"vertex array past the end", [](Bytes& b) { SetU32(b, 48 + 8, 0xFFFFFFFFu); },
         "a vertex array lies outside the file"},
        {"one triangle too many", [](Bytes& b) { SetU32(b, 48 + 20, 2); }, "a triangle array lies outside the file"},
        {"vertices off a 4-byte boundary", [](Bytes& b) { SetU32(b, 48 + 8, 30); },
         "a vertex or triangle array is not on a 4-byte boundary"},
        {"triangles off a 4-byte boundary", [](Bytes& b) { SetU32(b, 48 + 24, 66); },
         "a vertex or triangle array is not on a 4-byte boundary"},
        {"a vertex that is not a number", [nanBits](Bytes& b) { SetU32(b, 80 + 16, nanBits); },
         "a vertex is not a finite number"},
        {"an index one past the last vertex", [](Bytes& b) { SetU32(b, 116 + 8, 3); },
         "a triangle names a vertex that does not exist"},
    };

    TempDirectory dir("clb");
    ASSERT_TRUE(dir.Ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy of the good set.
        Bytes bytes = good;
        c.damage(bytes);
        u32 count = 0;
        // Check returns null on acceptance, else its problem text.
        const char* problem = qmStaticCollisionFormat::Check(bytes.data(), static_cast<u32>(bytes.size()), &count);
        if (c.problem) {
            ASSERT_NE(problem, nullptr);
            EXPECT_STREQ(problem, c.problem);
        } else {
            EXPECT_EQ(problem, nullptr) << problem;
        }

        // The engine's report on the same bytes, as the inspector must print it.
        std::string report;
        // RunEngineCheck runs Validate on the same bytes and captures what it prints into report;
        // its result must agree with Check's.
        const bool accepted = bvtools::RunEngineCheck(
            [&] { return qmStaticCollisionFormat::Validate(bytes.data(), static_cast<u32>(bytes.size()), &count); },
            &report);
        EXPECT_EQ(accepted, c.problem == nullptr);

        // The set is written under the same name each case, replacing the one before.
        const std::string path = WriteFile(dir, "set.clb", bytes);
        const ToolRun run = Bvclb(dir, "--list '" + path + "'");
        if (c.problem) {
            EXPECT_EQ(run.status, 1);
            // A refused set must print the engine's report exactly on stderr and no listing.
            EXPECT_EQ(run.err, report);
            EXPECT_NE(run.err.find("qmStaticCollisionFormat::Validate(ERROR) Bad static collision records: "),
                      std::string::npos);
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            // An accepted set lists its one triangle with one-based indices, as in the source.
            EXPECT_NE(run.out.find("f 1 2 3"), std::string::npos) << run.out;
        }
    }
}

TEST(ClbWriter, CommandCompilesAndListsTheDemoLevelGround)
{
    TempDirectory dir("clb");
    ASSERT_TRUE(dir.Ok());
    const std::string out = dir.Path() + "/groovedemo.clb";
    const std::string source = std::string(BV_DATA_DIR) + "/groovedemo/groovedemo.clb.txt";
    // Compiles the demo source into out; a nonzero status stops the test and shows the tool's
    // stderr.
    const ToolRun compile = Bvclb(dir, "'" + source + "' '" + out + "'");
    ASSERT_EQ(compile.status, 0) << compile.err;

    const std::string text = ReadText(out);
    // The compiled file is read as text and copied byte for byte into bytes for ReadClb.
    const Bytes bytes(text.begin(), text.end());
    std::vector<bvtools::ClbRecord> records;
    std::string error;
    ASSERT_TRUE(bvtools::ReadClb(bytes.data(), bytes.size(), &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].collideAs, 1u);
    // The slab: top at 0.62 over x -170..170, z -2.5..0.5.
    float top = -1e9f, minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    // vertices is flat x, y, z triples, hence the step of 3 and the +1 and +2 for y and z.
    for (size_t v = 0; v < records[0].vertices.size(); v += 3) {
        top = std::max(top, records[0].vertices[v + 1]);
        minX = std::min(minX, records[0].vertices[v]);
        maxX = std::max(maxX, records[0].vertices[v]);
        minZ = std::min(minZ, records[0].vertices[v + 2]);
        maxZ = std::max(maxZ, records[0].vertices[v + 2]);
    }
    // EXPECT_FLOAT_EQ allows a few units in the last place, enough for decimal coordinates stored
    // as floats.
    EXPECT_FLOAT_EQ(top, 0.62f);
    EXPECT_FLOAT_EQ(minX, -170.0f);
    EXPECT_FLOAT_EQ(maxX, 170.0f);
    EXPECT_FLOAT_EQ(minZ, -2.5f);
    EXPECT_FLOAT_EQ(maxZ, 0.5f);
    EXPECT_EQ(records[0].indices.size(), (34u * 2 + 8) * 3);  // 34 top strips; front, back and ends

    const ToolRun list = Bvclb(dir, "--list '" + out + "'");
    ASSERT_EQ(list.status, 0) << list.err;
    // Listing the compiled file and compiling the listing must give the same bytes.
    EXPECT_EQ(Compile(list.out), bytes);

    // A missing source fails with status 1.
    const ToolRun bad = Bvclb(dir, "'" + dir.Path() + "/missing.txt' '" + out + "'");
    EXPECT_EQ(bad.status, 1);
    // --list with no file is a usage error, status 2.
    const ToolRun usage = Bvclb(dir, "--list");
    EXPECT_EQ(usage.status, 2);
}
