// Entity descriptions: the flat little-endian records that levels and the
// entity template file hold, one per placed entity. A description is the
// concatenation of the parts of the entity's class chain, base class first:
// the qmEntity part (bytes 0-71), the frEntity part (72-79), then the part of
// each further class. The structures below are those layouts; each class's
// populator copies its own part into the object.
//
// Descriptions are read in place from loaded data and may sit at any
// address: copy a part out with ReadDescPart (memcpy), never cast.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmTypes.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "descriptions are read as little-endian in place");

// The engine's entity type ids: the index into the entity factory table.
enum {
    ENTITYTYPE_FRDESTRUCTIBLE = 0,
    ENTITYTYPE_FRBGMESH = 1,
    ENTITYTYPE_FRLIGHTMANAGER = 2,
    ENTITYTYPE_QMENTITY = 3,
    ENTITYTYPE_FRENTITY = 4,
    ENTITYTYPE_FRLINELIGHT = 5,
    ENTITYTYPE_FRCOMBATENTITY = 6,
    ENTITYTYPE_FRPICKUP = 7,
    ENTITYTYPE_FRMOVINGPLATFORM = 8,
    ENTITYTYPE_FRSCRIPT = 9,
    ENTITYTYPE_FRPLANARLIGHT = 10,
    ENTITYTYPE_FRPOINTLIGHT = 11,
    ENTITYTYPE_FRSPOTLIGHT = 12,
    ENTITYTYPE_FRKEYLIGHT = 13,
    ENTITYTYPE_FRAMBIENTLIGHT = 14,
    ENTITYTYPE_FRSTATICCOLLISION = 15,
    ENTITYTYPE_FRFILLLIGHT = 16,
    ENTITYTYPE_FRBGSCROLLMESH = 17,
    ENTITYTYPE_FRSOFTBODY = 18,
    ENTITYTYPE_FRSKYDOME = 19,
    ENTITYTYPE_ENGINE_COUNT = 20,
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
