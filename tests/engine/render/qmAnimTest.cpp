/*
 * Tests the reader of the .anb animation format and the cache of animations built on it. Files are
 * made in memory with the bvanb writer, checked by qmAnbFormat::Validate over an exactly sized
 * copy, and then read through view objects that point into the bytes and give null views for
 * indices or names that are not there. A table of damaged copies checks that each kind of damage
 * makes Validate refuse the whole file and report it under the file's name. The cache tests mount
 * files, share qmAnim objects through qmAnimResourceRef holders tagged with a group id, and drive
 * frame acquire and release, budgeted eviction, the deferred release list and group flushing,
 * checking counters after each step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "render/qmAnim.h"
#include "render/qmAnimFrame.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

using animtest::GetU32;
using animtest::PutF32;
using animtest::PutU32;

namespace animtest {

// One of everything: two frames (an image and an empty one), a sequence
// with a frame property, properties of every type on the file.
std::vector<uint8_t> RichFile()
{
    // "hand" is written twice, first as (3, -4) and last as (9, 9), so the reader's first-match
    // rule can be seen; every property type the tests read is here once.
    bvanb::Anim anim;
    anim.properties = {bvanb::PointProperty("hand", 3, -4), bvanb::RectProperty("box", 1, 2, 30, 40),
                       bvanb::FloatProperty("speed", 2.5f), bvanb::IntProperty("hp", -7),
                       bvanb::FlagProperty("boss", true), bvanb::PointProperty("hand", 9, 9)};
    // The view test reads this frame back as a rectangle from x -4 to 4 and y -2 to 2, with its
    // quad's y0 at 2 and y1 at -2.
    anim.frames.push_back(SolidFrame(8, 4, bvanb::kImageARGB, 0xFFFF0000u, -4, 2));
    anim.frames.back().properties = {bvanb::PointProperty("feet", 0, -2)};
    bvanb::Frame empty;
    // A frame with a quad but no image: its image view later reports width 0, and the cache never
    // loads it.
    empty.quads.push_back(bvanb::Quad{0, 8, 0, 0, 8, 0, 1, 1});
    bvanb::FitRectangle(empty);
    anim.frames.push_back(empty);
    bvanb::Sequence idle;
    idle.nameHash = bvanb::NameHash("idle");
    idle.properties = {bvanb::IntProperty("loops", 3)};
    // Each sequence frame is a frame resource index, a duration and its own properties: idle shows
    // frame 0 for 0.25 s, carrying "shake", then frame 1 for 0.5 s.
    idle.frames = {{0, 0.25f, {bvanb::FloatProperty("shake", 0.5f)}}, {1, 0.5f, {}}};
    bvanb::Sequence walk;
    walk.nameHash = bvanb::NameHash("walk");
    walk.frames = {{1, 0.1f, {}}};
    anim.sequences = {idle, walk};
    return Write(anim);
}

// Offsets of records of a written file, read as the engine reads them.
u32 FrameRecord(const std::vector<uint8_t>& b, u32 i) { return GetU32(b, GetU32(b, 24) + 8 * i); }
// Header word 24 holds the frame table's offset and word 32 the sequence table's; entries are 8
// bytes each, and the first word of entry i is the record's offset, so sequence 1 is read at table
// + 8.
u32 SequenceRecord(const std::vector<uint8_t>& b, u32 i) { return GetU32(b, GetU32(b, 32) + 8 * i); }
// Inside a frame record, word 16 is the offset of the image block and word 32 that of the quad
// list; the damage cases write through these offsets.
u32 ImageBlock(const std::vector<uint8_t>& b, u32 i) { return GetU32(b, FrameRecord(b, i) + 16); }
u32 QuadList(const std::vector<uint8_t>& b, u32 i) { return GetU32(b, FrameRecord(b, i) + 32); }

// Gives the result of Validate under the name "test.anb", which every error report quotes; an
// empty input still gets a one-byte buffer, so a non-null pointer is passed with size 0.
bool Validates(const std::vector<uint8_t>& bytes)
{
    // An exactly sized copy, so a read past the end shows.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty())
        std::memcpy(exact.get(), bytes.data(), bytes.size());
    return qmAnbFormat::Validate(exact.get(), static_cast<u32>(bytes.size()), "test.anb");
}

}  // namespace animtest

// Reading through the views relies on the file having passed Validate first, hence the fatal
// assert before any view is made.
TEST(AnbFormat, ViewsReadTheFileInPlace)
{
    const std::vector<uint8_t> bytes = animtest::RichFile();
    ASSERT_TRUE(animtest::Validates(bytes));
    // The view holds a pointer into bytes, which must outlive it.
    const qmAnbFormat anb(bytes.data());
    EXPECT_EQ(anb.GetNumFrameResources(), 2u);
    EXPECT_EQ(anb.GetNumSequences(), 2u);

    // The first of two properties of one name wins.
    const qmAnbProperty hand = anb.FindProperty("hand");
    // Of the two "hand" properties the first, (3, -4), is found.
    ASSERT_FALSE(hand.IsNull());
    EXPECT_EQ(hand.GetType(), u32(qmAnbFormat::ANB_PROPERTY_POINT));
    EXPECT_FLOAT_EQ(hand.GetX(), 3.0f);
    EXPECT_FLOAT_EQ(hand.GetY(), -4.0f);
    // RectProperty("box", 1, 2, 30, 40) reads back a height of 40, the fourth value.
    EXPECT_FLOAT_EQ(anb.FindProperty("box").GetHeight(), 40.0f);
    EXPECT_FLOAT_EQ(anb.FindProperty("speed").GetFloat(), 2.5f);
    EXPECT_EQ(anb.FindProperty("hp").GetInt(), -7);
    EXPECT_TRUE(anb.FindProperty("boss").GetFlag());
    EXPECT_TRUE(anb.FindProperty("nothing").IsNull());

    const qmAnbFrameResource frame = anb.GetFrameResource(0);
    EXPECT_FLOAT_EQ(frame.GetX0(), -4.0f);
    EXPECT_FLOAT_EQ(frame.GetX1(), 4.0f);
    EXPECT_FLOAT_EQ(frame.GetY0(), -2.0f);
    EXPECT_FLOAT_EQ(frame.GetY1(), 2.0f);
    EXPECT_EQ(frame.GetImage().GetWidth(), 8u);
    EXPECT_EQ(frame.GetNumQuads(), 1u);
    // The quad's y runs from 2 down to -2, the frame's top to its bottom.
    EXPECT_FLOAT_EQ(frame.GetQuad(0).y0, 2.0f);
    EXPECT_FLOAT_EQ(frame.GetQuad(0).y1, -2.0f);
    EXPECT_FLOAT_EQ(frame.GetPropertyTable().Find("feet").GetY(), -2.0f);
    EXPECT_EQ(anb.GetFrameResource(1).GetImage().GetWidth(), 0u);
    // An index one past the two frames gives a null view rather than a failure.
    EXPECT_TRUE(anb.GetFrameResource(2).IsNull());

    // Sequences are looked up by name hash; a hash with no record, such as "jump", gives a null
    // view.
    const qmAnbSequence walk = anb.FindSequence(bvanb::NameHash("walk"));
    ASSERT_FALSE(walk.IsNull());
    EXPECT_EQ(walk.GetNumFrames(), 1u);
    EXPECT_EQ(walk.GetFrame(0).GetFrameResourceIndex(), 1u);
    EXPECT_TRUE(anb.FindSequence(bvanb::NameHash("jump")).IsNull());
    // idle was written first, so it is the first sequence.
    const qmAnbSequence idle = anb.GetFirstSequence();
    EXPECT_EQ(idle.GetNameHash(), bvanb::NameHash("idle"));
    EXPECT_EQ(idle.GetPropertyTable().Find("loops").GetInt(), 3);
    EXPECT_FLOAT_EQ(idle.GetFrame(0).GetDuration(), 0.25f);
    EXPECT_FLOAT_EQ(idle.GetFrame(0).GetPropertyTable().Find("shake").GetFloat(), 0.5f);
    // idle has two frames, so index 2 gives a null view.
    EXPECT_TRUE(idle.GetFrame(2).IsNull());
}

// A one-word property at the very end of a file: its x is its value, and
// the words it does not hold read as 0 without reading past the end.
TEST(AnbFormat, PropertyWordsStopAtWhatTheTypeHolds)
{
    const f32 value = 2.5f;
    // Exactly 8 bytes, a type word and a value word, so any read of a third word would land past
    // the buffer.
    std::unique_ptr<u8[]> exact(new u8[8]);
    const u32 type = qmAnbFormat::ANB_PROPERTY_FLOAT;
    std::memcpy(exact.get(), &type, 4);
    std::memcpy(exact.get() + 4, &value, 4);
    // Both arguments point at the start of the 8-byte buffer.
    const qmAnbProperty property(exact.get(), exact.get());
    EXPECT_EQ(property.GetFloat(), 2.5f);
    EXPECT_EQ(property.GetText(), nullptr);  // not a text: its word is no offset
    // For a one-word type, x reads the value word itself, here 2.5, and y, width and height read
    // 0.
    EXPECT_EQ(property.GetX(), 2.5f);
    EXPECT_EQ(property.GetY(), 0.0f);
    EXPECT_EQ(property.GetWidth(), 0.0f);
    EXPECT_EQ(property.GetHeight(), 0.0f);
}

TEST(AnbFormat, CacheBytesFollowTheImageFormat)
{
    // Hand-worked: width x height x 4, then shifted per format.
    struct Case {
        u32 format;
        u32 bytes;
    };
    // A 16 x 16 image takes 16 x 16 x 4 = 1024 bytes in formats 0 and 1; format 2 takes an eighth
    // (128), formats 3 to 5 a quarter (256) and format 6 three eighths (384).
    const Case cases[] = {{0, 1024}, {1, 1024}, {2, 128}, {3, 256}, {4, 256}, {5, 256}, {6, 384}};
    for (const Case& c : cases) {
        // In an image block, word 0 is the format, word 4 the width and word 8 the height.
        std::vector<uint8_t> header(32, 0);
        PutU32(header, 0, c.format);
        PutU32(header, 4, 16);
        PutU32(header, 8, 16);
        EXPECT_EQ(qmAnbImage(header.data(), 0).GetImageDataSize(), c.bytes) << "format " << c.format;
    }
}

TEST(AnbFormat, DamagedFilesAreRefusedWhole)
{
    using animtest::FrameRecord;
    using animtest::ImageBlock;
    using animtest::QuadList;
    using animtest::SequenceRecord;
    typedef std::vector<uint8_t> Bytes;
    // Most cases damage a copy of this file, which passes unchanged (the "valid" case).
    const Bytes valid = animtest::RichFile();

    // A file whose 2000 sequence slots all name one sequence of 200
    // properties: every slot is in the file, but checking it would take
    // 400,000 steps for 30 KB.
    Bytes shared;
    {
        bvanb::Anim anim;
        bvanb::Sequence s;
        for (int i = 0; i < 200; ++i)
            s.properties.push_back(bvanb::IntProperty("p" + std::to_string(i), i));
        anim.sequences.push_back(s);
        shared = animtest::Write(anim);
        // record is the offset of the only sequence record; the new table of slots is appended at
        // the current end of the file.
        const u32 record = SequenceRecord(shared, 0), table = static_cast<u32>(shared.size());
        for (int i = 0; i < 2000; ++i) {
            shared.resize(shared.size() + 8, 0);
            // Each 8-byte slot's first word names the same record, so every slot points inside the
            // file.
            PutU32(shared, table + 8 * i, record);
        }
        // Header word 12 is the sequence count and word 32 the table offset, now pointing at the
        // 2000 appended slots.
        PutU32(shared, 12, 2000);
        PutU32(shared, 32, table);
    }
    Bytes subdivided;
    {
        bvanb::Anim anim;
        // Only a subdivided file has its quads checked for size and vertex count, so those cases
        // start from this one.
        anim.subdivide = true;
        anim.frames.push_back(animtest::SolidFrame(16, 16));
        subdivided = animtest::Write(anim);
        // The undamaged subdivided file must pass, so that a failure in its cases comes from the
        // damage alone.
        ASSERT_TRUE(animtest::Validates(subdivided));
    }

    struct Case {
        const char* name;
        const Bytes* base;
        std::function<void(Bytes&)> damage;
        const char* report;  // part of the report; null for a file that passes
    };
    // Each case names the file it starts from, a damage to apply to a copy, and a part of the
    // expected report.
    const Case cases[] = {
        {"valid", &valid, [](Bytes&) {}, nullptr},
        {"empty", &valid, [](Bytes& b) { b.clear(); }, "shorter than its 48-byte header"},
        {"short header", &valid, [](Bytes& b) { b.resize(47); }, "shorter than its 48-byte header"},
        {"frame count past the end", &valid, [](Bytes& b) { PutU32(b, 8, 0x20000000u); }, "frame table"},
        {"frame table past the end", &valid, [](Bytes& b) { PutU32(b, 24, 0xFFFFFFF8u); }, "frame table"},
        {"frame record past the end", &valid,
         [](Bytes& b) { PutU32(b, GetU32(b, 24), static_cast<u32>(b.size()) - 20); }, "has frame 0 at offset"},
        {"rectangle not a number", &valid, [](Bytes& b) { PutU32(b, FrameRecord(b, 0) + 4, 0x7FC00000u); },
         "rectangle that is not a number"},
        {"image block past the end", &valid, [](Bytes& b) { PutU32(b, FrameRecord(b, 0) + 16, 0xFFFFFFF0u); },
         "image of frame 0"},
        {"image format 7", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0), 7); }, "unknown image format 7"},
        {"DXT width not in blocks", &valid,
         [](Bytes& b) {
             // Format 2 with a width of 6 over the frame's height of 4 gives the "6 x 4" quoted in
             // the report.
             PutU32(b, ImageBlock(b, 0), 2);
             PutU32(b, ImageBlock(b, 0) + 4, 6);
         },
         "unusable size 6 x 4"},
        {"image too wide", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0) + 4, 16385); }, "unusable size"},
        {"image without height", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0) + 8, 0); }, "unusable size"},
        {"image larger than its data", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0) + 8, 8); },
         "holds 128 bytes, its size and format need 256"},
        {"palette image of the wrong size", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0), 1); },
         "its size and format need 1056"},
        {"container damaged", &valid, [](Bytes& b) { b[ImageBlock(b, 0) + 32] ^= 0xFF; }, "cannot be unpacked"},
        {"container longer than the file", &valid, [](Bytes& b) { PutU32(b, ImageBlock(b, 0) + 36, 0x00100000u); },
         "cannot be unpacked"},
        {"quad list past the end", &valid, [](Bytes& b) { PutU32(b, FrameRecord(b, 0) + 32, 0xFFFFFFFEu); },
         "quad list of frame 0"},
        {"quad count past the end", &valid, [](Bytes& b) { PutU32(b, QuadList(b, 0), 0x08000000u); },
         "quad list of frame 0"},
        {"quad corner not a number", &valid, [](Bytes& b) { PutU32(b, QuadList(b, 0) + 4 + 12, 0x7F800000u); },
         "corner that is not a number"},
        {"subdivided quad without width", &subdivided,
         [](Bytes& b) { PutF32(b, QuadList(b, 0) + 4 + 16, -8.0f); }, "under one pixel"},
        {"subdivided quad of too many cells", &subdivided,
         [](Bytes& b) {
             // Stretching the first quad 16384 units each way asks for more vertices than the
             // subdivided check allows.
             PutF32(b, QuadList(b, 0) + 4 + 16, 16384.0f);
             PutF32(b, QuadList(b, 0) + 4 + 20, -16384.0f);
         },
         "vertices, more than"},
        {"sequence table past the end", &valid, [](Bytes& b) { PutU32(b, 12, 0x40000000u); }, "sequence table"},
        {"sequence record past the end", &valid,
         [](Bytes& b) { PutU32(b, GetU32(b, 32) + 8, static_cast<u32>(b.size()) - 8); }, "has sequence 1 at"},
        {"sequence frame table past the end", &valid,
         [](Bytes& b) { PutU32(b, SequenceRecord(b, 0) + 4, 0x10000000u); }, "sequence frame table"},
        {"sequence frame shows a frame that is not there", &valid,
         [](Bytes& b) { PutU32(b, GetU32(b, GetU32(b, SequenceRecord(b, 1) + 16)), 2); }, "showing frame 2 of 2"},
        {"sequence frame lasts no number", &valid,
         [](Bytes& b) { PutU32(b, GetU32(b, GetU32(b, SequenceRecord(b, 1) + 16)) + 4, 0xFFC00000u); },
         "lasting a time that is not a number"},
        {"property count past the end", &valid, [](Bytes& b) { PutU32(b, 40, 0x01000000u); }, "properties of the file"},
        {"property value past the end", &valid, [](Bytes& b) { PutU32(b, 40 + 8 + 8, static_cast<u32>(b.size())); },
         "property 0 of the file at offset"},
        {"property of an unknown type", &valid, [](Bytes& b) { PutU32(b, GetU32(b, 40 + 8 + 8), 2); },
         "unknown type 2"},
        {"rectangle value cut short", &valid,
         [](Bytes& b) {
             // The rectangle's value moved to the last 12 bytes of the file.
             PutU32(b, 40 + 8 + 16 + 8, static_cast<u32>(b.size()) - 12);
             // The type word is written at the moved value's start; with only 12 bytes left, the
             // rest of the value runs past the end of the file.
             PutU32(b, b.size() - 12, 3);
         },
         "value runs past its end"},
        {"frame property table past the end", &valid,
         [](Bytes& b) { PutU32(b, FrameRecord(b, 0) + 40, 0x00FFFFFFu); }, "properties of frame 0"},
        {"records shared over and over", &shared, [](Bytes&) {}, "more often than its size allows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case damages a fresh copy, so damage from one case never reaches the next.
        Bytes bytes = *c.base;
        c.damage(bytes);
        DebugOutputCapture output;
        // A file passes exactly when the case expects no report.
        EXPECT_EQ(animtest::Validates(bytes), c.report == nullptr);
        if (c.report) {
            // Every report starts with the Validate tag and the name passed to it, then the detail
            // the case looks for.
            EXPECT_NE(output.Text().find("qmAnbFormat::Validate(ERROR) 'test.anb'"), std::string::npos) << output.Text();
            EXPECT_NE(output.Text().find(c.report), std::string::npos) << output.Text();
        } else {
            // A passing file writes nothing to the debug output.
            EXPECT_EQ(output.Text(), "");
        }
    }
}

// ---------------------------------------------------------------- the cache

TEST_F(AnimTest, OneFileIsSharedAndCheckedOnce)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:rich.anb", animtest::RichFile()}, {"anims:run.anb", animtest::SolidFrames(2)}}));
    // The fix-up count rises once for each file the first time a qmAnim is made of it; making a
    // qmAnim again from the same file leaves it unchanged, as the end of this test shows.
    const u32 fixUps = qmAnim::GetFixUpCount();

    qmAnimResourceRef first, second;
    first.GetOrCreate("anims:rich.anb", 0);
    ASSERT_NE(first.Get(), nullptr);
    // The second lookup asks for group 2 yet gets the same object, which stays in group 0 with a
    // second reference.
    second.GetOrCreate("anims:rich.anb", 2);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(first->GetGroupId(), 0);  // the second lookup does not move it
    EXPECT_EQ(qmAnim::GetGroupCount(0), 1u);
    EXPECT_EQ(qmAnim::GetGroupCount(2), 0u);
    EXPECT_EQ(qmAnim::GetFixUpCount(), fixUps + 1);
    EXPECT_EQ(first->GetNumFrames(), 2u);
    EXPECT_EQ(first->GetAnb().FindProperty("hp").GetInt(), -7);
    EXPECT_STREQ(first->GetFileName(), "anims:rich.anb");

    // Switching a holder to another file drops its hold on the first.
    second.GetOrCreate("anims:run.anb", 1);
    // Moving second to run.anb leaves rich.anb with first's hold only.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(qmAnim::GetFixUpCount(), fixUps + 2);
    second.Release();
    // Releasing the last holder destroys the animation: it is no longer found and its group count
    // drops back to 0.
    EXPECT_EQ(qmAnim::Find("anims:run.anb"), nullptr);
    EXPECT_EQ(qmAnim::GetGroupCount(1), 0u);

    // The file stays checked for the next qmAnim made of it.
    first.Release();
    EXPECT_EQ(qmAnim::Find("anims:rich.anb"), nullptr);
    // Made again from the same file, the qmAnim has its frames but the fix-up count does not rise.
    first.GetOrCreate("anims:rich.anb", 0);
    EXPECT_EQ(first->GetNumFrames(), 2u);
    EXPECT_EQ(qmAnim::GetFixUpCount(), fixUps + 2);
    first.Release();
}

TEST_F(AnimTest, DamagedFilesAndLongNamesGiveEmptyAnimations)
{
    std::vector<uint8_t> damaged = animtest::RichFile();
    // Image format 9 at frame 0 makes Validate refuse the whole file.
    PutU32(damaged, animtest::ImageBlock(damaged, 0), 9);
    // "anims:" (6) plus 117 n's plus ".anb" (4) is 127 characters.
    const std::string longName = "anims:" + std::string(121 - 4, 'n') + ".anb";  // 127 characters
    ASSERT_EQ(longName.size(), 127u);
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:damaged.anb", damaged}, {longName, animtest::SolidFrames(1)}}));

    {
        DebugOutputCapture output;
        qmAnimResourceRef ref;
        // A refused file still gives a qmAnim, but an empty one: no frames and null views
        // throughout.
        ref.GetOrCreate("anims:damaged.anb", 0);
        ASSERT_NE(ref.Get(), nullptr);
        EXPECT_NE(output.Text().find("qmAnbFormat::Validate(ERROR) 'anims:damaged.anb'"), std::string::npos);
        EXPECT_EQ(ref->GetNumFrames(), 0u);
        EXPECT_TRUE(ref->GetAnb().IsNull());
        EXPECT_TRUE(ref->GetAnb().GetFirstSequence().IsNull());
        EXPECT_TRUE(ref->GetAnb().FindProperty("hp").IsNull());
        // With nothing to load it counts as fully loaded, and acquiring or releasing all its
        // frames is expected to go through without a report.
        EXPECT_TRUE(ref->IsFullyLoaded());
        ref->AcquireAllFrames();
        ref->ReleaseAllFrames();
    }
    {
        AssertRecorder rec;
        qmAnimResourceRef ref;
        // 127 characters fit, with no report.
        ref.GetOrCreate(longName.c_str(), 0);
        EXPECT_EQ(rec.Count(), 0u);
        EXPECT_EQ(ref->GetNumFrames(), 1u);
        EXPECT_EQ(std::string(ref->GetFileName()), longName);
    }
    {
        AssertRecorder rec;
        const std::string tooLong = longName + "x";
        qmAnimResourceRef ref;
        // One character more, 128, is reported and gives an empty animation with an empty name,
        // still counted in group 3 until released.
        ref.GetOrCreate(tooLong.c_str(), 3);
        EXPECT_TRUE(rec.Saw("Filename '" + tooLong + "' is too long to fit into the small string heap."));
        EXPECT_EQ(ref->GetNumFrames(), 0u);
        EXPECT_STREQ(ref->GetFileName(), "");
        EXPECT_EQ(qmAnim::GetGroupCount(3), 1u);
        ref.Release();
        EXPECT_EQ(qmAnim::GetGroupCount(3), 0u);
    }
    {
        AssertRecorder rec;
        qmAnimResourceRef ref;
        // A missing file is reported and also gives an empty animation.
        ref.GetOrCreate("anims:missing.anb", 0);
        EXPECT_TRUE(rec.Saw("Could not open file 'anims:missing.anb'."));
        EXPECT_EQ(ref->GetNumFrames(), 0u);
    }
}

TEST_F(AnimTest, FramesLoadOnceAndStayLoadedUntilEvicted)
{
    bvanb::Anim anim;
    anim.frames.push_back(animtest::SolidFrame(8, 8));
    anim.frames.push_back(bvanb::Frame());  // no image
    anim.frames.back().quads.push_back(bvanb::Quad{0, 8, 0, 0, 8, 0, 1, 1});
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::Write(anim)}}));
    qmAnimResourceRef ref;
    ref.GetOrCreate("anims:a.anb", 0);
    qmAnimFrame* frame = ref->GetFrame(0);
    qmAnimFrame* blank = ref->GetFrame(1);
    EXPECT_FALSE(ref->IsFullyLoaded());

    // Acquiring builds frame 0 and charges its 8 x 8 x 4 = 256 bytes to both the animation and
    // group 0.
    ref->AcquireFrame(frame, false);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 256u);
    EXPECT_EQ(ref->GetAllocatedSize(), 256u);
    EXPECT_TRUE(frame->IsBuilt());
    // The load message holds a reference to the animation until the load completes.
    EXPECT_EQ(ref->GetRefCount(), 2);  // the load message holds one
    ASSERT_TRUE(WaitLoaded(frame));
    EXPECT_EQ(ref->GetRefCount(), 1);
    EXPECT_TRUE(ref->IsFullyLoaded());  // the frame without an image does not count
    EXPECT_EQ(frame->GetTexture().GetPixelFormat(), u32(QM_ARGB));

    // A frame without an image is never counted, built or loaded.
    ref->AcquireFrame(blank, false);
    // The imageless frame takes no reference, is not built and starts no load.
    EXPECT_EQ(blank->GetRefCount(), 0);
    EXPECT_FALSE(blank->IsBuilt());
    EXPECT_EQ(qmAnim::GetLoadingCount(), 0u);

    // Released, the frame keeps its textures; acquired again, it loads nothing.
    ref->AcquireFrame(frame, false);
    // The frame was acquired twice; two releases bring it to 0, which puts it on the freeable list
    // with its textures kept.
    ref->ReleaseFrame(frame);
    ref->ReleaseFrame(frame);
    EXPECT_EQ(qmAnim::GetFreeableCount(), 1u);
    EXPECT_TRUE(frame->IsLoaded());
    // Taking a freeable frame back removes it from that list and starts no load; its 256 bytes
    // stay charged.
    ref->AcquireFrame(frame, false);
    EXPECT_EQ(qmAnim::GetFreeableCount(), 0u);
    EXPECT_EQ(qmAnim::GetLoadingCount(), 0u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 256u);
    ref->ReleaseFrame(frame);

    AssertRecorder rec;
    // A release at 0 is reported and the count stays at 0.
    ref->ReleaseFrame(frame);
    EXPECT_TRUE(rec.Saw("qmAnim frame release called on a frame with 0 refcount"));
    EXPECT_EQ(frame->GetRefCount(), 0);

    // Destroying the animation takes its frames out of the freeable list and
    // gives its bytes back.
    ref.Release();
    // Destroying the animation clears its frames from the freeable list and returns group 0 to 0
    // bytes.
    EXPECT_EQ(qmAnim::GetFreeableCount(), 0u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 0u);
    EXPECT_EQ(qmAnim::GetGroupCount(0), 0u);
}

TEST_F(AnimTest, EvictionTakesTheLeastRecentlyReleasedFrameOfAnyGroup)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::SolidFrames(2)}, {"anims:b.anb", animtest::SolidFrames(3)}}));
    // Each of these frames is charged 256 bytes, so 512 holds two.
    qmAnim::SetCacheBudget(512);  // two frames of a group
    qmAnimResourceRef a, b;
    a.GetOrCreate("anims:a.anb", 0);
    b.GetOrCreate("anims:b.anb", 1);
    qmAnimFrame *a0 = a->GetFrame(0), *a1 = a->GetFrame(1), *b0 = b->GetFrame(0), *b1 = b->GetFrame(1),
                *b2 = b->GetFrame(2);

    a->AcquireFrame(a0, false);
    a->AcquireFrame(a1, false);
    b->AcquireFrame(b0, false);
    ASSERT_TRUE(WaitLoaded(a0) && WaitLoaded(a1) && WaitLoaded(b0));
    // a0 is released first, so it is the oldest freeable frame.
    a->ReleaseFrame(a0);  // released first: the oldest
    b->ReleaseFrame(b0);
    // Released frames stay charged, so b1 brings group 1 to 512 (b0 and b1) while group 0 also
    // holds 512.
    b->AcquireFrame(b1, false);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 512u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(1), 512u);
    EXPECT_EQ(qmAnim::GetFreeableCount(), 2u);

    // Group 1 over budget: a0 of group 0 goes first, then b0, which makes
    // group 1 fit.
    AssertRecorder rec;
    // b2 would take group 1 to 768, over the 512 budget: a0 of group 0 goes first as the oldest
    // freeable frame, then b0, which brings group 1 back to 512 and stops the eviction.
    b->AcquireFrame(b2, false);
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(qmAnim::GetFreeableCount(), 0u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 256u);
    EXPECT_EQ(a->GetAllocatedSize(), 256u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(1), 512u);
    EXPECT_EQ(b->GetAllocatedSize(), 512u);
    ASSERT_TRUE(WaitLoaded(b1) && WaitLoaded(b2));

    // The unloads run once the GPU is done (the release list); the buffers stay.
    EXPECT_TRUE(a0->IsLoaded());
    // Evicted frames are unloaded only when the release list runs; until then a0 still reports
    // loaded.
    RunReleaseList();
    EXPECT_FALSE(a0->IsLoaded());
    EXPECT_FALSE(b0->IsLoaded());
    // Eviction unloads the textures but keeps the frame built.
    EXPECT_TRUE(a0->IsBuilt());
    EXPECT_TRUE(a1->IsLoaded());
    EXPECT_EQ(a0->GetTexture().GetDeviceTexture(), nullptr);

    // Acquired again, an evicted frame loads anew.
    a->ReleaseFrame(a1);
    // a0 was evicted and unloaded, so acquiring it starts a fresh load.
    a->AcquireFrame(a0, false);
    EXPECT_EQ(qmAnim::GetLoadingCount(), 1u);
    ASSERT_TRUE(WaitLoaded(a0));
    a->ReleaseFrame(a0);
    b->ReleaseFrame(b1);
    b->ReleaseFrame(b2);
}

TEST_F(AnimTest, AFrameAcquiredBeforeItsUnloadRanKeepsItsTextures)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::SolidFrames(2)}}));
    // The budget fits one 256-byte frame.
    qmAnim::SetCacheBudget(256);
    qmAnimResourceRef a;
    a.GetOrCreate("anims:a.anb", 0);
    qmAnimFrame *f0 = a->GetFrame(0), *f1 = a->GetFrame(1);
    a->AcquireFrame(f0, false);
    ASSERT_TRUE(WaitLoaded(f0));
    a->ReleaseFrame(f0);
    // Over budget, f1's acquire evicts f0, whose unload is queued on the release list.
    a->AcquireFrame(f1, false);  // evicts f0: its unload waits for the release list
    ASSERT_TRUE(WaitLoaded(f1));
    a->ReleaseFrame(f1);

    AssertRecorder rec;
    // Acquiring f0 evicts f1; f0 is taken back before its queued unload ran, so no load starts.
    a->AcquireFrame(f0, false);  // evicts f1, takes f0 back before its unload ran
    EXPECT_EQ(qmAnim::GetLoadingCount(), 0u);
    // The queued unloads now run: f0, held again, keeps its textures while f1 loses its own.
    RunReleaseList();
    EXPECT_TRUE(f0->IsLoaded());
    EXPECT_FALSE(f1->IsLoaded());
    EXPECT_EQ(rec.Count(), 0u);
    // Only f0's 256 bytes are charged.
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 256u);
    a->ReleaseFrame(f0);
}

TEST_F(AnimTest, AnImageArrivingForAnEvictedFrameIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::SolidFrames(2)}}));
    qmAnim::SetCacheBudget(256);
    qmAnimResourceRef a;
    a.GetOrCreate("anims:a.anb", 0);
    qmAnimFrame *f0 = a->GetFrame(0), *f1 = a->GetFrame(1);
    // f0 is released before its image has arrived.
    a->AcquireFrame(f0, false);
    a->ReleaseFrame(f0);
    // Over the 256 budget, f1's acquire evicts f0 while f0's load is still on its way.
    a->AcquireFrame(f1, false);  // evicts f0 before its image arrived
    RunReleaseList();            // the unload finds nothing to unload yet
    // When f0's image arrives it is dropped, since the frame was evicted, leaving it without a
    // texture.
    ASSERT_TRUE(UpdateUntil([] { return qmAnim::GetLoadingCount() == 0; }));
    EXPECT_FALSE(f0->IsLoaded());
    EXPECT_EQ(f0->GetTexture().GetDeviceTexture(), nullptr);
    EXPECT_TRUE(f1->IsLoaded());
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(0), 256u);
    // The finished load messages have given back their references, leaving only the holder's.
    EXPECT_EQ(a->GetRefCount(), 1);

    // Wanted again, it loads anew.
    a->ReleaseFrame(f1);
    // Wanted again after being dropped, f0 starts a new load.
    a->AcquireFrame(f0, false);
    ASSERT_TRUE(WaitLoaded(f0));
    RunReleaseList();
    EXPECT_TRUE(f0->IsLoaded());
    EXPECT_FALSE(f1->IsLoaded());
    a->ReleaseFrame(f0);
}

TEST_F(AnimTest, AFullCacheIsReportedAndTheFrameStillLoads)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::SolidFrames(1)}}));
    qmAnim::SetCacheBudget(100);  // less than one frame
    qmAnimResourceRef a;
    a.GetOrCreate("anims:a.anb", 2);
    AssertRecorder rec;
    // The full cache is reported, yet the frame is still charged and loads, leaving group 2 at 256
    // bytes over a budget of 100.
    a->AcquireAllFrames();
    EXPECT_TRUE(rec.Saw("qmAnim cache is full"));
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(2), 256u);
    ASSERT_TRUE(UpdateUntil([&] { return a->IsFullyLoaded(); }));
    a->ReleaseAllFrames();
    a.Release();

    // Flushing waits for the group's pending loads; here there are none left.
    qmAnim::FlushGroup(2);
    EXPECT_EQ(qmAnim::GetGroupCount(2), 0u);
    EXPECT_EQ(qmAnim::GetGroupAllocatedSize(2), 0u);
}

TEST_F(AnimTest, FlushGroupWaitsForLoadsOnTheirWay)
{
    ASSERT_NO_FATAL_FAILURE(Mount({{"anims:a.anb", animtest::SolidFrames(3)}}));
    qmAnimResourceRef a;
    a.GetOrCreate("anims:a.anb", 1);
    // A raw pointer is kept so the animation can be compared with Find after the holder lets go.
    qmAnim* anim = a.Get();
    anim->AcquireAllFrames();
    // Acquiring starts three loads; releasing at once leaves them on their way.
    anim->ReleaseAllFrames();
    a.Release();
    // The load messages still hold the animation.
    EXPECT_EQ(qmAnim::Find("anims:a.anb"), anim);
    // The flush waits for the group's pending loads; once they give back their references the
    // animation goes and no load remains.
    qmAnim::FlushGroup(1);
    EXPECT_EQ(qmAnim::GetGroupCount(1), 0u);
    EXPECT_EQ(qmAnim::Find("anims:a.anb"), nullptr);
    EXPECT_EQ(qmAnim::GetLoadingCount(), 0u);
}
