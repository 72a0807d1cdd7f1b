// Entity descriptions: the flat little-endian records that levels and the
// entity template file hold, one per placed entity. A description is the
// concatenation of the parts of the entity's class chain, base class first:
// the qmEntity part (bytes 0-71), the frEntity part (72-79), then the part of
// each further class. The entity type table (qmEntityTypes.inc) gives every
// class's base and part layout; from it come the ENTITYTYPE_ ids,
// InheritsType, each type's description size and part offset and the
// populator's copy. The structures below are the engine classes' layouts,
// checked against the table at compile time; each class's populator copies
// its own part into the object.
//
// Descriptions are read in place from loaded data and may sit at any
// address: copy a part out with ReadDescPart (memcpy), never cast.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmTypes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "descriptions are read as little-endian in place");

// The entity type ids (qmEntityTypes.inc): the index into the entity
// factory table. Ids below ENTITYTYPE_ENGINE_COUNT are the engine's own
// classes; the game supplies the creators of the others.
enum {
#define QM_ENTITY_TYPE(id, ENUM, Class, BASE, populator) ENTITYTYPE_##ENUM = id,
#define QM_DESC_FIELD(ENUM, offset, kind, count, name)
#include "framework/qmEntityTypes.inc"
#undef QM_ENTITY_TYPE
#undef QM_DESC_FIELD
    ENTITYTYPE_ENGINE_COUNT = 20,
    ENTITYTYPE_COUNT = 148,
    ENTITYTYPE_INVALID = 149,
};

// Every entity, bytes 0-71.
struct qmEntityDesc {
    f32 position[3];
    f32 scale[3];  // a negative x means facing left
    f32 orientation[4];  // w, x, y, z
    char name[32];  // zero-terminated; its hash (seed 123456789) is the name hash
};

// Every frEntity, bytes 72-79.
struct frEntityDesc {
    qmEntityDesc entity;
    f32 radius;  // off-screen and proximity radius; negative: never despawned
    s32 grooveIndex;  // -1 = none
};

// frPickup and frSoftBody add nothing.
typedef frEntityDesc frPickupDesc;
typedef frEntityDesc frSoftBodyDesc;

// frAmbientLight, bytes 80-91.
struct frAmbientLightDesc {
    frEntityDesc base;
    f32 colour[3];
};

// frLineLight, frSpotLight, frKeyLight, frFillLight and frPlanarLight, bytes
// 80-95: four light group flag bytes (each non-zero byte sets bit 0..3 of the
// group mask) and the colour.
struct frLightDesc {
    frEntityDesc base;
    u8 groupFlags[4];
    f32 colour[3];
};
typedef frLightDesc frLineLightDesc;
typedef frLightDesc frSpotLightDesc;
typedef frLightDesc frKeyLightDesc;
typedef frLightDesc frFillLightDesc;
typedef frLightDesc frPlanarLightDesc;

// frPointLight, bytes 80-111.
struct frPointLightDesc {
    frLightDesc light;
    f32 pulsePeriod;  // seconds, 0 = no pulse
    f32 minIntensity;
    f32 maxIntensity;
    f32 pulseTime;  // seconds
};

// frLightManager, bytes 80-95: the global ambient colour and a fourth value
// that is stored and not read.
struct frLightManagerDesc {
    frEntityDesc base;
    f32 ambient[3];
    f32 extra;
};

// frScript, bytes 80-211.
struct frScriptDesc {
    frEntityDesc base;
    u32 triggerKind;
    char scriptName[64];
    char exitScriptName[64];
};

// frBgMesh, bytes 80-151.
struct frBgMeshDesc {
    frEntityDesc base;
    u8 isStatic;  // 1 static mesh, 0 animated mesh
    u8 groupFlags[4];
    u8 tintAlphaOn;
    u8 drawFlagSwitch;  // draw flag 1: receives depth fog
    u8 spare;
    f32 depthOfField;
    f32 tint[3];
    f32 scrollVelocity[2];
    f32 shadingValue;
    u32 shadingIndex;  // used as a byte; above 6 means 6
    char meshName[32];  // without a colon: the environment's package, .gr2
};

// frBgScrollMesh, bytes 80-127.
struct frBgScrollMeshDesc {
    frEntityDesc base;
    u32 unused;
    f32 minX;
    f32 maxX;
    f32 speed;  // world units per second
    char meshName[32];
};

// frSkyDome, bytes 80-383: four layers, rotation rates first, then names.
struct frSkyDomeDesc {
    enum { kLayerCount = 4 };
    frEntityDesc base;
    f32 rates[kLayerCount][3];  // radians per second
    char layerNames[kLayerCount][64];
};

#define QM_DESC_OFFSET_IS(type, member, offset) \
    static_assert(offsetof(type, member) == (offset), #type "." #member " is at byte " #offset)

QM_DESC_OFFSET_IS(qmEntityDesc, position, 0);
QM_DESC_OFFSET_IS(qmEntityDesc, scale, 12);
QM_DESC_OFFSET_IS(qmEntityDesc, orientation, 24);
QM_DESC_OFFSET_IS(qmEntityDesc, name, 40);
static_assert(sizeof(qmEntityDesc) == 72, "qmEntity part is 72 bytes");
QM_DESC_OFFSET_IS(frEntityDesc, radius, 72);
QM_DESC_OFFSET_IS(frEntityDesc, grooveIndex, 76);
static_assert(sizeof(frEntityDesc) == 80, "frEntity part ends at byte 80");
QM_DESC_OFFSET_IS(frAmbientLightDesc, colour, 80);
static_assert(sizeof(frAmbientLightDesc) == 92, "frAmbientLight description is 92 bytes");
QM_DESC_OFFSET_IS(frLightDesc, groupFlags, 80);
QM_DESC_OFFSET_IS(frLightDesc, colour, 84);
static_assert(sizeof(frLightDesc) == 96, "light description is 96 bytes");
QM_DESC_OFFSET_IS(frPointLightDesc, pulsePeriod, 96);
QM_DESC_OFFSET_IS(frPointLightDesc, minIntensity, 100);
QM_DESC_OFFSET_IS(frPointLightDesc, maxIntensity, 104);
QM_DESC_OFFSET_IS(frPointLightDesc, pulseTime, 108);
static_assert(sizeof(frPointLightDesc) == 112, "frPointLight description is 112 bytes");
QM_DESC_OFFSET_IS(frLightManagerDesc, ambient, 80);
QM_DESC_OFFSET_IS(frLightManagerDesc, extra, 92);
static_assert(sizeof(frLightManagerDesc) == 96, "frLightManager description is 96 bytes");
QM_DESC_OFFSET_IS(frScriptDesc, triggerKind, 80);
QM_DESC_OFFSET_IS(frScriptDesc, scriptName, 84);
QM_DESC_OFFSET_IS(frScriptDesc, exitScriptName, 148);
static_assert(sizeof(frScriptDesc) == 212, "frScript description is 212 bytes");
QM_DESC_OFFSET_IS(frBgMeshDesc, isStatic, 80);
QM_DESC_OFFSET_IS(frBgMeshDesc, groupFlags, 81);
QM_DESC_OFFSET_IS(frBgMeshDesc, tintAlphaOn, 85);
QM_DESC_OFFSET_IS(frBgMeshDesc, drawFlagSwitch, 86);
QM_DESC_OFFSET_IS(frBgMeshDesc, spare, 87);
QM_DESC_OFFSET_IS(frBgMeshDesc, depthOfField, 88);
QM_DESC_OFFSET_IS(frBgMeshDesc, tint, 92);
QM_DESC_OFFSET_IS(frBgMeshDesc, scrollVelocity, 104);
QM_DESC_OFFSET_IS(frBgMeshDesc, shadingValue, 112);
QM_DESC_OFFSET_IS(frBgMeshDesc, shadingIndex, 116);
QM_DESC_OFFSET_IS(frBgMeshDesc, meshName, 120);
static_assert(sizeof(frBgMeshDesc) == 152, "frBgMesh description is 152 bytes");
QM_DESC_OFFSET_IS(frBgScrollMeshDesc, unused, 80);
QM_DESC_OFFSET_IS(frBgScrollMeshDesc, minX, 84);
QM_DESC_OFFSET_IS(frBgScrollMeshDesc, maxX, 88);
QM_DESC_OFFSET_IS(frBgScrollMeshDesc, speed, 92);
QM_DESC_OFFSET_IS(frBgScrollMeshDesc, meshName, 96);
static_assert(sizeof(frBgScrollMeshDesc) == 128, "frBgScrollMesh description is 128 bytes");
QM_DESC_OFFSET_IS(frSkyDomeDesc, rates, 80);
QM_DESC_OFFSET_IS(frSkyDomeDesc, layerNames, 128);
static_assert(offsetof(frSkyDomeDesc, rates[3]) == 116, "sky dome layer 3 rates at byte 116");
static_assert(offsetof(frSkyDomeDesc, layerNames[3]) == 320, "sky dome layer 3 name at byte 320");
static_assert(sizeof(frSkyDomeDesc) == 384, "frSkyDome description is 384 bytes");

#undef QM_DESC_OFFSET_IS

// ---------------------------------------------------------------- the type table

enum qmDescPopulator : u8 {
    kDescPopulator_NONE,  // the class has no populator: its record is its base's
    kDescPopulator_EMPTY,  // its populator copies nothing
    kDescPopulator_PART,  // its populator copies its own part
};

enum qmDescFieldKind : u8 {
    kDescField_U8,
    kDescField_U32,
    kDescField_S32,
    kDescField_F32,
    kDescField_W32,  // a 32-bit value whose meaning belongs to the class
    kDescField_TEXT,
};

struct qmEntityTypeInfo {
    s32 id;
    const char* name;  // the class name, also the creator's type name
    s32 base;  // the direct base's id; the root names itself
    qmDescPopulator populator;
};

struct qmDescFieldInfo {
    s32 type;
    u16 offset;  // from the start of the whole record
    qmDescFieldKind kind;
    u16 count;  // values, or the text's bytes
    const char* name;  // the writer's name of the field
};

inline constexpr qmEntityTypeInfo kEntityTypeTable[] = {
#define QM_ENTITY_TYPE(id, ENUM, Class, BASE, populator) {id, #Class, ENTITYTYPE_##BASE, kDescPopulator_##populator},
#define QM_DESC_FIELD(ENUM, offset, kind, count, name)
#include "framework/qmEntityTypes.inc"
#undef QM_ENTITY_TYPE
#undef QM_DESC_FIELD
};

inline constexpr qmDescFieldInfo kDescFieldTable[] = {
#define QM_ENTITY_TYPE(id, ENUM, Class, BASE, populator)
#define QM_DESC_FIELD(ENUM, offset, kind, count, name) {ENTITYTYPE_##ENUM, offset, kDescField_##kind, count, name},
#include "framework/qmEntityTypes.inc"
#undef QM_ENTITY_TYPE
#undef QM_DESC_FIELD
};

inline constexpr u32 kDescFieldCount = sizeof(kDescFieldTable) / sizeof(kDescFieldTable[0]);

// The bytes a field occupies.
constexpr u32 qmDescFieldBytes(const qmDescFieldInfo& field)
{
    return field.kind == kDescField_U8 || field.kind == kDescField_TEXT ? field.count : 4u * field.count;
}

// True when the tag is the base type or derives from it (following the base
// column); false for a tag or base outside 0 to ENTITYTYPE_COUNT - 1.
// Gameplay code asks this instead of run-time type information.
constexpr bool InheritsType(u32 tag, u32 baseType)
{
    if (tag >= ENTITYTYPE_COUNT || baseType >= ENTITYTYPE_COUNT)
        return false;
    for (;;) {
        if (tag == baseType)
            return true;
        const u32 parent = static_cast<u32>(kEntityTypeTable[tag].base);
        if (parent == tag)
            return false;
        tag = parent;
    }
}

// The end of the type's whole description record (its last non-empty
// part's last byte + 1); 0 outside the table.
constexpr u32 qmGetDescSize(s32 typeId)
{
    if (typeId < 0 || typeId >= ENTITYTYPE_COUNT)
        return 0;
    const qmEntityTypeInfo& type = kEntityTypeTable[typeId];
    if (type.populator == kDescPopulator_PART) {
        u32 end = 0;
        for (const qmDescFieldInfo& field : kDescFieldTable)
            if (field.type == typeId)
                end = field.offset + qmDescFieldBytes(field);
        return end;
    }
    return type.base == typeId ? 0 : qmGetDescSize(type.base);
}

// Where the type's own part starts: its base's record end rounded up to 4
// (0 for the root).
constexpr u32 qmGetDescPartOffset(s32 typeId)
{
    if (typeId < 0 || typeId >= ENTITYTYPE_COUNT || kEntityTypeTable[typeId].base == typeId)
        return 0;
    return (qmGetDescSize(kEntityTypeTable[typeId].base) + 3u) & ~3u;
}

// The bytes of the type's own part (0 for none and empty).
constexpr u32 qmGetDescPartSize(s32 typeId)
{
    if (typeId < 0 || typeId >= ENTITYTYPE_COUNT || kEntityTypeTable[typeId].populator != kDescPopulator_PART)
        return 0;
    return qmGetDescSize(typeId) - qmGetDescPartOffset(typeId);
}

// The offset of a named field of the type's class chain, or -1.
constexpr s32 qmFindDescFieldOffset(s32 typeId, const char* name)
{
    while (typeId >= 0 && typeId < ENTITYTYPE_COUNT) {
        for (const qmDescFieldInfo& field : kDescFieldTable) {
            if (field.type != typeId)
                continue;
            u32 i = 0;
            while (field.name[i] && field.name[i] == name[i])
                ++i;
            if (field.name[i] == name[i])
                return field.offset;
        }
        if (kEntityTypeTable[typeId].base == typeId)
            break;
        typeId = kEntityTypeTable[typeId].base;
    }
    return -1;
}

// The table's own check: rows in id order, each base a row before the
// root, the fields of a type together and only for PART rows, and each
// field at the offset the layout rules give it (bytes packed, 32-bit values
// and texts at multiples of 4).
constexpr bool qmDescTableIsLaidOut()
{
    for (s32 i = 0; i < ENTITYTYPE_COUNT; ++i) {
        const qmEntityTypeInfo& type = kEntityTypeTable[i];
        if (type.id != i || type.base < 0 || type.base >= ENTITYTYPE_COUNT)
            return false;
        u32 at = qmGetDescPartOffset(i);
        u32 fields = 0;
        for (u32 f = 0; f < kDescFieldCount; ++f) {
            const qmDescFieldInfo& field = kDescFieldTable[f];
            if (field.type != i)
                continue;
            if (fields > 0 && kDescFieldTable[f - 1].type != i)
                return false;
            const u32 align = field.kind == kDescField_U8 ? 1u : 4u;
            at = (at + align - 1) & ~(align - 1);
            if (field.offset != at || field.count == 0)
                return false;
            at += qmDescFieldBytes(field);
            ++fields;
        }
        if ((fields > 0) != (type.populator == kDescPopulator_PART))
            return false;
        // Every chain ends at the root, qmEntity.
        s32 walk = i;
        for (u32 depth = 0; kEntityTypeTable[walk].base != walk; ++depth) {
            if (depth > ENTITYTYPE_COUNT)
                return false;
            walk = kEntityTypeTable[walk].base;
        }
        if (walk != ENTITYTYPE_QMENTITY)
            return false;
    }
    return true;
}

static_assert(sizeof(kEntityTypeTable) / sizeof(kEntityTypeTable[0]) == ENTITYTYPE_COUNT, "148 entity types");
static_assert(qmDescTableIsLaidOut(), "qmEntityTypes.inc: a row breaks the layout rules");
// Where the common parts end.
static_assert(qmGetDescSize(ENTITYTYPE_QMENTITY) == 72 && qmGetDescSize(ENTITYTYPE_FRENTITY) == 80 &&
              qmGetDescSize(ENTITYTYPE_FRCOMBATENTITY) == 80);
static_assert(qmGetDescSize(ENTITYTYPE_GECOMBATENTITY) == 2580 && qmGetDescSize(ENTITYTYPE_ENEMYENTITY) == 2656 &&
              qmGetDescSize(ENTITYTYPE_BOSSENTITY) == 2656 && qmGetDescSize(ENTITYTYPE_GEDESTRUCTIBLE) == 2652 &&
              qmGetDescSize(ENTITYTYPE_NPCENTITY) == 2736 && qmGetDescSize(ENTITYTYPE_PLAYER) == 2584);
static_assert(qmGetDescSize(ENTITYTYPE_BEE) == 2752, "a Bee description is 2752 bytes");
static_assert(qmGetDescPartOffset(ENTITYTYPE_SWITCHENTITY3D) == 2588, "the SwitchEntity3d part starts at 2588");

// The engine's description structures are the table's rows: same sizes,
// same offsets.
#define QM_DESC_FIELD_IS(type, name, structure, member) \
    static_assert(qmFindDescFieldOffset(type, name) == static_cast<s32>(offsetof(structure, member)), #structure "." #member)
QM_DESC_FIELD_IS(ENTITYTYPE_QMENTITY, "position", qmEntityDesc, position);
QM_DESC_FIELD_IS(ENTITYTYPE_QMENTITY, "scale", qmEntityDesc, scale);
QM_DESC_FIELD_IS(ENTITYTYPE_QMENTITY, "orientation", qmEntityDesc, orientation);
QM_DESC_FIELD_IS(ENTITYTYPE_QMENTITY, "name", qmEntityDesc, name);
QM_DESC_FIELD_IS(ENTITYTYPE_FRENTITY, "radius", frEntityDesc, radius);
QM_DESC_FIELD_IS(ENTITYTYPE_FRENTITY, "groove", frEntityDesc, grooveIndex);
QM_DESC_FIELD_IS(ENTITYTYPE_FRAMBIENTLIGHT, "colour", frAmbientLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRLINELIGHT, "group_flags", frLightDesc, groupFlags);
QM_DESC_FIELD_IS(ENTITYTYPE_FRLINELIGHT, "colour", frLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSPOTLIGHT, "colour", frLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRKEYLIGHT, "colour", frLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRFILLLIGHT, "colour", frLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPLANARLIGHT, "colour", frLightDesc, colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "group_flags", frPointLightDesc, light.groupFlags);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "colour", frPointLightDesc, light.colour);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "pulse_period", frPointLightDesc, pulsePeriod);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "min_intensity", frPointLightDesc, minIntensity);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "max_intensity", frPointLightDesc, maxIntensity);
QM_DESC_FIELD_IS(ENTITYTYPE_FRPOINTLIGHT, "pulse_time", frPointLightDesc, pulseTime);
QM_DESC_FIELD_IS(ENTITYTYPE_FRLIGHTMANAGER, "ambient", frLightManagerDesc, ambient);
QM_DESC_FIELD_IS(ENTITYTYPE_FRLIGHTMANAGER, "extra", frLightManagerDesc, extra);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSCRIPT, "trigger", frScriptDesc, triggerKind);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSCRIPT, "script", frScriptDesc, scriptName);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSCRIPT, "exit_script", frScriptDesc, exitScriptName);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "static", frBgMeshDesc, isStatic);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "group_flags", frBgMeshDesc, groupFlags);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "tint_alpha", frBgMeshDesc, tintAlphaOn);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "draw_flag", frBgMeshDesc, drawFlagSwitch);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "spare", frBgMeshDesc, spare);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "depth_of_field", frBgMeshDesc, depthOfField);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "tint", frBgMeshDesc, tint);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "scroll_velocity", frBgMeshDesc, scrollVelocity);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "shading_value", frBgMeshDesc, shadingValue);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "shading_index", frBgMeshDesc, shadingIndex);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGMESH, "mesh", frBgMeshDesc, meshName);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGSCROLLMESH, "unused", frBgScrollMeshDesc, unused);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGSCROLLMESH, "min_x", frBgScrollMeshDesc, minX);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGSCROLLMESH, "max_x", frBgScrollMeshDesc, maxX);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGSCROLLMESH, "speed", frBgScrollMeshDesc, speed);
QM_DESC_FIELD_IS(ENTITYTYPE_FRBGSCROLLMESH, "mesh", frBgScrollMeshDesc, meshName);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSKYDOME, "layer0_rates", frSkyDomeDesc, rates[0]);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSKYDOME, "layer3_rates", frSkyDomeDesc, rates[3]);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSKYDOME, "layer0_name", frSkyDomeDesc, layerNames[0]);
QM_DESC_FIELD_IS(ENTITYTYPE_FRSKYDOME, "layer3_name", frSkyDomeDesc, layerNames[3]);
#undef QM_DESC_FIELD_IS
static_assert(qmGetDescSize(ENTITYTYPE_FRBGMESH) == sizeof(frBgMeshDesc) &&
              qmGetDescSize(ENTITYTYPE_FRLIGHTMANAGER) == sizeof(frLightManagerDesc) &&
              qmGetDescSize(ENTITYTYPE_FRLINELIGHT) == sizeof(frLightDesc) &&
              qmGetDescSize(ENTITYTYPE_FRPOINTLIGHT) == sizeof(frPointLightDesc) &&
              qmGetDescSize(ENTITYTYPE_FRSCRIPT) == sizeof(frScriptDesc) &&
              qmGetDescSize(ENTITYTYPE_FRAMBIENTLIGHT) == sizeof(frAmbientLightDesc) &&
              qmGetDescSize(ENTITYTYPE_FRBGSCROLLMESH) == sizeof(frBgScrollMeshDesc) &&
              qmGetDescSize(ENTITYTYPE_FRSKYDOME) == sizeof(frSkyDomeDesc) &&
              qmGetDescSize(ENTITYTYPE_FRPICKUP) == sizeof(frPickupDesc),
              "the engine's description structures match the type table");

// The class name of any type id 0..147 ("Bee", "frPointLight" ...), or null.
const char* qmGetEntityTypeName(s32 typeId);
// The type id of a class name (exact), or -1.
s32 qmFindEntityType(const char* className);
// The fields of the type's own part, in order (count in *count; null and 0
// for a type without a part or outside the table).
const qmDescFieldInfo* qmGetDescFields(s32 typeId, u32* count);

// The populator of a class's own part: checks the description (a null one
// is reported as "<Class>::PopulateDescMembers() Null description used,
// ...", the class named by the type id) and copies bytes
// [qmGetDescPartOffset, qmGetDescSize) of it into part, which holds exactly
// qmGetDescPartSize(typeId) bytes. False, with part untouched, for a null
// description, a type without a part or a part of another size (reported).
bool qmPopulateDescPart(s32 typeId, const void* desc, void* part, u32 partSize);

// The description size of an engine entity type (the part of its class
// chain), 0 for types that are not built from a description.
u32 qmGetEngineDescSize(s32 typeId);
// The class name of an engine entity type ("qmEntity", "frPointLight" ...),
// null for other ids.
const char* qmGetEngineTypeName(s32 typeId);
// The engine type id named (exact), or -1.
s32 qmFindEngineType(const char* className);

// The check every populator starts with: reports a null description in the
// form "<class>::PopulateDescMembers() Null description used, ..." and
// answers whether the description may be read.
bool qmCheckDesc(const void* desc, const char* className);

// Type ids are 16-bit where levels store them; larger ids name no type.
constexpr u32 QM_MAX_ENTITY_TYPE = 0xFFFF;

// The checks a description read from a file passes before an entity is
// built from it, given the bytes it may use from its start (size). An engine
// type needs its whole description (a type not built from a description is
// refused), a game type (ENTITYTYPE_ENGINE_COUNT to QM_MAX_ENTITY_TYPE) at
// least the frEntity part its description starts with; every float of the
// engine parts is finite, every text terminated inside its field, the
// groove index -1 or more. Reports the first failure ("qmValidateDesc(ERROR)
// ...") and answers false.
bool qmValidateDesc(u32 typeId, const void* desc, u32 size);
// The same check without the report: true, with the fault written into
// problem (a terminated text of at most problemSize bytes), when the
// description is refused. The tools word their errors with it.
bool qmFindDescProblem(u32 typeId, const void* desc, u32 size, char* problem, size_t problemSize);

// Entity template file ("autoload:entitytypesdescdef.edb"). Little-endian,
// offsets from the start of the file:
//   0    u8       relocated flag, 0 as stored (offsets are resolved when
//                 read; the data is never marked)
//   4    u32      template count N (0 allowed)
//   8    u32      offset T of the template table
//   T    8 x N    per template: u32 offset of the template, u32 not read
// Template: u32 name hash (qmHash of the template's name,
// QM_NAME_HASH_SEED), u32 entity type id, then the entity's description,
// which runs to the next template or the template table, or to the end of
// the file.
constexpr u32 QM_TEMPLATE_HEADER_SIZE = 12;
constexpr u32 QM_TEMPLATE_PREFIX_SIZE = 8;

// The whole template file is checked before use: the flag, the table and
// every template inside the file and clear of the header, the table and
// each other, no two templates with the same name hash, and each
// description by qmValidateDesc. Reports the first failure
// ("qmValidateTemplateFile(ERROR) ...") and answers false. Scratch memory
// (8 bytes a template) comes from the Miscellaneous heap.
bool qmValidateTemplateFile(const u8* data, u32 size);

// References to other records of a level layout kept in descriptions, as
// 32-bit record indices (-1 none), by description byte offset: entity
// references name entity records, spline references spline records, and an
// entity list is a run of entity references stored from listStart up to
// the first -1 (listField is the description's field for the list).
struct qmDescReferences {
    const u16* entityRefs;
    u32 entityRefCount;
    const u16* splineRefs;
    u32 splineRefCount;
    u16 listField;  // 0: no list
    u16 listStart;
};
// The references of a type's descriptions, or null for a type that has
// none.
const qmDescReferences* qmGetDescReferences(u32 typeId);
// The bytes a description of the type must hold for its reference fields
// (the list's own entries not counted); 0 without references.
u32 qmGetDescReferencesEnd(u32 typeId);

// Copies a part out of a description (any alignment).
template <typename T>
inline void ReadDescPart(T& out, const void* desc)
{
    memcpy(&out, desc, sizeof(T));
}

// The light group mask of four flag bytes: bit i set for each non-zero byte.
inline u32 qmLightGroupMask(const u8 flags[4])
{
    u32 mask = 0;
    for (u32 i = 0; i < 4; ++i)
        if (flags[i])
            mask |= 1u << i;
    return mask;
}
