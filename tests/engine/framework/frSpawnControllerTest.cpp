// The spawn controller over layouts written by the layout writer: the check
// of a layout (a table of damaged files), references kept as indices and
// resolved through the controller, spawn points and their 16-bit indices,
// the camera margins, always-spawn points, the filter and the templates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "base/qmConsole.h"
#include "base/qmLittleEndian.h"
#include "desc/DescWriter.h"
#include "desc/LayoutWriter.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmSpline.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

using LayoutBytes = std::vector<u8>;

// A failed build marks the test as failed through EXPECT_TRUE, with the builder's error streamed
// after it, but still returns whatever bytes were filled, so the caller's ASSERT on Use or
// ValidateLayout is what stops the test.
LayoutBytes BuildLayout(const std::string& text)
{
    LayoutBytes bytes;
    std::string error;
    EXPECT_TRUE(bvdesc::BuildLayoutFile(text, bytes, error)) << error;
    return bytes;
}

// Reads through qmReadU32 with no bounds check, so callers must keep at + 4 within the buffer.
u32 LayoutU32(const LayoutBytes& bytes, size_t at) { return qmReadU32(bytes.data() + at); }

// Copies the value's four bytes as they lie in memory straight into the buffer, with no bounds
// check; tests use it to damage or edit a built layout in place.
void LayoutPutU32(LayoutBytes& bytes, size_t at, u32 value) { memcpy(bytes.data() + at, &value, 4); }

// Record i of the table whose offset is at tableField.
u32 LayoutRecordAt(const LayoutBytes& bytes, u32 tableField, u32 i)
{
    // The header field holds the table's offset, and each table entry is 8 bytes with the record's
    // offset in its first word. With the entity table at 64, record 2's offset is read from byte
    // 80.
    return LayoutU32(bytes, LayoutU32(bytes, tableField) + 8 * i);
}

// Entity records a, b (no spawn point) and a beast (type 50) that names a and
// lists a, b; a spline; a third record; extra spawn records on the spline
// (type 117) and with an unset entity reference (type 100).
const char* const kReferenceLayout = R"(
entity frEntity
name a
entity frEntity
name b
no_spawn_point
entity 50
name beast
size 2676
entity_ref 2656 a
entity_list a b
spline track
point 0 0 0
point 1 0 0
point 2 0 0
point 3 0 0
third
extra 117
name follower
size 108
spline_ref 104 track
extra 100
name slab
size 2660
)";

// Byte offset, inside the beast's description, of the entity reference that the layout text writes
// with "entity_ref 2656 a".
constexpr u32 kBeastRef = 2656;
// Byte offset, inside the beast's description, where its entity list of indices begins; the
// check's report for an unterminated list names this same byte.
constexpr u32 kBeastListStart = 2664;

// An environment and its controller looking through a camera at the origin
// (eye at z -35, looking along +z, zoom 1, the 1920 x 1080 view).
class SpawnControllerTest : public testing::Test {
protected:
    // The environment is handed the camera's address, and the members are declared camera before
    // environment before controller, so this order must hold. The controller starts with an empty
    // file ref and must be enabled; once disabled, the despawn test always answers false.
    SpawnControllerTest() : m_environment(nullptr, nullptr, nullptr, &m_camera)
    {
        m_camera.SetPosition(qmVec(0.0f, 0.0f, -35.0f));
        m_camera.m_forward = qmVec(0.0f, 0.0f, 1.0f);
        qmFileRef none;
        m_controller.Retarget(&m_environment, none);
        m_controller.Enable();
    }

    // Hands over the test's own buffer rather than a copy. The controller writes the spline flag
    // into it and reads references from it afterwards, so edits made after Use are seen and the
    // vector must outlive the lookups.
    bool Use(LayoutBytes& bytes) { return m_controller.SetLevelData(bytes.data(), static_cast<u32>(bytes.size())); }

    // Spawned and template entities are attached under the environment's root, so its child count
    // is the number of live spawns.
    u32 EntityCount() const { return m_environment.GetRootEntity()->GetChildCount(); }

    FoundationFrame m_frame;
    qmCameraBase m_camera;
    frEnvironment m_environment;
    frSpawnController m_controller;
};

}  // namespace

// ---------------------------------------------------------------- the check

TEST_F(SpawnControllerTest, ReferencesStayIndicesAndResolveThroughTheController)
{
    // Copied before Use so the one byte the controller writes can be checked against an otherwise
    // untouched layout.
    LayoutBytes bytes = BuildLayout(kReferenceLayout);
    const LayoutBytes stored = bytes;
    ASSERT_TRUE(Use(bytes));

    // Nothing but the spline's own flag is written into the data.
    const u32 spline = LayoutRecordAt(bytes, frSpawnController::kLayout_SplineTable, 0);
    LayoutBytes marked = stored;
    // The first byte of a spline record is its flag; Use sets it to 1, and this is the only change
    // it makes.
    marked[spline] = 1;
    EXPECT_EQ(bytes, marked);

    // Entity records are indexed in layout order (a 0, b 1, beast 2), and each description is a
    // pointer into the buffer itself.
    const void* a = m_controller.GetEntityDescription(0);
    const void* b = m_controller.GetEntityDescription(1);
    s32 beastType = 0;
    const void* beast = m_controller.GetEntityDescription(2, &beastType);
    ASSERT_EQ(beastType, 50);
    // The field at 2656 stores index 0, not a pointer, and the controller turns it into a's
    // description.
    EXPECT_EQ(m_controller.GetReferencedEntity(beast, kBeastRef), a);
    // Every field the type lists as a reference, unset: -1 and so null.
    EXPECT_EQ(LayoutU32(bytes, static_cast<const u8*>(beast) - bytes.data() + 2660), 0u);
    ASSERT_EQ(m_controller.GetEntityListCount(beast, 50), 2u);
    EXPECT_EQ(m_controller.GetEntityListItem(beast, 50, 0), a);
    EXPECT_EQ(m_controller.GetEntityListItem(beast, 50, 1), b);
    // An index equal to the list's count, 2 here, is past the end and gives null.
    EXPECT_EQ(m_controller.GetEntityListItem(beast, 50, 2), nullptr);
    // Extra spawn records have their own index space, so the follower is extra 0, and its spline
    // field at 104 resolves to spline 0.
    const void* follower = m_controller.GetExtraDescription(0);
    EXPECT_EQ(m_controller.GetReferencedSpline(follower, 104), m_controller.GetSpline(0));
    // A field past the layout's end names nothing.
    EXPECT_EQ(m_controller.GetReferencedEntity(follower, static_cast<u32>(bytes.size())), nullptr);

    // A list ends at its first -1, whatever follows it.
    const size_t list = static_cast<const u8*>(beast) - bytes.data() + kBeastListStart;
    // Slot 1 becomes -1 and slot 2 a valid index 1; the count stops at the first -1, giving 1.
    LayoutPutU32(bytes, list + 4, 0xFFFFFFFFu);
    LayoutPutU32(bytes, list + 8, 1);
    EXPECT_EQ(m_controller.GetEntityListCount(beast, 50), 1u);
    // A -1 reference is null.
    LayoutPutU32(bytes, static_cast<const u8*>(beast) - bytes.data() + kBeastRef, 0xFFFFFFFFu);
    // Works on the already loaded data because lookups read the buffer live rather than a copy
    // made by Use.
    EXPECT_EQ(m_controller.GetReferencedEntity(beast, kBeastRef), nullptr);
}

// ValidateLayout has already run, and on success it marks the spline, so Use must accept data
// whose spline flag is already set.
TEST_F(SpawnControllerTest, AMarkedLayoutIsRefusedAndCheckedDataIsCheckedAgainAlike)
{
    LayoutBytes bytes = BuildLayout(kReferenceLayout);
    ASSERT_TRUE(frSpawnController::ValidateLayout(bytes.data(), static_cast<u32>(bytes.size())));
    // A second controller over the same loaded data finds the same records.
    ASSERT_TRUE(Use(bytes));
    // The spline's four points give one segment.
    EXPECT_EQ(m_controller.GetSpline(0)->GetSegmentCount(), 1u);

    DebugOutputCapture output;
    // The header's first byte is the layout's own relocated flag; any nonzero value there makes
    // Use refuse the whole layout.
    bytes[0] = 1;
    EXPECT_FALSE(Use(bytes));
    EXPECT_TRUE(m_controller.IsLayoutRefused());
    EXPECT_FALSE(m_controller.IsReady());
    EXPECT_NE(output.Text().find("The layout is marked as relocated (flag 1)"), std::string::npos) << output.Text();
    // After a refusal even data accepted earlier is gone: record 0 no longer resolves.
    EXPECT_EQ(m_controller.GetEntityDescription(0), nullptr);
}

// The entity and extra record offsets get 4 added so that field offsets (40, 104, 2656) count from
// after the record's leading type word, as the report "at byte 40" for a + 4 + 40 shows. Writing
// b[a] shows that this word holds the type.
TEST(SpawnControllerLayoutCheck, DamagedLayoutsAreRefusedWhole)
{
    FoundationFrame frame;
    const LayoutBytes good = BuildLayout(kReferenceLayout);
    const u32 entityTable = LayoutU32(good, frSpawnController::kLayout_EntityTable);
    const u32 a = LayoutRecordAt(good, frSpawnController::kLayout_EntityTable, 0);
    const u32 beast = LayoutRecordAt(good, frSpawnController::kLayout_EntityTable, 2) + 4;
    const u32 spline = LayoutRecordAt(good, frSpawnController::kLayout_SplineTable, 0);
    const u32 third = LayoutRecordAt(good, frSpawnController::kLayout_ThirdTable, 0);
    const u32 follower = LayoutRecordAt(good, frSpawnController::kLayout_ExtraTable, 0) + 4;
    const u32 slab = LayoutRecordAt(good, frSpawnController::kLayout_ExtraTable, 1) + 4;
    struct Row {
        const char* what;
        std::function<void(LayoutBytes&)> damage;
        const char* report;
    };
    // Each row damages a fresh copy of the good layout in one place and names a fragment of the
    // report. In the overlap row, entityTable + 4 is 68 with the table at 64, which is the pair
    // the report names.
    const std::vector<Row> rows = {
        {"shorter than the header", [](LayoutBytes& b) { b.resize(60); }, "The layout is too short (60 bytes)"},
        {"entity table past the end", [](LayoutBytes& b) { LayoutPutU32(b, 4, 1000000); },
         "The table of 1000000 entity records"},
        {"table over the header", [](LayoutBytes& b) { LayoutPutU32(b, 8, 32); }, "does not fit"},
        {"record past the end", [=](LayoutBytes& b) { LayoutPutU32(b, entityTable, 0x7FFFFFFF); },
         "entity record 0 at offset 2147483647 lies outside the file"},
        {"two entries for one record", [=](LayoutBytes& b) { LayoutPutU32(b, entityTable + 8, a); },
         "overlaps entity record"},
        {"record inside a table", [=](LayoutBytes& b) { LayoutPutU32(b, entityTable, entityTable + 4); },
         "entity record 0 at offset 68 overlaps a table at offset 64"},
        {"name not terminated", [=](LayoutBytes& b) { memset(&b[a + 4 + 40], 'n', 32); },
         "entity record 0 (type 4): the text at byte 40 is not terminated"},
        {"entity reference past the records", [=](LayoutBytes& b) { LayoutPutU32(b, beast + kBeastRef, 3); },
         "entity record 2 (type 50) names entity record 3 at byte 2656, the layout has 3"},
        {"list entry past the records", [=](LayoutBytes& b) { LayoutPutU32(b, beast + kBeastListStart, 7); },
         "lists entity record 7"},
        {"list without its -1",
         [=](LayoutBytes& b) {
             // Fills every word from the list start up to the spline record's offset with 0, a
             // valid index, so no -1 is left to end the list. The NaN row below uses the IEEE 754
             // quiet NaN bit pattern.
             for (u32 at = beast + kBeastListStart; at + 4 <= spline; at += 4)
                 LayoutPutU32(b, at, 0);
         },
         "the entity list from byte 2664 has no -1 before the record ends"},
        {"spline reference past the splines", [=](LayoutBytes& b) { LayoutPutU32(b, follower + 104, 1); },
         "names spline 1 at byte 104, the layout has 1"},
        {"extra record naming an entity", [=](LayoutBytes& b) { LayoutPutU32(b, slab + 2656, 0); },
         "extra spawn record 1 (type 100) names entity record 0 at byte 2656; extra spawn records may not name "
         "entities"},
        {"record too short for its references", [=](LayoutBytes& b) { b[a] = 117; },
         "entity record 0 (type 117) needs 108 bytes for its references, it has 80"},
        {"third record offset outside it", [=](LayoutBytes& b) { LayoutPutU32(b, third + 24, 33); },
         "third record 0: its offsets 32 and 33 do not lie inside its 32 bytes"},
        {"third record marked", [=](LayoutBytes& b) { b[third] = 1; }, "third record 0 is marked as relocated"},
        {"spline length not a number", [=](LayoutBytes& b) { LayoutPutU32(b, spline + 36, 0x7FC00000u); },
         "spline 0 at offset"},
    };
    // The copy per row keeps damage from piling up across rows, and the damaged snapshot lets the
    // test confirm that a refused check wrote nothing.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LayoutBytes bytes = good;
        row.damage(bytes);
        const LayoutBytes damaged = bytes;
        AssertRecorder asserts;
        DebugOutputCapture output;
        EXPECT_FALSE(frSpawnController::ValidateLayout(bytes.data(), static_cast<u32>(bytes.size())));
        EXPECT_NE(output.Text().find(row.report), std::string::npos) << output.Text();
        EXPECT_NE(output.Text().find("frSpawnController::ValidateLayout(ERROR)"), std::string::npos);
        // Refused before anything was marked (a bad spline is the only record
        // its own check looks at last).
        if (std::string(row.what).find("spline") == std::string::npos) {
            // The test is by substring, so both spline rows skip this, including the spline
            // reference row.
            EXPECT_EQ(bytes, damaged);
        }
    }
}

// ---------------------------------------------------------------- points

TEST_F(SpawnControllerTest, PointsTakeRecordIndicesAndAreFoundByTheLow16Bits)
{
    LayoutBytes bytes = BuildLayout(kReferenceLayout);
    ASSERT_TRUE(Use(bytes));
    // The first argument true rebuilds the list. Point a, whose layout text gives no position,
    // reports (10, 20, 30) from the last three arguments.
    m_controller.CreateSpawnPoints(true, 10.0f, 20.0f, 30.0f);
    // a (0), the beast (2) and the extra records (3 + 0, 3 + 1); b has no
    // point.
    std::vector<u32> indices;
    for (qmListNode<frSpawnPoint>* node = m_controller.GetSpawnPoints().GetHead(); node; node = node->GetNext())
        indices.push_back(node->GetData()->GetIndex());
    // Records marked no_spawn_point (b) get no point, and extra records are numbered after the
    // three entity records: 3 + 0 and 3 + 1.
    EXPECT_EQ(indices, (std::vector<u32>{0, 2, 3, 4}));
    // Only the low 16 bits are compared: 0x10000 finds index 0, 0xABCD0003 finds index 3 (the
    // follower, type 117), and 1 finds nothing because b has no point.
    frSpawnPoint* a = m_controller.FindSpawnPoint(0x10000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetIndex(), 0u);
    ExpectVecNear(a->GetPosition(), qmVec(10.0f, 20.0f, 30.0f), 1e-6f);
    EXPECT_EQ(m_controller.FindSpawnPoint(0xABCD0003)->GetTypeId(), 117);
    EXPECT_EQ(m_controller.FindSpawnPoint(1), nullptr);

    // With true the list stays at 4 points; with false another 4 are added, giving 8.
    m_controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(m_controller.GetSpawnPoints().GetSize(), 4u);
    m_controller.CreateSpawnPoints(false, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(m_controller.GetSpawnPoints().GetSize(), 8u);
}

TEST_F(SpawnControllerTest, CameraAreasUseTheMarginsOnTheViewRectangle)
{
    // Half the view at zoom 1: 1920 x 0.01038961 / 2 across, 1080 x 0.01038961
    // / 2 up; times 1.25 to spawn, 1.75 to despawn; a radius of 1 added.
    const f32 halfWidth = 1920.0f * 0.01038961f / 2.0f;
    // Worked numbers: halfWidth is about 9.974, so spawning reaches 12.47 and despawning 17.45
    // along x, plus the radius of 1; halfHeight is about 5.610, giving 7.01 and 9.82 along y.
    const f32 halfHeight = 1080.0f * 0.01038961f / 2.0f;
    struct Row {
        f32 x, y;
        bool inside, outside;
    };
    const Row rows[] = {
        {halfWidth * 1.25f + 0.99f, 0.0f, true, false},
        {halfWidth * 1.25f + 1.01f, 0.0f, false, false},
        {-(halfWidth * 1.75f + 0.99f), 0.0f, false, false},
        {-(halfWidth * 1.75f + 1.01f), 0.0f, false, true},
        {0.0f, halfHeight * 1.25f + 0.99f, true, false},
        {0.0f, halfHeight * 1.75f + 1.01f, false, true},
    };
    // Points between the spawn and despawn edges are neither inside nor outside, which is the band
    // that keeps a point from flickering.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        EXPECT_EQ(m_controller.IsInsideSpawnArea(qmVec(row.x, row.y, 0.0f), 1.0f), row.inside);
        EXPECT_EQ(m_controller.IsOutsideDespawnArea(qmVec(row.x, row.y, 0.0f), 1.0f), row.outside);
    }
    // Looking down at 45 degrees the view is 1 / cos(45) times as tall,
    // centred where the view axis meets the depth.
    m_camera.m_forward = qmVec(0.0f, -1.0f, 1.0f);
    // The eye at z -35, looking along (0, -1, 1), meets the z = 0 plane at y = -35; tall is about
    // 7.013 × 1.414 = 9.92.
    const f32 centreY = -35.0f;
    const f32 tall = halfHeight * 1.25f * std::sqrt(2.0f);
    EXPECT_TRUE(m_controller.IsInsideSpawnArea(qmVec(0.0f, centreY + tall + 0.99f, 0.0f), 1.0f));
    EXPECT_FALSE(m_controller.IsInsideSpawnArea(qmVec(0.0f, centreY + tall + 1.01f, 0.0f), 1.0f));
    // Disabled, the controller reports nothing as outside the despawn area, even at x 1000.
    m_controller.Disable();
    EXPECT_FALSE(m_controller.IsOutsideDespawnArea(qmVec(1000.0f, 0.0f, 0.0f), 1.0f));
}

TEST_F(SpawnControllerTest, PointsSpawnNearTheCameraAndComeBackOnlyAfterLeavingTheDespawnArea)
{
    LayoutBytes bytes = BuildLayout("entity frEntity\nname post\nposition 20 0 0\nradius 1\n");
    ASSERT_TRUE(Use(bytes));
    m_controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    frSpawnPoint* point = m_controller.FindSpawnPoint(0);
    ASSERT_NE(point, nullptr);

    // With the camera at x 0 the post is 20 away, beyond 12.47 + 1, so nothing spawns.
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 0u);
    m_camera.SetPosition(qmVec(8.0f, 0.0f, -35.0f));  // 12 away: inside 12.47 + 1
    m_controller.Update();
    ASSERT_EQ(EntityCount(), 1u);
    qmEntity* entity = m_environment.GetRootEntity()->GetFirstChild();
    EXPECT_EQ(entity->GetTypeId(), ENTITYTYPE_FRENTITY);
    qmVec position;
    entity->GetPosition(position);
    ExpectVecNear(position, qmVec(20.0f, 0.0f, 0.0f), 1e-5f);
    ASSERT_NE(entity->AsFrEntity(), nullptr);
    // The spawned entity keeps a link to the point that made it.
    EXPECT_EQ(entity->AsFrEntity()->GetSpawnPoint(), point);
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 1u);  // never twice

    // The entity despawns; near the camera the point does not come back.
    entity->AsFrEntity()->Despawn();
    // Reaping the despawned entity is what clears the point's spawned state.
    m_environment.GetRootEntity()->ReapDeadChildren();
    EXPECT_FALSE(point->IsSpawned());
    // Although unspawned, the point is still latched in range, so it does not respawn near the
    // camera.
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 0u);
    // Still inside the despawn area (17.45 + 1): the latch holds.
    m_camera.SetPosition(qmVec(2.5f, 0.0f, -35.0f));
    m_controller.Update();
    // 17.5 away, within 17.45 + 1 = 18.45, so the latch holds.
    EXPECT_TRUE(point->IsInRange());
    // Far away the latch clears; back near, it spawns again.
    m_camera.SetPosition(qmVec(-100.0f, 0.0f, -35.0f));
    m_controller.Update();
    EXPECT_FALSE(point->IsInRange());
    // 5 away after the latch cleared, so the point spawns again.
    m_camera.SetPosition(qmVec(15.0f, 0.0f, -35.0f));
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 1u);
}

TEST_F(SpawnControllerTest, AlwaysSpawnPointsSpawnAtOnceWhereverTheCameraLooks)
{
    // A radius of -1 makes the point an always-spawn point; 5000 units away, it still spawns on
    // the first Update.
    LayoutBytes bytes = BuildLayout("entity frEntity\nname far\nposition 5000 0 0\nradius -1\n");
    ASSERT_TRUE(Use(bytes));
    m_controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(m_controller.FindSpawnPoint(0)->IsAlwaysSpawn());
    m_controller.Update();
    ASSERT_EQ(EntityCount(), 1u);
    // It keeps its entity off screen, and spawns only once.
    EXPECT_FALSE(m_environment.GetRootEntity()->GetFirstChild()->AsFrEntity()->GetDespawnWhenOffscreen());
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 1u);
}

namespace {

// These are statics shared across tests, so each test using them must reset both first, as the
// veto test does.
bool s_allowSpawns = false;
std::vector<s32> s_spawnedTypes;

bool FilterBySwitch(frSpawnPoint*) { return s_allowSpawns; }
void RecordSpawn(void* user, s32 typeId, qmEntity*)
{
    EXPECT_EQ(user, &s_spawnedTypes);
    s_spawnedTypes.push_back(typeId);
}

}  // namespace

TEST_F(SpawnControllerTest, AVetoedPointStaysSpawnedUntilReset)
{
    LayoutBytes bytes = BuildLayout("entity frEntity\nname here\nradius 1\n");
    ASSERT_TRUE(Use(bytes));
    m_controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    s_allowSpawns = false;
    s_spawnedTypes.clear();
    // The filter sees each candidate point, and the callback gets the user pointer given here
    // along with the spawned type.
    m_controller.SetSpawnFilter(&FilterBySwitch);
    m_controller.SetSpawnCallback(&s_spawnedTypes, &RecordSpawn);
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 0u);
    // A vetoed point still counts as spawned, so allowing spawns afterwards spawns nothing until
    // ResetPoints clears the points.
    EXPECT_TRUE(m_controller.FindSpawnPoint(0)->IsSpawned());
    s_allowSpawns = true;
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 0u);
    m_controller.ResetPoints();
    m_controller.Update();
    EXPECT_EQ(EntityCount(), 1u);
    // The callback ran once, for the single spawn after the reset.
    EXPECT_EQ(s_spawnedTypes, (std::vector<s32>{ENTITYTYPE_FRENTITY}));
}

TEST_F(SpawnControllerTest, TemplatesAreFoundByTheirExactNameAndAMissingOneIsReported)
{
    std::vector<bvdesc::DescRecord> records;
    std::string error;
    ASSERT_TRUE(bvdesc::ParseDescText("entity frEntity\ntemplate Marker\nname marker\nposition 1 2 3\n", records,
                                      error))
        << error;
    LayoutBytes templates;
    ASSERT_TRUE(bvdesc::BuildTemplateFile(records, templates, error)) << error;
    // The template file is built from parsed desc records, a separate path from the layout
    // builder.
    ASSERT_TRUE(m_controller.SetTemplateData(templates.data(), static_cast<u32>(templates.size())));

    EXPECT_NE(m_controller.FindTemplate("Marker"), nullptr);
    // Lookup uses the template name and is case-sensitive; "marker" is only the entity's name.
    EXPECT_EQ(m_controller.FindTemplate("marker"), nullptr);
    qmEntity* entity = m_controller.SpawnEntityFromTemplate("Marker", nullptr);
    ASSERT_NE(entity, nullptr);
    // With nullptr as the second argument the entity is placed under the environment's root.
    EXPECT_EQ(entity->GetParent(), m_environment.GetRootEntity());
    EXPECT_EQ(entity->GetTypeId(), ENTITYTYPE_FRENTITY);
    EXPECT_STREQ(entity->GetName(), "marker");
    qmVec position;
    entity->GetPosition(position);
    ExpectVecNear(position, qmVec(1.0f, 2.0f, 3.0f), 1e-6f);

    // Closing the console first lets the test see that a failed lookup opens it.
    qmConsole::SetOpen(false);
    AssertRecorder asserts;
    EXPECT_EQ(m_controller.SpawnEntityFromTemplate("MARKER", nullptr), nullptr);
    EXPECT_TRUE(
        asserts.Saw("frSpawnController::SpawnEntityFromTemplate() -- A template named \"MARKER\" was not found!"));
    EXPECT_TRUE(qmConsole::IsOpen());
    qmConsole::SetOpen(false);
    EXPECT_EQ(EntityCount(), 1u);

    // A name of 128 characters is refused before it is read; 127 are looked up.
    const std::string longName(128, 'M');
    // 128 characters are refused before any lookup: the console opens but no "not found" message
    // with the name appears.
    EXPECT_EQ(m_controller.SpawnEntityFromTemplate(longName.c_str(), nullptr), nullptr);
    EXPECT_TRUE(qmConsole::IsOpen());
    EXPECT_FALSE(asserts.Saw("A template named \"MMMM"));
    // 127 characters are looked up, and the whole name appears in the report.
    EXPECT_EQ(m_controller.SpawnEntityFromTemplate(longName.c_str() + 1, nullptr), nullptr);
    EXPECT_TRUE(asserts.Saw("A template named \"" + longName.substr(1) + "\" was not found!"));
    qmConsole::SetOpen(false);
}
