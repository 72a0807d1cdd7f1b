/*
 * Checks a level layout file before any of it is read, turns its entity and extra records into
 * spawn points, and spawns entities from those points and from named templates. The layout path
 * runs as follows. The constructor or Retarget takes the level file, TryFinishLoading (or
 * SetLevelData) passes it through ValidateLayout, and only once m_ready is set do the accessors,
 * CreateSpawnPoints and Update read m_levelData. Spawn points keep pointers into that data, so
 * every step that replaces the layout deletes the points first. Each frame Update compares points
 * with the camera's spawn and despawn areas, and spawning always goes SpawnAtPoint or
 * SpawnEntityFromTemplate, then CreateEntity, then FinishSpawn.
 */
#include "framework/frSpawnController.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileSystemJob.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmCameraBase.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmSpline.h"
#include "memory/frFixedHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

namespace {

// An index field holding this value names nothing; it is skipped in reference checks and ends an
// entity list.
constexpr u32 kNoIndex = 0xFFFFFFFFu;

// ---------------------------------------------------------------- layout check

enum RegionKind : u8 { kHeader, kTable, kEntityRecord, kExtraRecord, kSplineRecord, kThirdRecord };

// Indexed by RegionKind, so its order must follow the enum.
const char* const kKindNames[] = {"the header", "a table", "entity record", "extra spawn record", "spline record",
                                  "third record"};

// A stretch of the file: the header and the tables have a fixed size;
// records run to the next region's start.
struct Region {
    // Byte offset of the region inside the layout.
    u32 start;
    // For the header and tables, the first byte past their fixed size (a table is count * 8
    // bytes). For records it is start + 1, so a second record at the same offset counts as an
    // overlap.
    u64 fixedEnd;
    // Also the tie-breaker when two regions share a start.
    RegionKind kind;
    // The record's position in its own table; unused for the header and tables.
    u32 index;
    bool operator<(const Region& other) const
    {
        // Orders by offset, then by kind. For example, a table and an entity record both at offset
        // 200 sort table first; the record then starts before the table's fixedEnd and is reported
        // as overlapping.
        return start != other.start ? start < other.start : kind < other.kind;
    }
};

// Header offsets of one table's record count and of the table's own offset, with the region kind
// and message name its records get.
struct TableField {
    u32 countField;
    u32 tableField;
    RegionKind kind;
    const char* name;
};

// Each table holds 8 bytes per record, of which only the first 4 (the record's offset) are read.
// The name is printed with an "s" appended when the whole table fails.
const TableField kTables[] = {
    {frSpawnController::kLayout_EntityCount, frSpawnController::kLayout_EntityTable, kEntityRecord, "entity record"},
    {frSpawnController::kLayout_SplineCount, frSpawnController::kLayout_SplineTable, kSplineRecord, "spline"},
    {frSpawnController::kLayout_ThirdCount, frSpawnController::kLayout_ThirdTable, kThirdRecord, "third record"},
    {frSpawnController::kLayout_ExtraCount, frSpawnController::kLayout_ExtraTable, kExtraRecord,
     "extra spawn record"},
};

// The printf format attribute lets the compiler check each call's arguments against its format
// string.
bool LayoutFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Messages are cut to 255 characters. It always returns false, so checks can end with "return
// LayoutFail(...)".
bool LayoutFail(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    qmSystem::DebugPrint("frSpawnController::ValidateLayout(ERROR) %s\n", text);
    return false;
}

// Used both on raw index fields and on what ReadIndex reads.
bool IsNone(u32 value) { return value == kNoIndex; }

// "the header", "a table" or "<kind> <index>".
const char* RegionName(const Region& region, char* out, size_t size)
{
    // The header and tables have no meaningful index, so their fixed names are returned and out is
    // left unused.
    if (region.kind == kHeader || region.kind == kTable)
        return kKindNames[region.kind];
    std::snprintf(out, size, "%s %u", kKindNames[region.kind], region.index);
    return out;
}

// The references of one record's description (size bytes) against the
// record counts.
bool CheckReferences(const char* kind, u32 index, u32 typeId, const u8* desc, u32 size, u32 entityCount,
                     u32 splineCount, bool entitiesAllowed)
{
    // A type with no reference description has nothing to check and passes.
    const qmDescReferences* refs = qmGetDescReferences(typeId);
    if (!refs)
        return true;
    // end is the number of description bytes the reference fields need; it is compared with size
    // before any field is read.
    const u32 end = qmGetDescReferencesEnd(typeId);
    if (size < end)
        return LayoutFail("%s %u (type %u) needs %u bytes for its references, it has %u", kind, index, typeId, end,
                          size);
    // Entity references must be -1 or below entityCount. Extra spawn records (entitiesAllowed
    // false) may only hold -1.
    for (u32 r = 0; r < refs->entityRefCount; ++r) {
        const u32 value = qmReadU32(desc + refs->entityRefs[r]);
        if (IsNone(value))
            continue;
        if (!entitiesAllowed)
            return LayoutFail("%s %u (type %u) names entity record %u at byte %u; extra spawn records may not name "
                              "entities",
                              kind, index, typeId, value, refs->entityRefs[r]);
        if (value >= entityCount)
            return LayoutFail("%s %u (type %u) names entity record %u at byte %u, the layout has %u", kind, index,
                              typeId, value, refs->entityRefs[r], entityCount);
    }
    // Spline references are checked against splineCount in every kind of record.
    for (u32 r = 0; r < refs->splineRefCount; ++r) {
        const u32 value = qmReadU32(desc + refs->splineRefs[r]);
        if (!IsNone(value) && value >= splineCount)
            return LayoutFail("%s %u (type %u) names spline %u at byte %u, the layout has %u", kind, index, typeId,
                              value, refs->splineRefs[r], splineCount);
    }
    // The list is read as u32 values from listStart until a -1. at is 64-bit, so at + 4 cannot
    // wrap. Example: size 20, listStart 12: bytes 12..15 and 16..19 are read, and without a -1 at
    // reaches 20 and fails.
    if (refs->listField) {
        u64 at = refs->listStart;
        for (;; at += 4) {
            if (at + 4 > size)
                return LayoutFail("%s %u (type %u): the entity list from byte %u has no -1 before the record ends",
                                  kind, index, typeId, refs->listStart);
            const u32 value = qmReadU32(desc + at);
            if (IsNone(value))
                break;
            if (!entitiesAllowed)
                return LayoutFail("%s %u (type %u) lists entity record %u; extra spawn records may not name entities",
                                  kind, index, typeId, value);
            if (value >= entityCount)
                return LayoutFail("%s %u (type %u) lists entity record %u at byte %u, the layout has %u", kind, index,
                                  typeId, value, static_cast<u32>(at), entityCount);
        }
    }
    // Every reference is -1 or within its count.
    return true;
}

// The checks of ValidateLayout once the regions are known to lie apart.
bool CheckRecords(u8* data, u32 size, const Region* regions, u32 regionCount, u32 entityCount, u32 splineCount)
{
    // The splines are marked last, once everything else has passed.
    for (int pass = 0; pass < 2; ++pass)
        for (u32 r = 0; r < regionCount; ++r) {
            // Regions arrive sorted and known not to overlap, so the next region's start bounds
            // each record.
            const Region& region = regions[r];
            if (region.kind == kHeader || region.kind == kTable)
                continue;
            // Skips splines on pass 0 and everything else on pass 1.
            if ((pass == 1) != (region.kind == kSplineRecord))
                continue;
            // The record's size in bytes. Example: a record at 100 followed by a region at 140 has
            // span 40; the last region runs to the file end.
            const u32 span = (r + 1 < regionCount ? regions[r + 1].start : size) - region.start;
            u8* record = data + region.start;
            const char* kind = kKindNames[region.kind];
            if (region.kind == kEntityRecord || region.kind == kExtraRecord) {
                // The prefix must fit before the u16 type id at the record's first byte can be
                // read.
                if (span < frSpawnController::kRecordPrefixSize)
                    return LayoutFail("%s %u at offset %u has no room for its type", kind, region.index,
                                      region.start);
                const u32 typeId = qmReadU16(record);
                const u8* desc = record + frSpawnController::kRecordPrefixSize;
                const u32 descSize = span - frSpawnController::kRecordPrefixSize;
                char problem[160];
                // A description problem is reported as text written into problem, then passed on
                // in the failure message.
                if (qmFindDescProblem(typeId, desc, descSize, problem, sizeof(problem)))
                    return LayoutFail("%s %u (type %u): %s", kind, region.index, typeId, problem);
                // Only entity records may name entity records.
                if (!CheckReferences(kind, region.index, typeId, desc, descSize, entityCount, splineCount,
                                     region.kind == kEntityRecord))
                    return false;
            } else if (region.kind == kThirdRecord) {
                // Third records must be at least kThirdBlockSize bytes long before fields 8 and 24
                // are read.
                if (span < frSpawnController::kThirdBlockSize)
                    return LayoutFail("%s %u at offset %u is shorter than %u bytes", kind, region.index, region.start,
                                      static_cast<u32>(frSpawnController::kThirdBlockSize));
                // As with the layout header, a first byte other than zero is refused.
                if (record[0] != 0)
                    return LayoutFail("%s %u is marked as relocated (flag %u)", kind, region.index, record[0]);
                // The u32 values at bytes 8 and 24 may not exceed the record's span.
                const u32 first = qmReadU32(record + 8);
                const u32 second = qmReadU32(record + 24);
                if (first > span || second > span)
                    return LayoutFail("%s %u: its offsets %u and %u do not lie inside its %u bytes", kind,
                                      region.index, first, second, span);
            } else if (!qmSpline::FromData(record)->Relocate(span)) {
                // A spline whose Relocate over its span returns false fails the whole layout.
                return LayoutFail("spline %u at offset %u is refused", region.index, region.start);
            }
        }
    return true;
}

// ---------------------------------------------------------------- points

frSpawnPoint* AllocPoint(frSpawnController* controller, s32 typeId, const void* desc)
{
    // The slab is used only when it exists and its slots can hold a point. Without one, or when
    // Alloc returns null, the point comes from the engine heap.
    qmSlabAllocatorBase* slab = frFixedHeaps::s_spawnPoints;
    if (slab && sizeof(frSpawnPoint) <= slab->GetSlotSize())
        if (void* slot = slab->Alloc())
            return new (slot) frSpawnPoint(controller, typeId, desc);
    return QM_NEW(g_engineHeap) frSpawnPoint(controller, typeId, desc);
}

// Must match AllocPoint. A slab point was built with placement new, so its destructor is called by
// hand before the slot goes back.
void FreePoint(frSpawnPoint* point)
{
    qmSlabAllocatorBase* slab = frFixedHeaps::s_spawnPoints;
    if (slab && slab->IsInHeap(point)) {
        point->~frSpawnPoint();
        slab->Free(point);
    } else {
        QM_DELETE(point);
    }
}

}  // namespace

// ---------------------------------------------------------------- life

frSpawnController::frSpawnController()
    : m_environment(nullptr),
      m_levelData(nullptr),
      m_levelSize(0),
      m_templateData(nullptr),
      m_templateSize(0),
      m_ready(0),
      m_disabled(1),
      m_layoutRefused(0),
      m_spawnMargin(kSpawnMargin),
      m_despawnMargin(kDespawnMargin),
      m_spawnFilter(nullptr),
      m_spawnCallback(nullptr),
      m_spawnCallbackUser(nullptr),
      m_removedCallback(nullptr),
      m_removedCallbackUser(nullptr),
      m_camera(nullptr),
      m_value(0)
{
    // The newest controller becomes s_spawnController; the destructor clears it only if it still
    // points here.
    s_spawnController = this;
}

// Starts from the default state, so the controller is disabled and not ready. The level file is
// moved out of the caller's reference and validated later by TryFinishLoading. The template file
// is requested only when the file system job exists and the file is present.
frSpawnController::frSpawnController(frEnvironment* environment, qmFileRef& levelFile, s32 value)
    : frSpawnController()
{
    m_environment = environment;
    m_value = value;
    m_levelFile = std::move(levelFile);
    if (environment)
        m_camera = environment->GetCamera();
    if (qmFileSystemJob::PeekSingleton() && qmFileSystemJob::FileExists(kTemplateFileName))
        qmFileManager::GetFile(&m_templateFile, kTemplateFileName);
    const bool loaded = m_templateFile.IsLoaded();
    QM_ASSERT_TEXT(loaded, "IsLoaded()");
    if (loaded)
        SetTemplateData(m_templateFile.GetData(), m_templateFile.GetSize());
}

// Points are freed before the files are released, since their descriptions point into the level
// data.
frSpawnController::~frSpawnController()
{
    DeleteSpawnPoints();
    m_levelData = nullptr;
    m_templateData = nullptr;
    m_levelFile.Release();
    m_templateFile.Release();
    if (s_spawnController == this)
        s_spawnController = nullptr;
}

// A null callback turns the notice off.
void frSpawnController::SetSpawnCallback(void* user, SpawnCallback callback)
{
    m_spawnCallbackUser = user;
    m_spawnCallback = callback;
}

// A null callback turns the notice off.
void frSpawnController::SetRemovedCallback(void* user, RemovedCallback callback)
{
    m_removedCallbackUser = user;
    m_removedCallback = callback;
}

// ---------------------------------------------------------------- loading

bool frSpawnController::TryFinishLoading()
{
    // Meant to be polled. Once ready it stays true, and once a layout is refused it stays false
    // until SetLevelData or Retarget clears m_layoutRefused.
    if (m_ready)
        return true;
    if (m_layoutRefused || m_levelFile.IsNull() || !m_levelFile.IsLoaded())
        return false;
    return UseLayout(m_levelFile.GetData(), m_levelFile.GetSize());
}

// The old points and layout are dropped before the new data is checked, so a refused layout leaves
// the controller not ready, with no points.
bool frSpawnController::SetLevelData(u8* data, u32 size)
{
    DeleteSpawnPoints();
    m_levelData = nullptr;
    m_levelSize = 0;
    m_ready = 0;
    m_layoutRefused = 0;
    return UseLayout(data, size);
}

// The data is stored only after it passes ValidateLayout; a refusal marks m_layoutRefused and
// leaves m_levelData unchanged.
bool frSpawnController::UseLayout(u8* data, u32 size)
{
    if (!ValidateLayout(data, size)) {
        m_layoutRefused = 1;
        return false;
    }
    m_levelData = data;
    m_levelSize = size;
    m_ready = 1;
    return true;
}

// The old template data is cleared first, so failed validation leaves no template data at all.
bool frSpawnController::SetTemplateData(u8* data, u32 size)
{
    m_templateData = nullptr;
    m_templateSize = 0;
    if (!qmValidateTemplateFile(data, size))
        return false;
    m_templateData = data;
    m_templateSize = size;
    return true;
}

// Like SetLevelData, but the new file is checked only on a later TryFinishLoading. A null
// environment keeps the previous camera.
void frSpawnController::Retarget(frEnvironment* environment, qmFileRef& levelFile)
{
    DeleteSpawnPoints();
    m_environment = environment;
    if (environment)
        m_camera = environment->GetCamera();
    m_levelFile = std::move(levelFile);
    m_levelData = nullptr;
    m_levelSize = 0;
    m_ready = 0;
    m_layoutRefused = 0;
}

// Refuses a layout unless every table fits, no regions overlap, and every record, reference and
// spline passes CheckRecords.
bool frSpawnController::ValidateLayout(u8* data, u32 size)
{
    if (!data || size < kLayoutHeaderSize)
        return LayoutFail("The layout is too short (%u bytes)", size);
    if (data[0] != 0)
        return LayoutFail("The layout is marked as relocated (flag %u)", data[0]);
    // One region for the header, plus each non-empty table and its records. Example: 3 entities,
    // no splines, 1 third record, no extras gives 1 + 4 + 2 = 7.
    u64 regionCount = 1;
    for (const TableField& table : kTables) {
        const u64 count = qmReadU32(data + table.countField);
        const u64 offset = qmReadU32(data + table.tableField);
        // The math is 64-bit so offset + count * 8 cannot wrap. Example: offset 0xFFFFFFF8 with
        // count 2 gives 0x100000008, which is larger than any u32 size.
        if (count != 0 && (offset < kLayoutHeaderSize || offset + count * 8 > size))
            return LayoutFail("The table of %u %ss at offset %u does not fit in %u bytes", static_cast<u32>(count),
                              table.name, static_cast<u32>(offset), size);
        if (count != 0)
            regionCount += 1 + count;
    }
    const u32 entityCount = qmReadU32(data + kLayout_EntityCount);
    const u32 splineCount = qmReadU32(data + kLayout_SplineCount);
    // Point indices are u16 (extra records follow the entities), so at most 0x10000 points,
    // numbered 0..0xFFFF, fit.
    const u64 pointCount = static_cast<u64>(entityCount) + qmReadU32(data + kLayout_ExtraCount);
    if (pointCount > 0x10000)
        return LayoutFail("%u entity and extra spawn records are more than 16-bit indices can name",
                          static_cast<u32>(pointCount));
    // Scratch space for the regions; it is freed below on every path once allocated.
    Region* regions = static_cast<Region*>(
        s_miscHeap ? s_miscHeap->AllocDebug(sizeof(Region) * regionCount, __FILE__, __LINE__) : nullptr);
    if (!regions)
        return LayoutFail("No memory to check %u records", static_cast<u32>(regionCount));
    u32 n = 0;
    regions[n++] = Region{0, kLayoutHeaderSize, kHeader, 0};
    bool ok = true;
    for (const TableField& table : kTables) {
        const u32 count = qmReadU32(data + table.countField);
        const u32 offset = qmReadU32(data + table.tableField);
        if (count == 0)
            continue;
        regions[n++] = Region{offset, offset + static_cast<u64>(count) * 8, kTable, 0};
        // Stops at the first record outside the file. That record's region is still added, but ok
        // being false skips the sort and CheckRecords.
        for (u32 i = 0; i < count && ok; ++i) {
            const u32 record = qmReadU32(data + offset + static_cast<u64>(i) * 8);
            if (record >= size)
                ok = LayoutFail("%s %u at offset %u lies outside the file of %u bytes", table.name, i, record, size);
            regions[n++] = Region{record, static_cast<u64>(record) + 1, table.kind, i};
        }
    }
    if (ok) {
        // After sorting, each region is compared only with the one before it, and the loop stops
        // at the first overlap found.
        std::sort(regions, regions + n);
        for (u32 r = 1; r < n && ok; ++r)
            if (regions[r].start < regions[r - 1].fixedEnd) {
                char later[48], earlier[48];
                ok = LayoutFail("%s at offset %u overlaps %s at offset %u",
                                RegionName(regions[r], later, sizeof(later)), regions[r].start,
                                RegionName(regions[r - 1], earlier, sizeof(earlier)), regions[r - 1].start);
            }
    }
    // Runs only on non-overlapping regions, so each record's span is its own bytes.
    if (ok)
        ok = CheckRecords(data, size, regions, n, entityCount, splineCount);
    qmHeap::Free(regions);
    return ok;
}

// ---------------------------------------------------------------- layout access

const u8* frSpawnController::TableEntry(u32 countField, u32 tableField, u32 i) const
{
    // Returns null before a layout is ready or for i past the count; ValidateLayout has already
    // bounded every offset read here.
    if (!m_ready || i >= qmReadU32(m_levelData + countField))
        return nullptr;
    const u32 table = qmReadU32(m_levelData + tableField);
    // Only the first 4 bytes of each 8-byte table entry are used.
    return m_levelData + qmReadU32(m_levelData + table + static_cast<u64>(i) * 8);
}

// Zero before a layout is ready.
u32 frSpawnController::GetEntityRecordCount() const
{
    return m_ready ? qmReadU32(m_levelData + kLayout_EntityCount) : 0;
}

u32 frSpawnController::GetExtraRecordCount() const
{
    return m_ready ? qmReadU32(m_levelData + kLayout_ExtraCount) : 0;
}

u32 frSpawnController::GetSplineCount() const { return m_ready ? qmReadU32(m_levelData + kLayout_SplineCount) : 0; }

// The record starts with a u16 type id and is followed by the description at kRecordPrefixSize.
// typeId is left unchanged when i is out of range.
const void* frSpawnController::GetEntityDescription(u32 i, s32* typeId) const
{
    const u8* record = TableEntry(kLayout_EntityCount, kLayout_EntityTable, i);
    if (record && typeId)
        *typeId = qmReadU16(record);
    return record ? record + kRecordPrefixSize : nullptr;
}

// Same record form as entity records; j counts from 0 within the extra table.
const void* frSpawnController::GetExtraDescription(u32 j, s32* typeId) const
{
    const u8* record = TableEntry(kLayout_ExtraCount, kLayout_ExtraTable, j);
    if (record && typeId)
        *typeId = qmReadU16(record);
    return record ? record + kRecordPrefixSize : nullptr;
}

// Null before a layout is ready or for i past the spline count.
const qmSpline* frSpawnController::GetSpline(u32 i) const
{
    const u8* record = TableEntry(kLayout_SplineCount, kLayout_SplineTable, i);
    return record ? qmSpline::FromData(record) : nullptr;
}

// The field must lie wholly inside the level data; desc pointing elsewhere yields false. A -1 is
// written to *index but reported as false, so callers treat it as no reference.
bool frSpawnController::ReadIndex(const void* desc, u32 fieldOffset, u32* index) const
{
    if (!m_ready || !desc)
        return false;
    const u8* at = static_cast<const u8*>(desc);
    if (at < m_levelData || at > m_levelData + m_levelSize)
        return false;
    const u64 field = static_cast<u64>(at - m_levelData) + fieldOffset;
    if (field + 4 > m_levelSize)
        return false;
    *index = qmReadU32(m_levelData + field);
    return !IsNone(*index);
}

// Null when the field is outside the level data, holds -1, or names a record past the count.
const void* frSpawnController::GetReferencedEntity(const void* desc, u32 fieldOffset) const
{
    u32 index = 0;
    return ReadIndex(desc, fieldOffset, &index) ? GetEntityDescription(index) : nullptr;
}

const qmSpline* frSpawnController::GetReferencedSpline(const void* desc, u32 fieldOffset) const
{
    u32 index = 0;
    return ReadIndex(desc, fieldOffset, &index) ? GetSpline(index) : nullptr;
}

// Counts entries until a -1, an index past the entity count, or the end of the data. Example: 3,
// 5, -1 gives 2.
u32 frSpawnController::GetEntityListCount(const void* desc, u32 typeId) const
{
    const qmDescReferences* refs = qmGetDescReferences(typeId);
    if (!refs || !refs->listField)
        return 0;
    u32 count = 0;
    u32 index = 0;
    while (ReadIndex(desc, refs->listStart + 4 * count, &index) && index < GetEntityRecordCount())
        ++count;
    return count;
}

// k is bounded by a fresh count on every call.
const void* frSpawnController::GetEntityListItem(const void* desc, u32 typeId, u32 k) const
{
    const qmDescReferences* refs = qmGetDescReferences(typeId);
    if (!refs || !refs->listField || k >= GetEntityListCount(desc, typeId))
        return nullptr;
    return GetReferencedEntity(desc, refs->listStart + 4 * k);
}

// ---------------------------------------------------------------- points

frSpawnPoint* frSpawnController::NewPoint(s32 typeId, const void* desc, u16 index, f32 x, f32 y, f32 z)
{
    // The x, y, z offset is added to the position the point took from its description.
    frSpawnPoint* point = AllocPoint(this, typeId, desc);
    if (!point)
        return nullptr;
    point->SetIndex(index);
    point->SetPosition(point->GetPosition() + qmVec(x, y, z));
    m_spawnPoints.PushBack(&point->GetNode());
    return point;
}

void frSpawnController::CreateSpawnPoints(bool once, f32 x, f32 y, f32 z)
{
    // With once set, an existing point list is left alone and nothing is created.
    if (!m_ready)
        return;
    if (once && !m_spawnPoints.IsEmpty())
        return;
    const u32 entityCount = GetEntityRecordCount();
    if (m_environment)
        for (u32 i = 0; i < entityCount; ++i) {
            s32 typeId = 0;
            const void* desc = GetEntityDescription(i, &typeId);
            // All records are announced before any point exists.
            m_environment->OnPreloadRecord(typeId, desc);
        }
    for (u32 i = 0; i < entityCount; ++i) {
        s32 typeId = 0;
        const void* desc = GetEntityDescription(i, &typeId);
        const u8* record = static_cast<const u8*>(desc) - kRecordPrefixSize;
        // A record whose second prefix u16 is nonzero gets no point, but is still announced to the
        // environment below.
        if (qmReadU16(record + 2) == 0)
            NewPoint(typeId, desc, static_cast<u16>(i), x, y, z);
        if (m_environment)
            m_environment->OnRecordSpawnPoint(typeId, desc);
    }
    const u32 extraCount = GetExtraRecordCount();
    for (u32 j = 0; j < extraCount; ++j) {
        s32 typeId = 0;
        const void* desc = GetExtraDescription(j, &typeId);
        // Extra records always get a point, numbered after the entity records so the two never
        // share an index.
        NewPoint(typeId, desc, static_cast<u16>(entityCount + j), x, y, z);
    }
    // Called once, after every point exists.
    if (m_environment)
        m_environment->RestoreCheckpoint();
}

// Repeatedly takes the head and unlinks its node before the point that holds it is freed.
void frSpawnController::DeleteSpawnPoints()
{
    while (qmListNode<frSpawnPoint>* node = m_spawnPoints.GetHead()) {
        frSpawnPoint* point = node->GetData();
        m_spawnPoints.Remove(node);
        FreePoint(point);
    }
}

void frSpawnController::ResetPoints()
{
    for (qmListNode<frSpawnPoint>* node = m_spawnPoints.GetHead(); node; node = node->GetNext())
        node->GetData()->Reset();
}

// The index is cut to 16 bits before comparing, so 0x10001 finds point 1. The first match in list
// order wins.
frSpawnPoint* frSpawnController::FindSpawnPoint(u32 index) const
{
    const u16 wanted = static_cast<u16>(index);
    for (qmListNode<frSpawnPoint>* node = m_spawnPoints.GetHead(); node; node = node->GetNext())
        if (node->GetData()->GetIndex() == wanted)
            return node->GetData();
    return nullptr;
}

// Not forwarded when no removed callback is set.
void frSpawnController::OnPointEntityRemoved(frSpawnPoint* point)
{
    if (m_removedCallback)
        m_removedCallback(m_removedCallbackUser, point);
}

// ---------------------------------------------------------------- per frame

void frSpawnController::WorldPosition(const frSpawnPoint* point, qmVec& out) const
{
    // Without an environment the stored position is used as is; otherwise it is projected through
    // the point's groove, and the scale result is dropped.
    const qmVec& p = point->GetPosition();
    if (!m_environment) {
        out = p;
        return;
    }
    qmVec scale;
    m_environment->GrooveProject(out, scale, point->GetGrooveIndex(), p.x, p.y, p.z);
}

// Nothing happens while disabled (as constructed), without a camera, or before a layout is ready.
void frSpawnController::Update()
{
    if (m_disabled || !m_camera || !m_ready)
        return;
    qmListNode<frSpawnPoint>* node = m_spawnPoints.GetHead();
    while (node) {
        frSpawnPoint* point = node->GetData();
        // The next node is taken before the point is handled.
        node = node->GetNext();
        if (!point->IsInRange()) {
            if (!point->IsRespawnable())
                continue;
            // Always-spawn points skip the camera test; TryMarkSpawned keeps a point from spawning
            // twice.
            if (point->IsAlwaysSpawn()) {
                if (point->TryMarkSpawned())
                    SpawnAtPoint(point);
                continue;
            }
            qmVec position;
            WorldPosition(point, position);
            if (IsInsideSpawnArea(position, point->GetSpawnRadius()) && point->TryMarkSpawned())
                SpawnAtPoint(point);
        } else if (!point->IsSpawned()) {
            qmVec position;
            WorldPosition(point, position);
            // An unspawned point that leaves the despawn area loses its in-range mark and can
            // spawn again later.
            if (IsOutsideDespawnArea(position, point->GetSpawnRadius()))
                point->ClearInRange();
        }
    }
}

// Visible within the spawn margin on both axes counts as inside.
bool frSpawnController::IsInsideSpawnArea(const qmVec& position, f32 radius) const
{
    QM_ASSERT(m_camera);
    if (!m_camera)
        return false;
    return m_camera->IsVisible(position.x, position.y, position.z, radius, m_spawnMargin, m_spawnMargin);
}

// Reports false while disabled, so nothing counts as outside then.
bool frSpawnController::IsOutsideDespawnArea(const qmVec& position, f32 radius) const
{
    if (m_disabled)
        return false;
    QM_ASSERT(m_camera);
    if (!m_camera)
        return false;
    return !m_camera->IsVisible(position.x, position.y, position.z, radius, m_despawnMargin, m_despawnMargin);
}

// Null without an environment, which stops every spawn.
qmEntity* frSpawnController::GetRoot() const { return m_environment ? m_environment->GetRootEntity() : nullptr; }

// Returns null, after a debug message, for a bad type, a type with no creator, or a short record.
qmEntity* frSpawnController::CreateEntity(s32 typeId, const void* desc, qmEntity* parent)
{
    // Type ids come from level data: the range and the row are checked
    // before the table is indexed.
    if (typeId < 0 || static_cast<u32>(typeId) >= qmFactory::GetTableSize()) {
        qmSystem::DebugPrint("frSpawnController::CreateEntity(ERROR) Entity type %d is outside 0..%u; nothing is "
                             "spawned\n",
                             typeId, qmFactory::GetTableSize() - 1);
        return nullptr;
    }
    if (!qmFactory::GetCreator(static_cast<u32>(typeId))) {
        const char* name = qmGetEntityTypeName(typeId);
        qmSystem::DebugPrint("frSpawnController::CreateEntity(ERROR) Entity type %d (%s) has no creator; nothing is "
                             "spawned\n",
                             typeId, name ? name : "no class");
        return nullptr;
    }
    // The class's constructor reads its whole description: a short record
    // at the end of its data would have it read past the file.
    const u32 needed = qmGetDescSize(typeId);
    // Descriptions outside the level and template data get ~0u and pass; a null desc skips the
    // check.
    const u32 available = BytesInData(desc);
    if (desc && available < needed) {
        const char* name = qmGetEntityTypeName(typeId);
        qmSystem::DebugPrint("frSpawnController::CreateEntity(ERROR) Entity type %d (%s) needs a description of %u "
                             "bytes, its record holds %u; nothing is spawned\n",
                             typeId, name ? name : "no class", needed, available);
        return nullptr;
    }
    const u64 start = qmSystem::GetTicks();
    qmEntity* entity = qmFactory::Create(static_cast<u32>(typeId), desc, parent, m_environment);
    const f32 ms = qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) * 1000.0f;
    // Creation slower than kSlowSpawnMs is only logged; the entity is still returned.
    if (ms > kSlowSpawnMs)
        qmSystem::DebugPrint(
            "Entity type %u took longer than 0.5ms to spawn (took %.2f ms), consider doing less in its constructor.\n",
            static_cast<u32>(typeId), ms);
    return entity;
}

// Bytes from desc to the end of the block holding it. Example: level size 1000 and desc at offset
// 960 gives 40.
u32 frSpawnController::BytesInData(const void* desc) const
{
    const u8* at = static_cast<const u8*>(desc);
    const struct {
        const u8* data;
        u32 size;
    } spans[] = {{m_levelData, m_levelSize}, {m_templateData, m_templateSize}};
    for (const auto& span : spans)
        if (span.data && at >= span.data && at < span.data + span.size)
            return static_cast<u32>(span.data + span.size - at);
    return ~0u;
}

// The spawn callback runs last, after the entity has its type and parent. A spawn point is linked
// only when the entity is an frEntity.
void frSpawnController::FinishSpawn(s32 typeId, qmEntity* entity, qmEntity* parent, frSpawnPoint* point)
{
    entity->SetTypeId(typeId);
    parent->AddChild(entity);
    if (point)
        if (frEntity* gameplay = entity->AsFrEntity())
            gameplay->SetSpawnPoint(point);
    if (m_spawnCallback)
        m_spawnCallback(m_spawnCallbackUser, typeId, entity);
}

// The spawn filter can veto a point; a missing root also stops the spawn.
qmEntity* frSpawnController::SpawnAtPoint(frSpawnPoint* point)
{
    if (!point)
        return nullptr;
    if (m_spawnFilter && !m_spawnFilter(point))
        return nullptr;
    qmEntity* root = GetRoot();
    if (!root)
        return nullptr;
    // The description is built at the point's (offset) position: written
    // over the stored position for the constructor and put back after.
    const u8* desc = static_cast<const u8*>(point->GetDescription());
    u8* inLayout = nullptr;
    // Only a description whose first three floats lie in the level data is overwritten, via a
    // writable pointer taken from m_levelData.
    if (m_ready && desc >= m_levelData && desc + sizeof(f32) * 3 <= m_levelData + m_levelSize)
        inLayout = m_levelData + (desc - m_levelData);
    u8 saved[sizeof(f32) * 3];
    const qmVec& position = point->GetPosition();
    const f32 at[3] = {position.x, position.y, position.z};
    if (inLayout) {
        memcpy(saved, inLayout, sizeof(saved));
        memcpy(inLayout, at, sizeof(at));
    }
    qmEntity* entity = CreateEntity(point->GetTypeId(), desc, root);
    if (inLayout)
        memcpy(inLayout, saved, sizeof(saved));
    if (!entity)
        return nullptr;
    // A description outside the layout kept its own position, so the point's position is set after
    // creation instead.
    if (!inLayout)
        entity->SetPosition(position);
    FinishSpawn(point->GetTypeId(), entity, root, point);
    return entity;
}

// ---------------------------------------------------------------- templates

const u8* frSpawnController::FindTemplate(const char* name) const
{
    // Names longer than kMaxTemplateName are refused; strnlen reads no further than one past that
    // limit.
    if (!m_templateData || !name || strnlen(name, kMaxTemplateName + 1) > kMaxTemplateName)
        return nullptr;
    const u32 hash = qmHash(name, strlen(name), QM_NAME_HASH_SEED);
    // The template file holds a count at byte 4 and a table offset at byte 8. Each 8-byte table
    // entry gives an entry offset, and each entry starts with its name hash. The first entry whose
    // hash matches wins.
    const u32 count = qmReadU32(m_templateData + 4);
    const u32 table = qmReadU32(m_templateData + 8);
    for (u32 i = 0; i < count; ++i) {
        const u8* entry = m_templateData + qmReadU32(m_templateData + table + static_cast<u64>(i) * 8);
        if (qmReadU32(entry) == hash)
            return entry;
    }
    return nullptr;
}

// The template's u32 type id at entry byte 4 and its description at QM_TEMPLATE_PREFIX_SIZE go
// through CreateEntity. A null parent means the root, and no spawn point is linked.
qmEntity* frSpawnController::SpawnEntityFromTemplate(const char* name, qmEntity* parent)
{
    const bool loaded = m_templateData != nullptr;
    QM_ASSERT_TEXT(loaded, "IsLoaded()");
    // The refusal prints only the first 32 characters of the name.
    if (name && strnlen(name, kMaxTemplateName + 1) > kMaxTemplateName) {
        qmConsole::PrintColor(qmConsole::kRed,
                              "frSpawnController::SpawnEntityFromTemplate(ERROR) A template name of more than %u "
                              "characters is refused: \"%.32s...\"",
                              static_cast<u32>(kMaxTemplateName), name);
        qmConsole::Open();
        return nullptr;
    }
    const u8* entry = FindTemplate(name);
    if (!entry) {
        qmConsole::PrintColor(qmConsole::kRed,
                              "frSpawnController::SpawnEntityFromTemplate() -- A template named \"%s\" was not found!",
                              name ? name : "");
        qmConsole::Open();
        QM_ASSERT_MSG(entry, "frSpawnController::SpawnEntityFromTemplate() -- A template named \"%s\" was not found!",
                      name ? name : "");
        return nullptr;
    }
    if (!parent)
        parent = GetRoot();
    if (!parent)
        return nullptr;
    const s32 typeId = static_cast<s32>(qmReadU32(entry + 4));
    qmEntity* entity = CreateEntity(typeId, entry + QM_TEMPLATE_PREFIX_SIZE, parent);
    if (!entity)
        return nullptr;
    FinishSpawn(typeId, entity, parent, nullptr);
    return entity;
}
