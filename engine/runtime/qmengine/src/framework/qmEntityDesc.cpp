/*
 * Answers questions about entity descriptions: engine type names and sizes, the names and fields
 * in the type table, copying a class's own part, and checks on descriptions and on the template
 * file read from disk. Engine-type lookups index a fixed 20-row table by id, while every other
 * lookup walks kEntityTypeTable or kDescFieldTable from the header. DescProblem is the one check
 * behind qmValidateDesc, qmFindDescProblem and qmValidateTemplateFile. The template-file check
 * runs in a fixed order: header, table and template placement first, then each description, then
 * duplicate name hashes. A last table maps layout type ids to the description offsets that hold
 * record references, and qmGetDescReferencesEnd derives how many bytes those need.
 */
#include "framework/qmEntityDesc.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

namespace {

// One row per engine type id. descSize is the whole description of the class chain, and 0 marks a
// type that is not built from a description.
struct EngineType {
    const char* name;
    u32 descSize;
};

// Rows are read by type id, so row i must describe engine type i; a row out of order gives that
// type another's name and size.
const EngineType s_engineTypes[ENTITYTYPE_ENGINE_COUNT] = {
    {"frDestructible", sizeof(frEntityDesc)},  // combat entities add no description part
    {"frBgMesh", sizeof(frBgMeshDesc)},
    {"frLightManager", sizeof(frLightManagerDesc)},
    {"qmEntity", sizeof(qmEntityDesc)},
    {"frEntity", sizeof(frEntityDesc)},
    {"frLineLight", sizeof(frLineLightDesc)},
    {"frCombatEntity", sizeof(frEntityDesc)},
    {"frPickup", sizeof(frPickupDesc)},
    {"frMovingPlatform", sizeof(frEntityDesc)},
    {"frScript", sizeof(frScriptDesc)},
    {"frPlanarLight", sizeof(frPlanarLightDesc)},
    {"frPointLight", sizeof(frPointLightDesc)},
    {"frSpotLight", sizeof(frSpotLightDesc)},
    {"frKeyLight", sizeof(frKeyLightDesc)},
    {"frAmbientLight", sizeof(frAmbientLightDesc)},
    {"frStaticCollision", 0},  // built from collision records, not descriptions
    {"frFillLight", sizeof(frFillLightDesc)},
    {"frBgScrollMesh", sizeof(frBgScrollMeshDesc)},
    {"frSoftBody", sizeof(frSoftBodyDesc)},
    {"frSkyDome", sizeof(frSkyDomeDesc)},
};

}  // namespace

// An id out of range and a type without a description both give 0; for example, id 15
// (frStaticCollision) gives 0 and id 4 (frEntity) gives 80.
u32 qmGetEngineDescSize(s32 typeId)
{
    return typeId >= 0 && typeId < ENTITYTYPE_ENGINE_COUNT ? s_engineTypes[typeId].descSize : 0;
}

const char* qmGetEngineTypeName(s32 typeId)
{
    return typeId >= 0 && typeId < ENTITYTYPE_ENGINE_COUNT ? s_engineTypes[typeId].name : nullptr;
}

// An exact, case-sensitive linear search that returns the first matching row; a null name gives
// -1.
s32 qmFindEngineType(const char* className)
{
    if (!className)
        return -1;
    for (s32 i = 0; i < ENTITYTYPE_ENGINE_COUNT; ++i)
        if (strcmp(s_engineTypes[i].name, className) == 0)
            return i;
    return -1;
}

// The result depends only on desc, so a null description answers false whatever the assertion
// does; a null class name is reported as an empty string.
bool qmCheckDesc(const void* desc, const char* className)
{
    QM_ASSERT_TEXT(desc, "desc", "%s::PopulateDescMembers() Null description used, you will need to handle this in your construtor",
                   className ? className : "");
    return desc != nullptr;
}

const char* qmGetEntityTypeName(s32 typeId)
{
    return typeId >= 0 && typeId < ENTITYTYPE_COUNT ? kEntityTypeTable[typeId].name : nullptr;
}

s32 qmFindEntityType(const char* className)
{
    if (!className)
        return -1;
    // Returns the row's own id field rather than its position in the table.
    for (const qmEntityTypeInfo& type : kEntityTypeTable)
        if (strcmp(type.name, className) == 0)
            return type.id;
    return -1;
}

// first plus n covers exactly this type's fields only because a type's rows sit together in
// kDescFieldTable, which qmDescTableIsLaidOut asserts at compile time.
const qmDescFieldInfo* qmGetDescFields(s32 typeId, u32* count)
{
    const qmDescFieldInfo* first = nullptr;
    u32 n = 0;
    if (typeId >= 0 && typeId < ENTITYTYPE_COUNT)
        for (const qmDescFieldInfo& field : kDescFieldTable)
            if (field.type == typeId) {
                if (!first)
                    first = &field;
                ++n;
            }
    if (count)
        *count = n;
    return first;
}

bool qmPopulateDescPart(s32 typeId, const void* desc, void* part, u32 partSize)
{
    const char* name = qmGetEntityTypeName(typeId);
    // An id outside the table is named "qmEntity" in the null-description report.
    if (!qmCheckDesc(desc, name ? name : "qmEntity"))
        return false;
    const u32 size = qmGetDescPartSize(typeId);
    // A size of 0 means the type has no own part. partSize must match exactly, so a larger buffer
    // is refused as well.
    if (size == 0 || size != partSize || !part) {
        qmSystem::DebugPrint("qmPopulateDescPart(ERROR) Type %d (%s) has a part of %u bytes, not %u\n", typeId,
                             name ? name : "no class", size, partSize);
        return false;
    }
    // The part starts at the base's record end rounded up to 4; for example, a base ending at byte
    // 94 puts the part at 96.
    memcpy(part, static_cast<const u8*>(desc) + qmGetDescPartOffset(typeId), size);
    return true;
}

// ---------------------------------------------------------------- checks of descriptions read from files

namespace {

// The values of an engine part that a check looks at.
enum FieldKind : u8 { kFloats, kText, kGroove };

// offset counts from the start of the description, and count is a number of floats or of text
// bytes, depending on kind.
struct DescField {
    u16 offset;
    FieldKind kind;
    u8 count;  // floats, or the text's bytes
};

// The 10 floats from byte 0 are position, scale and orientation (3 + 3 + 4), followed by the
// 32-byte name at byte 40.
const DescField kEntityPart[] = {{0, kFloats, 10}, {offsetof(qmEntityDesc, name), kText, 32}};
const DescField kFrEntityPart[] = {{offsetof(frEntityDesc, radius), kFloats, 1},
                                   {offsetof(frEntityDesc, grooveIndex), kGroove, 1}};
const DescField kAmbientPart[] = {{offsetof(frAmbientLightDesc, colour), kFloats, 3}};
const DescField kLightPart[] = {{offsetof(frLightDesc, colour), kFloats, 3}};
const DescField kPointLightPart[] = {{offsetof(frPointLightDesc, pulsePeriod), kFloats, 4}};
const DescField kLightManagerPart[] = {{offsetof(frLightManagerDesc, ambient), kFloats, 4}};
const DescField kScriptPart[] = {{offsetof(frScriptDesc, scriptName), kText, 64},
                                 {offsetof(frScriptDesc, exitScriptName), kText, 64}};
// Depth of field, tint, scroll velocity and shading value lie side by side.
const DescField kBgMeshPart[] = {{offsetof(frBgMeshDesc, depthOfField), kFloats, 7},
                                 {offsetof(frBgMeshDesc, meshName), kText, 32}};
// minX, maxX and speed are three adjacent floats from byte 84; the u32 before them is not checked.
const DescField kScrollMeshPart[] = {{offsetof(frBgScrollMeshDesc, minX), kFloats, 3},
                                     {offsetof(frBgScrollMeshDesc, meshName), kText, 32}};
// The rates are 4 layers x 3 floats from byte 80, followed by four 64-byte layer names.
const DescField kSkyDomePart[] = {{offsetof(frSkyDomeDesc, rates), kFloats, 12},
                                  {offsetof(frSkyDomeDesc, layerNames[0]), kText, 64},
                                  {offsetof(frSkyDomeDesc, layerNames[1]), kText, 64},
                                  {offsetof(frSkyDomeDesc, layerNames[2]), kText, 64},
                                  {offsetof(frSkyDomeDesc, layerNames[3]), kText, 64}};

struct PartList {
    const DescField* fields;
    u32 count;
};

// N is deduced from the array, so a part's count cannot drift from its field list.
template <size_t N>
PartList Part(const DescField (&fields)[N])
{
    return PartList{fields, static_cast<u32>(N)};
}

// The parts after the qmEntity and frEntity parts of an engine type.
u32 OwnParts(u32 typeId, PartList* parts)
{
    // Writes at most two entries, which fits the caller's four slots after the two common parts.
    // Types not listed here, such as frPickup, get only the common checks, and the byte fields of
    // lights and meshes are never checked.
    switch (typeId) {
    case ENTITYTYPE_FRAMBIENTLIGHT: parts[0] = Part(kAmbientPart); return 1;
    case ENTITYTYPE_FRLINELIGHT:
    case ENTITYTYPE_FRSPOTLIGHT:
    case ENTITYTYPE_FRKEYLIGHT:
    case ENTITYTYPE_FRFILLLIGHT:
    case ENTITYTYPE_FRPLANARLIGHT: parts[0] = Part(kLightPart); return 1;
    case ENTITYTYPE_FRPOINTLIGHT:
        parts[0] = Part(kLightPart);
        parts[1] = Part(kPointLightPart);
        return 2;
    case ENTITYTYPE_FRLIGHTMANAGER: parts[0] = Part(kLightManagerPart); return 1;
    case ENTITYTYPE_FRSCRIPT: parts[0] = Part(kScriptPart); return 1;
    case ENTITYTYPE_FRBGMESH: parts[0] = Part(kBgMeshPart); return 1;
    case ENTITYTYPE_FRBGSCROLLMESH: parts[0] = Part(kScrollMeshPart); return 1;
    case ENTITYTYPE_FRSKYDOME: parts[0] = Part(kSkyDomePart); return 1;
    default: return 0;
    }
}

// What is wrong with a description (written into problem), or false.
bool DescProblem(u32 typeId, const u8* desc, u32 size, char* problem, size_t problemSize)
{
    // Any id up to 0xFFFF passes here; ids from ENTITYTYPE_ENGINE_COUNT up are treated as game
    // types.
    if (typeId > QM_MAX_ENTITY_TYPE) {
        std::snprintf(problem, problemSize, "type %u is not an entity type", typeId);
        return true;
    }
    const bool engineType = typeId < ENTITYTYPE_ENGINE_COUNT;
    // A game type's layout is not known here, so it needs only the 80-byte frEntity part.
    const u32 needed = engineType ? qmGetEngineDescSize(static_cast<s32>(typeId)) : sizeof(frEntityDesc);
    // In the engine table only frStaticCollision has size 0, so it is the only type refused here.
    if (needed == 0) {
        std::snprintf(problem, problemSize, "%s is not built from a description",
                      qmGetEngineTypeName(static_cast<s32>(typeId)));
        return true;
    }
    if (!desc || size < needed) {
        const char* kind = engineType ? qmGetEngineTypeName(static_cast<s32>(typeId)) : "game entity";
        // A null description is reported as having 0 bytes.
        std::snprintf(problem, problemSize, "a %s description needs %u bytes, it has %u", kind, needed,
                      desc ? size : 0);
        return true;
    }
    PartList parts[4];
    u32 partCount = 0;
    parts[partCount++] = Part(kEntityPart);
    // Every nonzero engine size except qmEntity's 72 is at least 80, so only a bare qmEntity skips
    // the frEntity checks; game types always get them.
    if (needed >= sizeof(frEntityDesc))
        parts[partCount++] = Part(kFrEntityPart);
    if (engineType)
        partCount += OwnParts(typeId, parts + partCount);
    for (u32 p = 0; p < partCount; ++p)
        for (u32 f = 0; f < parts[p].count; ++f) {
            const DescField& field = parts[p].fields[f];
            const u8* at = desc + field.offset;
            if (field.kind == kFloats) {
                for (u32 i = 0; i < field.count; ++i)
                    if (!std::isfinite(qmReadF32(at + 4 * i))) {
                        std::snprintf(problem, problemSize, "the float at byte %u is not a finite number",
                                      field.offset + 4 * i);
                        return true;
                    }
            } else if (field.kind == kText) {
                // The field must contain a zero byte somewhere in its count bytes; for example, a
                // 32-byte name with no zero fails.
                if (!std::memchr(at, 0, field.count)) {
                    std::snprintf(problem, problemSize, "the text at byte %u is not terminated in its %u bytes",
                                  field.offset, field.count);
                    return true;
                }
            } else if (static_cast<s32>(qmReadU32(at)) < -1) {
                std::snprintf(problem, problemSize, "the groove index %d is below -1", static_cast<s32>(qmReadU32(at)));
                return true;
            }
        }
    return false;
}

// A template's offset or name hash, and its index in the table.
struct KeyedTemplate {
    // Holds a template's offset during the placement checks and its name hash during the duplicate
    // check.
    u32 key;
    u32 index;
    bool operator<(const KeyedTemplate& other) const { return key < other.key; }
};

// The printf format attribute lets the compiler check each call's arguments against its format
// string.
bool TemplateFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Always returns false, so callers can write "return TemplateFail(...)" or "ok =
// TemplateFail(...)". Messages longer than 255 characters are truncated.
bool TemplateFail(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    qmSystem::DebugPrint("qmValidateTemplateFile(ERROR) %s\n", text);
    return false;
}

}  // namespace

bool qmFindDescProblem(u32 typeId, const void* desc, u32 size, char* problem, size_t problemSize)
{
    return DescProblem(typeId, static_cast<const u8*>(desc), size, problem, problemSize);
}

bool qmValidateDesc(u32 typeId, const void* desc, u32 size)
{
    // snprintf truncates any problem text longer than this 160-byte buffer.
    char problem[160];
    if (!DescProblem(typeId, static_cast<const u8*>(desc), size, problem, sizeof(problem)))
        return true;
    qmSystem::DebugPrint("qmValidateDesc(ERROR) %s\n", problem);
    return false;
}

bool qmValidateTemplateFile(const u8* data, u32 size)
{
    if (!data || size < QM_TEMPLATE_HEADER_SIZE)
        return TemplateFail("The template file is too short (%u bytes)", size);
    if (data[0] != 0)
        return TemplateFail("The template file is marked as relocated (flag %u)", data[0]);
    const u32 count = qmReadU32(data + 4);
    const u32 table = qmReadU32(data + 8);
    // Computed in 64 bits so that table + count * 8 cannot wrap; for example, a count of
    // 0x20000000 times 8 is 2^32, which would wrap to 0 as a u32.
    const u64 tableEnd = static_cast<u64>(table) + static_cast<u64>(count) * 8;
    if (table < QM_TEMPLATE_HEADER_SIZE || tableEnd > size)
        return TemplateFail("The table of %u templates at offset %u does not fit in %u bytes", count, table, size);
    // Every template holds at least its prefix and a qmEntity part.
    const u32 smallest = QM_TEMPLATE_PREFIX_SIZE + sizeof(qmEntityDesc);
    // Each template needs at least 8 + 72 = 80 bytes, so a count above size / 80 is refused before
    // the scratch array (8 bytes a template) is allocated.
    if (static_cast<u64>(count) * smallest > size)
        return TemplateFail("%u templates do not fit in %u bytes", count, size);
    // An empty file needs no scratch memory and passes.
    if (count == 0)
        return true;
    KeyedTemplate* spans = static_cast<KeyedTemplate*>(
        s_miscHeap ? s_miscHeap->AllocDebug(sizeof(KeyedTemplate) * count, __FILE__, __LINE__) : nullptr);
    if (!spans)
        return TemplateFail("No memory to check %u templates", count);
    bool ok = true;
    // A template's prefix must lie past the header, inside the file, and clear of the table's
    // bytes [table, tableEnd).
    for (u32 i = 0; i < count && ok; ++i) {
        const u32 offset = qmReadU32(data + table + 8 * i);
        if (offset < QM_TEMPLATE_HEADER_SIZE || static_cast<u64>(offset) + QM_TEMPLATE_PREFIX_SIZE > size ||
            (offset < tableEnd && offset + QM_TEMPLATE_PREFIX_SIZE > table))
            ok = TemplateFail("Template %u at offset %u lies outside the file or over its header or table", i, offset);
        // The entry is written even on failure; the loop stops at the next test of ok.
        spans[i] = KeyedTemplate{offset, i};
    }
    // With spans sorted by offset, each template's description can end at the next template's
    // start.
    if (ok)
        std::sort(spans, spans + count);
    // Each description runs to the next template, the table or the end.
    for (u32 s = 0; s < count && ok; ++s) {
        const u32 offset = spans[s].key;
        // For example, with templates at 12 and 100 and the table at 60, the first description
        // runs from 20 to 60, which is 40 bytes.
        u64 end = size;
        if (s + 1 < count)
            end = spans[s + 1].key;
        if (table > offset && table < end)
            end = table;
        // This also catches two templates at the same offset: the next key equals offset, which is
        // less than offset + 8.
        if (end < static_cast<u64>(offset) + QM_TEMPLATE_PREFIX_SIZE) {
            ok = TemplateFail("Template %u at offset %u overlaps another template", spans[s].index, offset);
            break;
        }
        const u8* entry = data + offset;
        // The name hash is at entry + 0, and the type id follows it.
        const u32 typeId = qmReadU32(entry + 4);
        char problem[160];
        // The size passed is all bytes up to end, so a description may be longer than its type
        // needs but never shorter.
        if (DescProblem(typeId, entry + QM_TEMPLATE_PREFIX_SIZE,
                        static_cast<u32>(end - offset - QM_TEMPLATE_PREFIX_SIZE), problem, sizeof(problem)))
            ok = TemplateFail("Template %u (type %u): %s", spans[s].index, typeId, problem);
    }
    // Templates are found by name hash: two with the same hash would hide
    // the second.
    if (ok) {
        // Reuses the scratch array with name-hash keys, re-reading each offset from the table;
        // those offsets were validated above.
        for (u32 i = 0; i < count; ++i)
            spans[i] = KeyedTemplate{qmReadU32(data + qmReadU32(data + table + 8 * i)), i};
        std::sort(spans, spans + count);
        // After sorting, equal hashes sit next to each other; the lower template index is reported
        // first.
        for (u32 s = 1; s < count && ok; ++s)
            if (spans[s].key == spans[s - 1].key)
                ok = TemplateFail("Templates %u and %u have the same name hash 0x%08X",
                                  std::min(spans[s - 1].index, spans[s].index),
                                  std::max(spans[s - 1].index, spans[s].index), spans[s].key);
    }
    // Every path after the allocation reaches this point, including the break above.
    qmHeap::Free(spans);
    return ok;
}

// ---------------------------------------------------------------- references inside layouts

namespace {

// Each array lists the description byte offsets of 32-bit record indices. One array can serve
// several types, as kBossSplines and kBeastEntities do.
const u16 kPlatformSplines[] = {100};
const u16 kLadderSplines[] = {84};
const u16 kBeastEntities[] = {2656};
const u16 kCageEntities[] = {2592};
const u16 kToadEntities[] = {2772, 2776, 2780, 2784, 2788, 2792, 2796, 2800, 2804, 2808, 2812, 2816, 2820, 2824};
const u16 kTunstallEntities[] = {2748, 2752};
const u16 kBossSplines[] = {2756, 2760, 2764, 2768};
const u16 kHelicopterEntities[] = {2584, 2588};
const u16 kVaultEntities[] = {80, 84, 88, 92};
const u16 kBatManagerEntities[] = {176, 180};
const u16 kMugsbyEntities[] = {2736, 2740, 2744, 2748, 2752};
const u16 kFollowerSplines[] = {104};
const u16 kKingSplines[] = {2864};
const u16 kTransformationEntities[] = {80, 84, 88};
const u16 kCopterSplines[] = {2580};

template <size_t N>
constexpr u32 Count(const u16 (&)[N])
{
    return static_cast<u32>(N);
}

// Fields in order: entity references, their count, spline references, their count, list field,
// list start.
const qmDescReferences kPlatform = {nullptr, 0, kPlatformSplines, Count(kPlatformSplines), 0, 0};
const qmDescReferences kLadder = {nullptr, 0, kLadderSplines, Count(kLadderSplines), 0, 0};
const qmDescReferences kBeast = {kBeastEntities, Count(kBeastEntities), nullptr, 0, 2660, 2664};
const qmDescReferences kCage = {kCageEntities, Count(kCageEntities), nullptr, 0, 0, 0};
const qmDescReferences kToad = {kToadEntities, Count(kToadEntities), nullptr, 0, 2828, 2964};
const qmDescReferences kTunstall = {kTunstallEntities, Count(kTunstallEntities), kBossSplines, Count(kBossSplines), 0,
                                    0};
const qmDescReferences kHelicopter = {kHelicopterEntities, Count(kHelicopterEntities), nullptr, 0, 0, 0};
const qmDescReferences kVault = {kVaultEntities, Count(kVaultEntities), nullptr, 0, 0, 0};
const qmDescReferences kSlab = {kBeastEntities, Count(kBeastEntities), nullptr, 0, 0, 0};
const qmDescReferences kBatManager = {kBatManagerEntities, Count(kBatManagerEntities), nullptr, 0, 0, 0};
const qmDescReferences kMugsby = {kMugsbyEntities, Count(kMugsbyEntities), kBossSplines, Count(kBossSplines), 0, 0};
const qmDescReferences kFollower = {nullptr, 0, kFollowerSplines, Count(kFollowerSplines), 0, 0};
const qmDescReferences kKing = {nullptr, 0, kKingSplines, Count(kKingSplines), 2860, 2944};
const qmDescReferences kTransformation = {kTransformationEntities, Count(kTransformationEntities), nullptr, 0, 0, 0};
const qmDescReferences kCopter = {nullptr, 0, kCopterSplines, Count(kCopterSplines), 0, 0};

}  // namespace

const qmDescReferences* qmGetDescReferences(u32 typeId)
{
    // Matched by raw type number; two ids share kLadder and two share kSlab.
    switch (typeId) {
    case 8: return &kPlatform;
    case 48:
    case 131: return &kLadder;
    case 50: return &kBeast;
    case 53: return &kCage;
    case 77: return &kToad;
    case 88: return &kTunstall;
    case 98: return &kHelicopter;
    case 99: return &kVault;
    case 100:
    case 130: return &kSlab;
    case 101: return &kBatManager;
    case 105: return &kMugsby;
    case 117: return &kFollower;
    case 121: return &kKing;
    case 140: return &kTransformation;
    case 143: return &kCopter;
    default: return nullptr;
    }
}

// Returns the largest referenced offset + 4. For kToad, the entities reach 2828 and the list
// reaches max(2828, 2964) + 4 = 2968, so the result is 2968.
u32 qmGetDescReferencesEnd(u32 typeId)
{
    const qmDescReferences* refs = qmGetDescReferences(typeId);
    if (!refs)
        return 0;
    u32 end = 0;
    for (u32 i = 0; i < refs->entityRefCount; ++i)
        end = std::max<u32>(end, refs->entityRefs[i] + 4u);
    for (u32 i = 0; i < refs->splineRefCount; ++i)
        end = std::max<u32>(end, refs->splineRefs[i] + 4u);
    // A listField of 0 means no list, and listStart is then ignored. Only the list's first slot
    // counts, not any entries after it.
    if (refs->listField)
        end = std::max<u32>(end, std::max<u32>(refs->listField, refs->listStart) + 4u);
    return end;
}
