/*
 * Maps per-selector feature masks to indices in a fixed table of shader programs and fills that
 * table from a program list in a package. Each selector packs its boolean arguments into a mask,
 * one bit per argument in parameter order. The mask indexes a compile-time table, either ranked
 * from a validity rule or listed by hand, and static_assert checks that it covers the selector's
 * program range exactly. LoadPrograms runs once: it loads the package, reads the list into
 * s_programs through SetProgramShader, and then unloads the package. ReleaseAll drops every
 * reference and clears the flags so loading can run again.
 */
#include "render/qmShaders.h"

#include <cstring>

#include "base/qmAssert.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "render/qmRenderDevice.h"
#include "render/qmShaderData.h"
#include "render/qmShaderProgram.h"
#include "win32/Sync.h"
#include "win32/Time.h"

namespace {

// Zero-initialised, so programs hold null shaders until loaded. Select hands out pointers into
// this array even before loading.
qmShaderProgram s_programs[qmShaders::kProgramCount] = {};
bool s_bInitialized = false;
// Set when LoadPrograms could not fill the table.
bool s_loadFailed = false;

constexpr s16 kNone = -1;

// Yields 0 or 1, so validity rules can add bits to count them.
constexpr u32 Bit(u32 mask, u32 bit)
{
    return (mask >> bit) & 1u;
}

// Which feature masks exist, per selector.
constexpr bool ValidAnim2d(u32 m)
{
    // Bits 2 and 3 allow 3 of 4 combinations and bits 5 to 7 allow 4 of 8. Bits 0, 1 and 4 are
    // free, giving 3 × 4 × 8 = 96 valid masks.
    return !(Bit(m, 2) && Bit(m, 3)) && Bit(m, 5) + Bit(m, 6) + Bit(m, 7) <= 1;
}
constexpr bool ValidParticle(u32 m)
{
    // Bits 1 and 2 exclude each other: 3/4 of 16 masks, 12.
    return !(Bit(m, 1) && Bit(m, 2));
}
constexpr bool ValidParticle2(u32 m)
{
    // Bits 0 and 1 exclude each other: 6 of 8 masks.
    return !(Bit(m, 0) && Bit(m, 1));
}
constexpr bool ValidMesh(u32 m)
{
    // With bit 6 set, only bit 2 is free and bit 8 is required, giving 2 masks. Without it, bits 1
    // and 7 exclude each other: 3/4 of 256 is 192. The total is 194.
    if (Bit(m, 6)) {
        const u32 excluded = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7);
        return (m & excluded) == 0 && Bit(m, 8);
    }
    return !(Bit(m, 1) && Bit(m, 7));
}
constexpr bool ValidAll(u32)
{
    return true;
}
constexpr bool ValidTangentMesh(u32 m)
{
    // Bits 1/12 and 10/11 each allow 3 combinations. Bits 4 to 6 form a chain with 4 combinations,
    // and bit 7 needs bit 13, giving 3. Bits 0, 2, 3, 8 and 9 are free (32). 3 × 3 × 4 × 3 × 32 =
    // 3456.
    return !(Bit(m, 1) && Bit(m, 12)) && !(Bit(m, 10) && Bit(m, 11)) && (!Bit(m, 5) || Bit(m, 4)) &&
           (!Bit(m, 6) || (Bit(m, 4) && Bit(m, 5))) && (!Bit(m, 7) || Bit(m, 13));
}
constexpr bool ValidSkinnedTangentMesh(u32 m)
{
    // Bits 8/9 allow 3 combinations and the chain 3 to 5 allows 4, with 5 free bits (32): 384.
    return !(Bit(m, 8) && Bit(m, 9)) && (!Bit(m, 4) || Bit(m, 3)) && (!Bit(m, 5) || (Bit(m, 3) && Bit(m, 4)));
}
constexpr bool ValidEnvMesh(u32 m)
{
    // Bits 1 to 4 must be set as a prefix, giving 5 combinations, and bit 0 is free: 10.
    return (!Bit(m, 2) || Bit(m, 1)) && (!Bit(m, 3) || (Bit(m, 1) && Bit(m, 2))) &&
           (!Bit(m, 4) || (Bit(m, 1) && Bit(m, 2) && Bit(m, 3)));
}

template <u32 kFeatures>
struct ProgramTable {
    // One slot per mask, so 14 features make 16384 entries. Program indices stay below the s16
    // limit.
    s16 program[1u << kFeatures];
};

// Valid masks take the programs from first onwards in ascending mask order.
template <u32 kFeatures>
constexpr ProgramTable<kFeatures> RankedTable(u32 first, bool (*valid)(u32))
{
    // For Anim2d from 15, masks 0 to 11 get 15 to 26 and mask 12 (bits 2 and 3) gets kNone.
    ProgramTable<kFeatures> table{};
    u32 next = first;
    for (u32 m = 0; m < (1u << kFeatures); ++m) {
        table.program[m] = valid(m) ? static_cast<s16>(next++) : kNone;
    }
    return table;
}

// A table covers its range exactly: valid masks map one-to-one onto
// first..first + count - 1 and invalid masks have no program.
template <u32 kFeatures>
constexpr bool CoversRange(const ProgramTable<kFeatures>& table, u32 first, u32 count, bool (*valid)(u32))
{
    // A repeated index, one outside the range or a program on an invalid mask makes the
    // static_assert fail at compile time.
    bool seen[1u << kFeatures] = {};
    u32 validCount = 0;
    for (u32 m = 0; m < (1u << kFeatures); ++m) {
        const s32 program = table.program[m];
        if (!valid(m)) {
            if (program != kNone) {
                return false;
            }
            continue;
        }
        ++validCount;
        if (program < static_cast<s32>(first) || program >= static_cast<s32>(first + count)) {
            return false;
        }
        if (seen[program - first]) {
            return false;
        }
        seen[program - first] = true;
    }
    return validCount == count;
}

constexpr ProgramTable<8> kAnim2d = RankedTable<8>(15, ValidAnim2d);
// Every table below is checked the same way, so editing a rule or a list without its range stops
// the build.
static_assert(CoversRange(kAnim2d, 15, 96, ValidAnim2d));

// The small selectors' permutations as the shader build lists them.
constexpr ProgramTable<4> kParticle = {{118, 121, 127, 123, 125, 128, kNone, kNone, 124, 129, 119, 126, 120, 122,
                                        kNone, kNone}};
// A listed table is in build order, not mask order. Masks 6, 7, 14 and 15, which have bits 1 and 2
// set, have none.
static_assert(CoversRange(kParticle, 118, 12, ValidParticle));

constexpr ProgramTable<3> kParticle2 = {{130, 135, 134, kNone, 133, 131, 132, kNone}};
// Masks 3 and 7, with bits 0 and 1 set, have none.
static_assert(CoversRange(kParticle2, 130, 6, ValidParticle2));

constexpr ProgramTable<9> kMesh = RankedTable<9>(136, ValidMesh);
static_assert(CoversRange(kMesh, 136, 194, ValidMesh));

constexpr ProgramTable<4> kSkinnedMesh = {{330, 334, 335, 333, 331, 341, 340, 345, 339, 342, 332, 337, 336, 343,
                                           338, 344}};
// All 16 masks are valid.
static_assert(CoversRange(kSkinnedMesh, 330, 16, ValidAll));

constexpr ProgramTable<14> kTangentMesh = RankedTable<14>(346, ValidTangentMesh);
static_assert(CoversRange(kTangentMesh, 346, 3456, ValidTangentMesh));

constexpr ProgramTable<10> kSkinnedTangentMesh = RankedTable<10>(3802, ValidSkinnedTangentMesh);
static_assert(CoversRange(kSkinnedTangentMesh, 3802, 384, ValidSkinnedTangentMesh));

constexpr ProgramTable<7> kPostProcess = RankedTable<7>(4189, ValidAll);
static_assert(CoversRange(kPostProcess, 4189, 128, ValidAll));

constexpr ProgramTable<5> kEnvMesh = {{4322, 4327, 4330, 4323, kNone, kNone, 4328, 4329, kNone, kNone, kNone, kNone,
                                       kNone, kNone, 4325, 4331, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                       kNone, kNone, kNone, kNone, kNone, kNone, kNone, 4326, 4324}};
// Valid masks are 0, 1, 2, 3, 6, 7, 14, 15, 30 and 31: the lighting prefix, each with and without
// bit 0.
static_assert(CoversRange(kEnvMesh, 4322, 10, ValidEnvMesh));

struct SelectorTable {
    qmShaders::SelectorInfo info;
    const s16* programs;
};

// Indexed by the Selector value, so entries must stay in the enum's order. The numbers repeat each
// table's feature count, first program and count from the assertions above.
const SelectorTable s_selectors[qmShaders::kSelector_Count] = {
    {{"SelectAnim2dShader", 8, 15, 96}, kAnim2d.program},
    {{"SelectParticleShader", 4, 118, 12}, kParticle.program},
    {{"SelectParticleShader2", 3, 130, 6}, kParticle2.program},
    {{"SelectMeshShader", 9, 136, 194}, kMesh.program},
    {{"SelectSkinnedMeshShader", 4, 330, 16}, kSkinnedMesh.program},
    {{"SelectTangentMeshShader", 14, 346, 3456}, kTangentMesh.program},
    {{"SelectSkinnedTangentMeshShader", 10, 3802, 384}, kSkinnedTangentMesh.program},
    {{"SelectPostProcessShader", 7, 4189, 128}, kPostProcess.program},
    {{"SelectEnvMeshShader", 5, 4322, 10}, kEnvMesh.program},
};

// Returned for an out-of-range selector once the assertion is compiled out.
const qmShaders::SelectorInfo s_noSelector = {"", 0, 0, 0};

inline u32 Flag(bool feature, u32 bit)
{
    return static_cast<u32>(feature) << bit;
}

}  // namespace

const qmShaders::SelectorInfo& qmShaders::GetSelectorInfo(Selector selector)
{
    QM_ASSERT(selector >= 0 && selector < kSelector_Count);
    if (selector < 0 || selector >= kSelector_Count) {
        return s_noSelector;
    }
    return s_selectors[selector].info;
}

// Masks beyond the feature count are refused: Particle2 has 3 features, so mask 8 is refused.
// Invalid masks inside the range return the table's kNone.
s32 qmShaders::SelectProgramIndex(Selector selector, u32 featureMask)
{
    QM_ASSERT(selector >= 0 && selector < kSelector_Count);
    if (selector < 0 || selector >= kSelector_Count) {
        return kNoProgram;
    }
    const SelectorTable& table = s_selectors[selector];
    if (featureMask >= (1u << table.info.m_featureCount)) {
        return kNoProgram;
    }
    return table.programs[featureMask];
}

qmShaderProgram* qmShaders::GetProgram(s32 index)
{
    QM_ASSERT(index >= 0 && index < static_cast<s32>(kProgramCount));
    if (index < 0 || index >= static_cast<s32>(kProgramCount)) {
        return nullptr;
    }
    return &s_programs[index];
}

qmShaderProgram* qmShaders::Select(Selector selector, u32 featureMask)
{
    const s32 index = SelectProgramIndex(selector, featureMask);
    // The pointer stays valid for the program's lifetime, since s_programs is static.
    return (index == kNoProgram) ? nullptr : &s_programs[index];
}

qmShaderProgram* qmShaders::SelectAnim2dShader(bool f0, bool colourOverride, bool lighting2d, bool lighting3d,
                                               bool uvSubRect, bool format4, bool format5, bool format6)
{
    // lighting2d and lighting3d together set bits 2 and 3, which has no program.
    return Select(kSelector_Anim2d, Flag(f0, 0) | Flag(colourOverride, 1) | Flag(lighting2d, 2) |
                                        Flag(lighting3d, 3) | Flag(uvSubRect, 4) | Flag(format4, 5) |
                                        Flag(format5, 6) | Flag(format6, 7));
}

qmShaderProgram* qmShaders::SelectParticleShader(bool cameraFacing, bool twoTextures, bool combineMode, bool pass2)
{
    return Select(kSelector_Particle,
                  Flag(cameraFacing, 0) | Flag(twoTextures, 1) | Flag(combineMode, 2) | Flag(pass2, 3));
}

qmShaderProgram* qmShaders::SelectParticleShader2(bool f0, bool f1, bool f2)
{
    return Select(kSelector_Particle2, Flag(f0, 0) | Flag(f1, 1) | Flag(f2, 2));
}

qmShaderProgram* qmShaders::SelectMeshShader(bool fog, bool deform, bool f2, bool selfIllumination, bool overlay,
                                             bool mipLevelView, bool projectedTexture, bool texCoordOffset,
                                             bool vertexColour)
{
    // projectedTexture (bit 6) needs vertexColour and allows only f2 besides.
    return Select(kSelector_Mesh, Flag(fog, 0) | Flag(deform, 1) | Flag(f2, 2) | Flag(selfIllumination, 3) |
                                      Flag(overlay, 4) | Flag(mipLevelView, 5) | Flag(projectedTexture, 6) |
                                      Flag(texCoordOffset, 7) | Flag(vertexColour, 8));
}

qmShaderProgram* qmShaders::SelectSkinnedMeshShader(bool fog, bool f1, bool overlay, bool mipLevelView)
{
    return Select(kSelector_SkinnedMesh, Flag(fog, 0) | Flag(f1, 1) | Flag(overlay, 2) | Flag(mipLevelView, 3));
}

qmShaderProgram* qmShaders::SelectTangentMeshShader(bool fog, bool deform, bool f2, bool selfIllumination,
                                                    bool lightsAbove1, bool lightsAbove2, bool lightsAbove3,
                                                    bool twoLayers, bool overlay, bool mipLevelView,
                                                    bool noNormalMap, bool litWithoutSpecular, bool texCoordOffset,
                                                    bool vertexColour)
{
    // lightsAbove2 needs lightsAbove1, lightsAbove3 needs both, and twoLayers needs vertexColour.
    return Select(kSelector_TangentMesh,
                  Flag(fog, 0) | Flag(deform, 1) | Flag(f2, 2) | Flag(selfIllumination, 3) | Flag(lightsAbove1, 4) |
                      Flag(lightsAbove2, 5) | Flag(lightsAbove3, 6) | Flag(twoLayers, 7) | Flag(overlay, 8) |
                      Flag(mipLevelView, 9) | Flag(noNormalMap, 10) | Flag(litWithoutSpecular, 11) |
                      Flag(texCoordOffset, 12) | Flag(vertexColour, 13));
}

qmShaderProgram* qmShaders::SelectSkinnedTangentMeshShader(bool fog, bool f1, bool selfIllumination,
                                                           bool lightsAbove1, bool lightsAbove2, bool lightsAbove3,
                                                           bool overlay, bool mipLevelView, bool noNormalMap,
                                                           bool litWithoutSpecular)
{
    return Select(kSelector_SkinnedTangentMesh,
                  Flag(fog, 0) | Flag(f1, 1) | Flag(selfIllumination, 2) | Flag(lightsAbove1, 3) |
                      Flag(lightsAbove2, 4) | Flag(lightsAbove3, 5) | Flag(overlay, 6) | Flag(mipLevelView, 7) |
                      Flag(noNormalMap, 8) | Flag(litWithoutSpecular, 9));
}

qmShaderProgram* qmShaders::SelectPostProcessShader(bool bloom, bool currentLut, bool lutBlend, bool depthOfField,
                                                    bool fxaa, bool hueSaturation, bool tint)
{
    // Every combination of the seven flags has a program.
    return Select(kSelector_PostProcess, Flag(bloom, 0) | Flag(currentLut, 1) | Flag(lutBlend, 2) |
                                             Flag(depthOfField, 3) | Flag(fxaa, 4) | Flag(hueSaturation, 5) |
                                             Flag(tint, 6));
}

qmShaderProgram* qmShaders::SelectEnvMeshShader(bool flag, bool lightsAbove0, bool lightsAbove1, bool lightsAbove2,
                                                bool lightsAbove3)
{
    // Each lightsAbove flag needs all the lower ones.
    return Select(kSelector_EnvMesh, Flag(flag, 0) | Flag(lightsAbove0, 1) | Flag(lightsAbove1, 2) |
                                         Flag(lightsAbove2, 3) | Flag(lightsAbove3, 4));
}

// ---------------------------------------------------------------- loading

namespace {

// One name of a record at *offset: its length byte, then that many bytes
// ending in the only zero. Advances *offset past it; false when damaged.
bool ReadName(const u8* bytes, u32 size, u32* offset, const char** name)
{
    if (*offset >= size)
        return false;
    const u32 length = bytes[*offset];
    const u32 start = *offset + 1;
    // The length byte includes the terminator, so 2 is the shortest name. Since start never
    // exceeds size, the subtraction cannot wrap. Bytes 04 'a' 'b' 'c' 00 give "abc" and advance
    // the offset by 5.
    if (length < 2 || length > size - start)
        return false;
    const char* text = reinterpret_cast<const char*>(bytes + start);
    // The strlen check rejects a zero inside the name.
    if (text[length - 1] != 0 || std::strlen(text) != length - 1)
        return false;
    *name = text;
    *offset = start + length;
    return true;
}

// Waits, yielding the thread, until the package's state is no longer the
// given one; gives up (false) after the limit in seconds.
bool WaitWhilePackage(qmFileSystemJob::PackageState waitWhile, qmFileSystemJob::PackageState* state, f64 limit)
{
    LARGE_INTEGER start, now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (;;) {
        *state = qmFileSystemJob::GetPackageState(qmShaders::kPackagePath, false);
        // A busy package counts as still waiting.
        if (*state != waitWhile && *state != qmFileSystemJob::ePackageState_Busy)
            return true;
        const qmMCP* pool = qmMCP::PeekSingleton();
        if (pool && pool->IsQuitting())
            return false;
        QueryPerformanceCounter(&now);
        // The limit is compared in counter ticks: 30 seconds is 30 × frequency.
        if (static_cast<f64>(now.QuadPart - start.QuadPart) > limit * static_cast<f64>(frequency.QuadPart))
            return false;
        SwitchToThread();
    }
}

}  // namespace

// Needs exactly kProgramCount name pairs and no trailing bytes. The names point into data and are
// valid only while it stays loaded.
bool qmShaders::ReadProgramList(const void* data, u32 size, ProgramNames* names)
{
    const u8* bytes = static_cast<const u8*>(data);
    QM_ASSERT(names);
    if (!names)
        return false;
    u32 offset = 0;
    for (u32 i = 0; i < kProgramCount; ++i) {
        if (!bytes || !ReadName(bytes, size, &offset, &names[i].m_vertexShader) ||
            !ReadName(bytes, size, &offset, &names[i].m_pixelShader)) {
            QM_ASSERT_MSG(false, "qmShaders::ReadProgramList(ERROR) Shader list is damaged at program %u of %u\n", i,
                          kProgramCount);
            return false;
        }
    }
    if (offset != size) {
        QM_ASSERT_MSG(false, "qmShaders::ReadProgramList(ERROR) Shader list has %u bytes after program %u\n",
                      size - offset, kProgramCount - 1);
        return false;
    }
    return true;
}

bool qmShaders::LoadProgramList(const void* data, u32 size)
{
    ProgramNames* names = QM_NEW_ARRAY(g_engineHeap, ProgramNames, kProgramCount);
    if (!names)
        return false;
    // A damaged list leaves s_programs as they were.
    const bool valid = ReadProgramList(data, size, names);
    if (valid) {
        qmRenderDevice* device = qmRenderDevice::PeekSingleton();
        for (u32 i = 0; i < kProgramCount; ++i) {
            // The new reference is taken before the old is released, so a shader kept under the
            // same name never reaches zero and is not recreated.
            SetProgramShader(&s_programs[i], 0, names[i].m_vertexShader);
            SetProgramShader(&s_programs[i], 1, names[i].m_pixelShader);
            if (device)
                device->SetShader(&s_programs[i]);
        }
    }
    QM_DELETE_ARRAY(names);
    return valid;
}

// Blocks the calling thread up to 30 seconds for each package state change.
void qmShaders::LoadPrograms()
{
    QM_ASSERT(!s_bInitialized);
    if (s_bInitialized)
        return;
    // Generous: a package is read whole by the file system job.
    const f64 kWaitSeconds = 30.0;
    qmFileSystemJob::PackageState state = qmFileSystemJob::ePackageState_NotLoaded;
    if (qmFileSystemJob::RequestLoadPak(kPackagePath, 0) &&
        WaitWhilePackage(qmFileSystemJob::ePackageState_NotLoaded, &state, kWaitSeconds) &&
        state == qmFileSystemJob::ePackageState_Loaded) {
        qmFileRef list;
        qmFileManager::GetFile(&list, kListName);
        // The list is applied while its file reference is held, because the names point into its
        // data.
        if (!list.IsLoaded() || !LoadProgramList(list.GetData(), list.GetSize())) {
            QM_ASSERT_MSG(false, "qmShaders::LoadPrograms(ERROR) %s has no usable program list %s\n", kPackagePath,
                          kListName);
            s_loadFailed = true;
        }
        list.Release();
        // Set on failure too, so a second call returns without retrying.
        s_bInitialized = true;

        // Every file reference is gone; their releases reach the file system
        // job before the unload, which has a lower priority.
        qmFileSystemJob::RequestUnloadPak(kPackagePath);
        if (!WaitWhilePackage(qmFileSystemJob::ePackageState_Loaded, &state, kWaitSeconds))
            QM_ASSERT_MSG(false, "qmShaders::LoadPrograms(ERROR) %s stays loaded\n", kPackagePath);
        return;
    }
    // Reached when the request fails, the wait times out or quits, or the package ends in a state
    // other than loaded. No assertion is raised while quitting.
    const qmMCP* pool = qmMCP::PeekSingleton();
    if (!pool || !pool->IsQuitting())
        QM_ASSERT_MSG(false, "qmShaders::LoadPrograms(ERROR) Could not load %s\n", kPackagePath);
    s_loadFailed = true;
    s_bInitialized = true;
}

bool qmShaders::IsInitialized()
{
    return s_bInitialized;
}

bool qmShaders::HasFailed()
{
    return s_loadFailed;
}

// Kind 0 is vertex, 1 is pixel, and any other value is ignored. A null name gives null from
// GetByName, which clears the slot.
void qmShaders::SetProgramShader(qmShaderProgram* program, u32 kind, const char* name)
{
    if (!program || kind > 1)
        return;
    qmShaderData*& slot = kind == 0 ? program->m_vertexShader : program->m_pixelShader;
    qmShaderData* previous = slot;
    slot = qmShaderData::GetByName(kind == 0 ? qmShaderData::kKind_Vertex : qmShaderData::kKind_Pixel, name);
    qmShaderData::Release(previous);
}

void qmShaders::ReleaseProgram(qmShaderProgram* program)
{
    if (!program)
        return;
    qmShaderData::Release(program->m_vertexShader);
    qmShaderData::Release(program->m_pixelShader);
    // Cleared so a second release of the same program does nothing.
    program->m_vertexShader = nullptr;
    program->m_pixelShader = nullptr;
}

void qmShaders::ReleaseAll()
{
    for (qmShaderProgram& program : s_programs)
        ReleaseProgram(&program);
    // Resetting both flags lets LoadPrograms run again.
    s_bInitialized = false;
    s_loadFailed = false;
}
