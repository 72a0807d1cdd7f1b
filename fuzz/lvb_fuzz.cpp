// Feeds arbitrary bytes to the level layout check, as the spawn controller
// checks a level's ".lvb" (frSpawnController::ValidateLayout). An accepted
// layout is used as the controller uses it: spawn points made, every point
// found by its index, every reference and list of every record resolved;
// bvlvb's reader lists it, and the listing compiles back to a layout the
// engine accepts whose listing is canonical. The same bytes, read as layout
// text, must never compile to a layout the engine refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzEngine.h"
#include "base/qmLittleEndian.h"
#include "desc/LayoutWriter.h"
#include "framework/frSpawnController.h"
#include "framework/frSpawnPoint.h"
#include "framework/qmEntityDesc.h"

namespace {

void ResolveReferences(const frSpawnController& controller, const void* desc, s32 typeId, u32 entityCount)
{
    const qmDescReferences* refs = qmGetDescReferences(static_cast<u32>(typeId));
    if (!refs)
        return;
    const u8* bytes = static_cast<const u8*>(desc);
    for (u32 r = 0; r < refs->entityRefCount; ++r) {
        const u32 index = qmReadU32(bytes + refs->entityRefs[r]);
        const void* target = controller.GetReferencedEntity(desc, refs->entityRefs[r]);
        BV_FUZZ_CHECK((index == 0xFFFFFFFFu) == (target == nullptr));
        BV_FUZZ_CHECK(!target || target == controller.GetEntityDescription(index));
    }
    for (u32 r = 0; r < refs->splineRefCount; ++r) {
        const u32 index = qmReadU32(bytes + refs->splineRefs[r]);
        const qmSpline* target = controller.GetReferencedSpline(desc, refs->splineRefs[r]);
        BV_FUZZ_CHECK((index == 0xFFFFFFFFu) == (target == nullptr));
    }
    const u32 listCount = controller.GetEntityListCount(desc, static_cast<u32>(typeId));
    for (u32 k = 0; k < listCount; ++k)
        BV_FUZZ_CHECK(controller.GetEntityListItem(desc, static_cast<u32>(typeId), k) != nullptr);
    BV_FUZZ_CHECK(!refs->listField || qmReadU32(bytes + refs->listStart + 4 * listCount) == 0xFFFFFFFFu);
    (void)entityCount;
}

// The layout in use, then its listing compiled back.
void WalkLayout(uint8_t* data, u32 size)
{
    frSpawnController controller;
    BV_FUZZ_CHECK(controller.SetLevelData(data, size));
    controller.CreateSpawnPoints(true, 0.0f, 0.0f, 0.0f);
    const u32 entityCount = controller.GetEntityRecordCount();
    const u32 extraCount = controller.GetExtraRecordCount();
    u32 withPoints = extraCount;
    for (u32 i = 0; i < entityCount; ++i) {
        s32 typeId = -1;
        const void* desc = controller.GetEntityDescription(i, &typeId);
        BV_FUZZ_CHECK(desc != nullptr);
        if (qmReadU16(static_cast<const u8*>(desc) - frSpawnController::kRecordPrefixSize + 2) == 0)
            ++withPoints;
        ResolveReferences(controller, desc, typeId, entityCount);
    }
    for (u32 j = 0; j < extraCount; ++j) {
        s32 typeId = -1;
        const void* desc = controller.GetExtraDescription(j, &typeId);
        BV_FUZZ_CHECK(desc != nullptr);
        ResolveReferences(controller, desc, typeId, entityCount);
    }
    BV_FUZZ_CHECK(controller.GetSpawnPoints().GetSize() == withPoints);
    for (qmListNode<frSpawnPoint>* node = controller.GetSpawnPoints().GetHead(); node; node = node->GetNext())
        BV_FUZZ_CHECK(controller.FindSpawnPoint(node->GetData()->GetIndex()) != nullptr);

    std::string listing, error;
    BV_FUZZ_CHECK(bvdesc::FormatLayoutFile(data, size, listing, error));
    // Records too large for the writer, or names it cannot spell, stop here.
    std::vector<u8> rebuilt;
    if (!bvdesc::BuildLayoutFile(listing, rebuilt, error))
        return;
    BV_FUZZ_CHECK(frSpawnController::ValidateLayout(rebuilt.data(), static_cast<u32>(rebuilt.size())));
    std::string second;
    BV_FUZZ_CHECK(bvdesc::FormatLayoutFile(rebuilt.data(), rebuilt.size(), second, error));
    std::vector<u8> again;
    BV_FUZZ_CHECK(bvdesc::BuildLayoutFile(second, again, error));
    BV_FUZZ_CHECK(frSpawnController::ValidateLayout(again.data(), static_cast<u32>(again.size())));
    std::string third;
    BV_FUZZ_CHECK(bvdesc::FormatLayoutFile(again.data(), again.size(), third, error));
    BV_FUZZ_CHECK(third == second);
}

void CompileText(const uint8_t* data, size_t size)
{
    std::vector<u8> layout;
    std::string error;
    if (!bvdesc::BuildLayoutFile(std::string(reinterpret_cast<const char*>(data), size), layout, error))
        return;
    BV_FUZZ_CHECK(frSpawnController::ValidateLayout(layout.data(), static_cast<u32>(layout.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto copy = bvfuzz::TakeInput(data, size);
    if (!copy)
        return 0;
    if (frSpawnController::ValidateLayout(copy.get(), static_cast<u32>(size)))
        WalkLayout(copy.get(), static_cast<u32>(size));
    CompileText(data, size);
    return 0;
}
