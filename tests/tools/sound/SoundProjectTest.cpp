// Sound projects: source -> "sound.fev" -> the event system's reader against
// hand-worked expectations, damaged files the reader must refuse, source
// errors, and the bvsound command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "support/TempDirectory.h"
#include "support/ToolProcess.h"
#include "bvsound/SoundProjectWriter.h"
#include "fmod/FmodProjectFormat.h"

namespace {

namespace fpf = FmodProjectFormat;

// Tests the sound-project pipeline both in-process and through the bvsound executable.
// ParseSoundSource turns text into an fpf::Project, BuildSoundProject turns that into bytes, and
// ReadFmodProject reads the bytes back, so each test checks one stage against values worked out by
// hand. The damage table builds the tree project and changes either the Project before writing or
// the bytes after. The reader must then fail with a prefixed message and leave its output Project
// alone. Source rows check the parser's line-numbered errors. The tool test compiles the shipped
// data file, lists it, recompiles the listing and compares the bytes. WordAt and SetWord move
// 32-bit words in host byte order through memcpy, which needs no alignment.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Overwrites four bytes in host order. offset + 4 must not pass the vector's end, since memcpy
// checks no bounds.
void SetWord(std::vector<uint8_t>* bytes, size_t offset, uint32_t v) { std::memcpy(bytes->data() + offset, &v, 4); }

// A parse failure is recorded without stopping the test. The partly filled Project is still
// returned, so later checks show what went wrong.
fpf::Project MustParse(const std::string& source)
{
    fpf::Project project;
    std::string error;
    EXPECT_TRUE(bvtools::ParseSoundSource(source, &project, &error)) << error;
    return project;
}

// Covers each feature the reader must map to indices: a category with another category as parent,
// a reverb with one field left at its default, groups three levels deep named by slash paths, a
// sample shared by two events, and a trailing '#' comment on an event line.
const char* const kTreeSource =
    "# a project with a three-level group tree and shared samples\n"
    "category HighPriority\n"
    "category music\n"
    "category steps HighPriority volume=0.5\n"
    "reverb Hall room=-500 decay=2.5\n"
    "group MUSIC\n"
    "group FX\n"
    "group FX/Steps\n"
    "group FX/Steps/Stone\n"
    "group VO\n"
    "event MUSIC_Title group=MUSIC category=music samples=m/title.ogg loop length=30000\n"
    "event FX_Step group=FX/Steps/Stone category=steps samples=s/a.wav,s/b.wav 3d justfail max=3 length=250\n"
    "event FX_Blip group=FX samples=s/b.wav volume=0.25   # shares s/b.wav\n"
    "event VO_Hi group=VO samples=s/a.wav max=2\n";

TEST(SoundProjectRoundTrip, ReaderSeesTheSourceWithDenseIdsAndTheGroupTree)
{
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(MustParse(kTreeSource));
    fpf::Project p;
    std::string error;
    ASSERT_TRUE(ReadFmodProject(bytes.data(), bytes.size(), &p, &error)) << error;

    struct GroupRow {
        const char* name;
        int32_t parent;
    };
    // Groups keep declaration order and store only the last path part as the name. parent is the
    // index of an earlier group, or -1 at top level, so Steps points at FX (1) and Stone at Steps
    // (2).
    const GroupRow groups[] = {{"MUSIC", -1}, {"FX", -1}, {"Steps", 1}, {"Stone", 2}, {"VO", -1}};
    ASSERT_EQ(p.groups.size(), std::size(groups));
    for (size_t i = 0; i < std::size(groups); ++i) {
        EXPECT_EQ(p.groups[i].name, groups[i].name) << i;
        EXPECT_EQ(p.groups[i].parent, groups[i].parent) << i;
    }

    struct CategoryRow {
        const char* name;
        int32_t parent;
        float volume;
    };
    // master appears as category 0 with volume 1 though the source never declares it. Categories
    // that name no parent hang under it, while steps names HighPriority (1).
    const CategoryRow categories[] = {{"master", -1, 1.0f}, {"HighPriority", 0, 1.0f}, {"music", 0, 1.0f},
                                      {"steps", 1, 0.5f}};
    ASSERT_EQ(p.categories.size(), std::size(categories));
    for (size_t i = 0; i < std::size(categories); ++i) {
        EXPECT_EQ(p.categories[i].name, categories[i].name) << i;
        EXPECT_EQ(p.categories[i].parent, categories[i].parent) << i;
        EXPECT_EQ(p.categories[i].volume, categories[i].volume) << i;
    }

    // Each path is stored once: s/b.wav is used by both FX_Step and FX_Blip, appears a single
    // time, and both events refer to index 2.
    EXPECT_EQ(p.samples, (std::vector<std::string>{"m/title.ogg", "s/a.wav", "s/b.wav"}));

    struct EventRow {
        const char* name;
        uint32_t group, category;
        std::vector<uint32_t> samples;
        uint32_t flags, maxPlaybacks, lengthMs;
        float volume;
    };
    // Event ids follow source order. Fields left out take the defaults shown here: category 0
    // (master), max 1, length 0 and volume 1. FX_Step's group 3 is FX/Steps/Stone, and its two
    // samples become two references.
    const EventRow events[] = {
        {"MUSIC_Title", 0, 2, {0}, fpf::kEventLoop, 1, 30000, 1.0f},
        {"FX_Step", 3, 3, {1, 2}, fpf::kEvent3D | fpf::kEventJustFail, 3, 250, 1.0f},
        {"FX_Blip", 1, 0, {2}, 0, 1, 0, 0.25f},
        {"VO_Hi", 4, 0, {1}, 0, 2, 0, 1.0f},
    };
    ASSERT_EQ(p.events.size(), std::size(events));
    for (size_t id = 0; id < std::size(events); ++id) {
        const fpf::Event& e = p.events[id];
        EXPECT_EQ(e.name, events[id].name) << id;
        EXPECT_EQ(e.group, events[id].group) << id;
        EXPECT_EQ(e.category, events[id].category) << id;
        EXPECT_EQ(e.samples, events[id].samples) << id;
        EXPECT_EQ(e.flags, events[id].flags) << id;
        EXPECT_EQ(e.maxPlaybacks, events[id].maxPlaybacks) << id;
        EXPECT_EQ(e.lengthMs, events[id].lengthMs) << id;
        EXPECT_EQ(e.volume, events[id].volume) << id;
    }

    ASSERT_EQ(p.reverbs.size(), 1u);
    EXPECT_EQ(p.reverbs[0].name, "Hall");
    EXPECT_EQ(p.reverbs[0].room, -500);
    EXPECT_EQ(p.reverbs[0].decayTime, 2.5f);
    EXPECT_EQ(p.reverbs[0].environment, -1);  // not given: the default

    // The listing compiles back to the same bytes.
    EXPECT_EQ(bvtools::BuildSoundProject(MustParse(bvtools::FormatSoundProject(p))), bytes);

    // Each event is listed with its dense id in source order, from 0 upward.
    const std::string names = bvtools::FormatSoundNames(p, "tree.fev.txt");
    EXPECT_NE(names.find("BV_SOUND_NAME(MUSIC_Title, 0)\nBV_SOUND_NAME(FX_Step, 1)\n"
                         "BV_SOUND_NAME(FX_Blip, 2)\nBV_SOUND_NAME(VO_Hi, 3)\n"),
              std::string::npos)
        << names;
}

TEST(SoundProjectRoundTrip, SmallestProjectHasTheHandWorkedLayout)
{
    // The smallest valid project: one group, the implicit master category, one sample and one
    // event with default settings.
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(MustParse("group G\nevent E group=G samples=a.wav\n"));
    // Strings: "G\0" at 0, "master\0" at 2, "a.wav\0" at 9, "E\0" at 15: 17 bytes.
    // Then group 8, category 12, sample 4, reference 4, event 36 bytes from 57.
    ASSERT_EQ(bytes.size(), 121u);
    // Ten header words: the magic, version 1, 17 string bytes, then counts of groups (1),
    // categories (1), a zero word, samples (1), references (1) and events (1), and a reserved
    // zero. The total is 40 + 17 + 8 + 12 + 4 + 4 + 36 = 121 bytes.
    const uint32_t header[] = {0x56454642u, 1, 17, 1, 1, 0, 1, 1, 1, 0};
    for (size_t i = 0; i < std::size(header); ++i)
        EXPECT_EQ(WordAt(bytes, 4 * i), header[i]) << "header word " << i;
    // Checks the magic's bytes directly, apart from how WordAt reads them.
    EXPECT_EQ(std::memcmp(bytes.data(), "BFEV", 4), 0);
    // The explicit length 17 keeps the embedded zero terminators. The string table starts right
    // after the 40-byte header.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 40), 17),
              std::string("G\0master\0a.wav\0E\0", 17));
    // The tables start at 57 = 40 + 17. Each name is an offset into the string table, -1 is
    // written as 0xFFFFFFFF, and 0x3F800000 is the IEEE bit pattern of 1.0f. The event row reads:
    // name 15, group 0, category 0, first reference 0, one reference, flags 0, limit 1, length 0,
    // volume 1.
    const uint32_t tables[] = {0, 0xFFFFFFFFu,                 // group G, top level
                               2, 0xFFFFFFFFu, 0x3F800000u,    // master, volume 1
                               9,                              // a.wav
                               0,                              // reference to sample 0
                               15, 0, 0, 0, 1, 0, 1, 0, 0x3F800000u};  // event E
    for (size_t i = 0; i < std::size(tables); ++i)
        EXPECT_EQ(WordAt(bytes, 57 + 4 * i), tables[i]) << "table word " << i;
}

// Damaged files, made from a good one (the tree project) by one change each.
struct DamageCase {
    const char* what;
    std::function<void(fpf::Project*)> project;       // change before writing, or null
    std::function<void(std::vector<uint8_t>*)> bytes;  // change after writing, or null
    const char* message;                               // part of the reader's report
};

// The event table ends the file, so it starts at the size minus count times kEventSize: 121 - 36 =
// 85 for the smallest project. This holds only while the header counts match the file length.
size_t EventsAt(const std::vector<uint8_t>& b)
{
    return b.size() - WordAt(b, 32) * fpf::kEventSize;
}

TEST(SoundProjectReader, RefusesDamagedFilesWithAClearReport)
{
    // Some cases need a note. For 'huge string bytes', 40 + 0xFFFFFFF0 wraps in 32 bits, yet the
    // reader must still report a count mismatch. 'event name offset past strings' sets event 0's
    // name to the string-table size, one past its last byte. 'string table unterminated'
    // overwrites the table's final zero. 'same event name in another case' shows that names
    // collide regardless of case.
    const DamageCase cases[] = {
        {"empty file", nullptr, [](auto* b) { b->clear(); }, "shorter than the 40-byte header"},
        {"header cut", nullptr, [](auto* b) { b->resize(39); }, "shorter than the 40-byte header"},
        {"header only", nullptr, [](auto* b) { b->resize(40); }, "counts describe"},
        {"last byte cut", nullptr, [](auto* b) { b->pop_back(); }, "counts describe"},
        {"byte appended", nullptr, [](auto* b) { b->push_back(0); }, "counts describe"},
        {"bad magic", nullptr, [](auto* b) { (*b)[0] = 'X'; }, "bad magic"},
        {"version 2", nullptr, [](auto* b) { SetWord(b, 4, 2); }, "version 2"},
        {"reserved word set", nullptr, [](auto* b) { SetWord(b, 36, 1); }, "reserved"},
        {"huge event count", nullptr, [](auto* b) { SetWord(b, 32, 0xFFFFFFFFu); }, "events (at most 65536)"},
        {"group count one more", nullptr, [](auto* b) { SetWord(b, 12, WordAt(*b, 12) + 1); }, "counts describe"},
        {"huge string bytes", nullptr, [](auto* b) { SetWord(b, 8, 0xFFFFFFF0u); }, "counts describe"},
        {"string table unterminated", nullptr,
         [](auto* b) { (*b)[40 + WordAt(*b, 8) - 1] = 'x'; }, "not zero-terminated"},
        {"event name offset past strings", nullptr,
         [](auto* b) { SetWord(b, EventsAt(*b), WordAt(*b, 8)); }, "past the string table"},
        {"event group out of range", [](fpf::Project* p) { p->events[1].group = 5; }, nullptr, "group 5 of 5"},
        {"event category out of range", [](fpf::Project* p) { p->events[0].category = 4; }, nullptr,
         "category 4 of 4"},
        {"sample reference out of range", [](fpf::Project* p) { p->events[2].samples = {3}; }, nullptr,
         "sample 3 of 3"},
        {"event with no samples", [](fpf::Project* p) { p->events[3].samples.clear(); }, nullptr,
         "sample references"},
        {"reference range wraps 32 bits", nullptr,
         [](auto* b) {
             // Event 0's first reference becomes 0xFFFFFFFF and its count 2, so first + count
             // wraps to 1 in 32-bit arithmetic. The reader must still treat the range as out of
             // bounds.
             SetWord(b, EventsAt(*b) + 12, 0xFFFFFFFFu);
             SetWord(b, EventsAt(*b) + 16, 2);
         },
         "sample references"},
        {"group is its own parent", [](fpf::Project* p) { p->groups[2].parent = 2; }, nullptr,
         "not an earlier group"},
        {"group parent ahead", [](fpf::Project* p) { p->groups[0].parent = 3; }, nullptr, "not an earlier group"},
        {"group parent below -1", [](fpf::Project* p) { p->groups[0].parent = -2; }, nullptr,
         "not an earlier group"},
        {"groups nested 8 deep",
         [](fpf::Project* p) {
             // Appends a chain of eight groups, each the child of the one before, so the last sits
             // eight levels deep, one more than the allowed seven.
             for (int i = 0; i < 8; ++i)
                 p->groups.push_back({"deep" + std::to_string(i), i == 0 ? -1 : static_cast<int32_t>(p->groups.size() - 1)});
         },
         nullptr, "deeper than 7"},
        {"first category not master", [](fpf::Project* p) { p->categories[0].name = "root"; }, nullptr,
         "not \"master\""},
        {"category parent ahead", [](fpf::Project* p) { p->categories[1].parent = 3; }, nullptr,
         "not an earlier category"},
        {"second top-level category", [](fpf::Project* p) { p->categories[2].parent = -1; }, nullptr,
         "not an earlier category"},
        {"no categories", [](fpf::Project* p) {
             // Events are pointed at 0 so the only fault left is the missing master, which must be
             // what the reader reports.
             p->categories.clear();
             for (auto& e : p->events)
                 e.category = 0;
         },
         nullptr, "no \"master\""},
        {"sample path with ..", [](fpf::Project* p) { p->samples[1] = "../secret.wav"; }, nullptr,
         "leaves the project's folder"},
        {"sample path climbing inside", [](fpf::Project* p) { p->samples[1] = "s/../../x.wav"; }, nullptr,
         "leaves the project's folder"},
        {"absolute sample path", [](fpf::Project* p) { p->samples[0] = "/etc/passwd"; }, nullptr,
         "leaves the project's folder"},
        {"backslash sample path", [](fpf::Project* p) { p->samples[0] = "..\\x.wav"; }, nullptr,
         "leaves the project's folder"},
        {"drive sample path", [](fpf::Project* p) { p->samples[0] = "c:x.wav"; }, nullptr,
         "leaves the project's folder"},
        {"empty path part", [](fpf::Project* p) { p->samples[0] = "m//t.ogg"; }, nullptr,
         "leaves the project's folder"},
        {"playback limit 0", [](fpf::Project* p) { p->events[0].maxPlaybacks = 0; }, nullptr, "playback limit"},
        {"unknown event flag", [](fpf::Project* p) { p->events[0].flags = 8; }, nullptr, "unknown flags"},
        {"event volume NaN", [](fpf::Project* p) { p->events[0].volume = std::nanf(""); }, nullptr, "volume"},
        {"same event name in another case", [](fpf::Project* p) { p->events[3].name = "fx_blip"; }, nullptr,
         "name appears twice"},
        {"empty event name", [](fpf::Project* p) { p->events[0].name.clear(); }, nullptr, "empty name"},
        {"twin sibling groups", [](fpf::Project* p) { p->groups[4].name = "MUSIC"; }, nullptr,
         "twice under one parent"},
        {"reverb decay 0", [](fpf::Project* p) { p->reverbs[0].decayTime = 0.0f; }, nullptr, "out of range"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh parse, so no change carries into the next case.
        fpf::Project source = MustParse(kTreeSource);
        if (c.project)
            c.project(&source);
        std::vector<uint8_t> bytes = bvtools::BuildSoundProject(source);
        if (c.bytes)
            c.bytes(&bytes);
        // Exactly the file's bytes in a buffer of their own, so ASan sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        // memcpy needs valid pointers even for zero bytes, and an empty vector's data() may be
        // null, so the empty-file case skips the copy.
        if (!bytes.empty())
            std::memcpy(exact.get(), bytes.data(), bytes.size());
        fpf::Project read;
        // Filling in one event first lets the test see that a refused file leaves the output
        // Project as the caller had it.
        read.events.resize(1);  // must be left as it was
        std::string error;
        EXPECT_FALSE(ReadFmodProject(exact.get(), bytes.size(), &read, &error));
        // rfind at position 0 can only match at the start, so this checks that the message begins
        // with the reader's prefix.
        EXPECT_EQ(error.rfind("FmodProject::Read(ERROR) ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(read.events.size(), 1u);
    }
}

TEST(SoundProjectReader, PathCheckKeepsEveryPathInsideTheFolder)
{
    // Only whole path parts are judged: 'a..b.wav' and '.hidden' pass, while '..' and '.' parts
    // fail. Empty paths or parts, a leading slash, backslashes, a drive colon and control
    // characters also fail.
    const struct {
        const char* path;
        bool safe;
    } rows[] = {
        {"a.wav", true},       {"sfx/a.wav", true}, {"a..b.wav", true},   {".hidden/a.wav", true},
        {"", false},           {"..", false},       {"../a.wav", false},  {"sfx/../a.wav", false},
        {"sfx/./a.wav", false}, {"/a.wav", false},  {"sfx/", false},      {"sfx\\a.wav", false},
        {"c:/a.wav", false},   {"a\nb.wav", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fpf::IsSafeSamplePath(r.path), r.safe) << r.path;
}

TEST(SoundProjectSource, ErrorsNameTheLine)
{
    // Line numbers count from 1 and include comment lines, and each message names the failing
    // line. 'E' then 'e' shows that event names collide regardless of case, and max=0 and max=257
    // probe both sides of the allowed range.
    const struct {
        const char* source;
        const char* message;
    } rows[] = {
        {"group G\nsound X group=G samples=a.wav\n", "line 2: unknown line \"sound\""},
        {"event E group=G samples=a.wav\n", "line 1: group \"G\" is not declared above"},
        {"group A/B\n", "line 1: parent group \"A\" is not declared above"},
        {"group G\ngroup G\n", "line 2: group \"G\" declared twice"},
        {"group G\nevent E group=G\n", "line 2: event \"E\" needs samples="},
        {"group G\nevent E samples=a.wav\n", "line 2: event \"E\" needs group=PATH"},
        {"group G\nevent E group=G samples=a.wav\nevent e group=G samples=a.wav\n",
         "line 3: event \"e\" declared twice"},
        {"group G\nevent 9E group=G samples=a.wav\n", "line 2: event name \"9E\" is not an identifier"},
        {"group G\nevent E-1 group=G samples=a.wav\n", "is not an identifier"},
        {"group G\nevent E group=G samples=../a.wav\n", "line 2: sample path \"../a.wav\""},
        {"group G\nevent E group=G samples=a.wav,\n", "line 2: samples= has an empty file name"},
        {"group G\nevent E group=G samples=a.wav max=0\n", "line 2: max must be"},
        {"group G\nevent E group=G samples=a.wav max=257\n", "line 2: max must be"},
        {"group G\nevent E group=G samples=a.wav length=-1\n", "line 2: length must be"},
        {"group G\nevent E group=G samples=a.wav volume=1.5\n", "line 2: volume must be"},
        {"group G\nevent E group=G samples=a.wav category=music\n", "line 2: category \"music\" is not declared"},
        {"group G\nevent E group=G samples=a.wav loud\n", "line 2: unknown word \"loud\""},
        {"group G\nevent E group=G samples=a.wav max=2 max=3\n", "line 2: \"max\" given twice"},
        {"category steps music\n", "line 1: parent category \"music\" is not declared above"},
        {"category master\n", "line 1: category \"master\" declared twice"},
        {"reverb R decay=0\n", "line 1: decay must be"},
        {"reverb R room=abc\n", "line 1: room must be"},
        {"group A\ngroup A/B\ngroup A/B/C\ngroup A/B/C/D\ngroup A/B/C/D/E\ngroup A/B/C/D/E/F\n"
         "group A/B/C/D/E/F/G\ngroup A/B/C/D/E/F/G/H\n",
         "line 8: group \"A/B/C/D/E/F/G/H\" is nested deeper than 7"},
        {"# nothing but groups\ngroup G\n", "the project has no events"},
        {"group G\nevent E group=G samples=a\x01.wav\n", "line 2: control character"},
    };
    for (const auto& r : rows) {
        fpf::Project p;
        std::string error;
        EXPECT_FALSE(bvtools::ParseSoundSource(r.source, &p, &error)) << r.source;
        EXPECT_NE(error.find(r.message), std::string::npos) << r.source << "\n-> " << error;
    }
    // A zero byte inside a name would cut it short in the string table.
    const std::string zero("group G\nevent E group=G samples=a\0.wav\n", 39);
    fpf::Project p;
    std::string error;
    EXPECT_FALSE(bvtools::ParseSoundSource(zero, &p, &error));
    EXPECT_NE(error.find("line 2: control character"), std::string::npos) << error;
}

TEST(SoundProjectSource, SevenLevelsOfGroupsAreAccepted)
{
    // Seven levels is the most allowed, the counterpart to the eight-level case that the parser
    // refuses.
    const fpf::Project p = MustParse("group A\ngroup A/B\ngroup A/B/C\ngroup A/B/C/D\ngroup A/B/C/D/E\n"
                                     "group A/B/C/D/E/F\ngroup A/B/C/D/E/F/G\nevent X group=A/B/C/D/E/F/G samples=x.wav\n");
    const std::vector<uint8_t> bytes = bvtools::BuildSoundProject(p);
    fpf::Project read;
    std::string error;
    ASSERT_TRUE(ReadFmodProject(bytes.data(), bytes.size(), &read, &error)) << error;
    // Group ids are dense in declaration order, so the deepest group G is index 6 and its parent F
    // is 5.
    EXPECT_EQ(read.events[0].group, 6u);
    EXPECT_EQ(read.groups[6].parent, 5);
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BvsoundTool, CompilesListsAndRefusesWhatTheReaderRefuses)
{
    TempDirectory dir("bvsound");
    const std::string source = std::string(BV_DATA_DIR) + "/sound/sound.fev.txt";
    // Compiles the shipped project source into sound.fev in the temporary directory.
    ToolProcessRun run = RunToolProcess(BVSOUND_PATH, dir.Path(), {source, dir / "sound.fev"});
    ASSERT_EQ(run.status, 0) << run.err;

    run = RunToolProcess(BVSOUND_PATH, dir.Path(), {"--list", dir / "sound.fev"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The demo's music loop is system id 0 and its positional effects follow.
    EXPECT_NE(run.out.find("event MUSIC_DemoLoop group=MUSIC category=music samples=music/demoloop.ogg loop max=1 "
                           "length=16000  # id 0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("category footsteps LowPriority volume=0.8\n"), std::string::npos) << run.out;
    {
        // The inner scope closes the stream, so the listing is written out before bvsound reads
        // it.
        std::ofstream again(dir / "again.fev.txt");
        again << run.out;
    }
    ASSERT_EQ(RunToolProcess(BVSOUND_PATH, dir.Path(), {dir / "again.fev.txt", dir / "again.fev"}).status, 0);
    // The listing must carry every field, since recompiling it has to give a byte-identical file.
    EXPECT_EQ(ReadText(dir / "again.fev"), ReadText(dir / "sound.fev"));

    run = RunToolProcess(BVSOUND_PATH, dir.Path(), {"--names", source, dir / "names.inc"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string names = ReadText(dir / "names.inc");
    EXPECT_NE(names.find("\nBV_SOUND_NAME(MUSIC_DemoLoop, 0)\nBV_SOUND_NAME(EFFECTS_DemoChime, 1)\n"),
              std::string::npos)
        << names;

    std::string cut = ReadText(dir / "sound.fev");
    // Dropping the last four bytes makes the file length disagree with the header counts.
    cut.resize(cut.size() - 4);
    {
        std::ofstream out(dir / "cut.fev", std::ios::binary);
        out << cut;
    }
    run = RunToolProcess(BVSOUND_PATH, dir.Path(), {"--list", dir / "cut.fev"});
    EXPECT_EQ(run.status, 1);
    // A refused file prints nothing on standard output, only the reader's error.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("FmodProject::Read(ERROR) counts describe"), std::string::npos) << run.err;

    {
        std::ofstream bad(dir / "bad.fev.txt");
        bad << "group G\nevent E group=G samples=../../etc/passwd\n";
    }
    run = RunToolProcess(BVSOUND_PATH, dir.Path(), {dir / "bad.fev.txt", dir / "bad.fev"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("line 2: sample path"), std::string::npos) << run.err;
    // --names without an output path is a usage error, status 2.
    EXPECT_EQ(RunToolProcess(BVSOUND_PATH, dir.Path(), {"--names", source}).status, 2);
}

}  // namespace
