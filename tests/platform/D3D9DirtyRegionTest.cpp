// What UpdateTexture copies from a system-memory texture: the regions that
// locks and AddDirtyRect marked since the last update, read back from the
// default-pool texture they went to. The destination first holds kDirtyOld
// everywhere; the source then holds kDirtyNew everywhere, written without
// marking anything, so whatever reads kDirtyNew was copied by the update
// under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/D3D9TestDevice.h"

namespace {

const UINT kDirtySize = 16;
const D3DCOLOR kDirtyOld = 0xFF112233u, kDirtyNew = 0xFFA0B0C0u, kDirtyLater = 0xFF445566u;

bool InRect(const RECT& rect, UINT x, UINT y)
{
    return static_cast<LONG>(x) >= rect.left && static_cast<LONG>(x) < rect.right && static_cast<LONG>(y) >= rect.top &&
           static_cast<LONG>(y) < rect.bottom;
}

RECT BoundsOf(const std::vector<RECT>& rects)
{
    RECT bounds = rects.front();
    for (const RECT& r : rects) {
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    return bounds;
}

class D3D9DirtyRegion : public ::testing::Test {
protected:
    void SetUp() override { D3D9_REQUIRE_DEVICE(dev); }
    void TearDown() override { Drop(); }

    void Drop()
    {
        if (source)
            source->Release();
        if (destination)
            destination->Release();
        source = destination = nullptr;
    }

    // A 16x16 A8R8G8B8 source and destination of the given levels: the
    // destination uploaded with kDirtyOld throughout, the source then kDirtyNew
    // throughout and clean.
    void MakePair(UINT levels)
    {
        Drop();
        IDirect3DDevice9* d = dev.device;
        ASSERT_EQ(d->CreateTexture(kDirtySize, kDirtySize, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                   nullptr),
                  D3D_OK);
        // A render target, so its levels read back.
        ASSERT_EQ(d->CreateTexture(kDirtySize, kDirtySize, levels, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, &destination, nullptr),
                  D3D_OK);
        for (UINT level = 0; level < levels; ++level)
            Fill(level, kDirtyOld, 0);
        ASSERT_EQ(d->UpdateTexture(source, destination), D3D_OK);
        for (UINT level = 0; level < levels; ++level) {
            const std::vector<D3DCOLOR> texels = ReadLevel(level);
            ASSERT_EQ(std::count(texels.begin(), texels.end(), kDirtyOld), static_cast<ptrdiff_t>(texels.size()));
            Fill(level, kDirtyNew, D3DLOCK_NO_DIRTY_UPDATE);
        }
    }

    void Fill(UINT level, D3DCOLOR colour, DWORD flags)
    {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(source->LockRect(level, &locked, nullptr, flags), D3D_OK);
        const UINT size = std::max(1u, kDirtySize >> level);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
        ASSERT_EQ(source->UnlockRect(level), D3D_OK);
    }

    HRESULT Lock(UINT level, const RECT* rect, DWORD flags)
    {
        D3DLOCKED_RECT locked;
        const HRESULT result = source->LockRect(level, &locked, rect, flags);
        if (result == D3D_OK)
            source->UnlockRect(level);
        return result;
    }

    std::vector<D3DCOLOR> ReadLevel(UINT level)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(destination->GetSurfaceLevel(level, &surface), D3D_OK);
        if (!surface)
            return {};
        std::vector<D3DCOLOR> texels = ReadSurface(dev.device, surface);
        surface->Release();
        return texels;
    }

    // Level `level` holds `inside` in every rectangle of `copied` and kDirtyOld
    // outside their bounding box (between them either will do).
    void ExpectCopied(UINT level, const std::vector<RECT>& copied, D3DCOLOR inside = kDirtyNew)
    {
        const UINT size = std::max(1u, kDirtySize >> level);
        const std::vector<D3DCOLOR> texels = ReadLevel(level);
        ASSERT_EQ(texels.size(), size * size);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                const D3DCOLOR got = texels[y * size + x];
                const bool in =
                    std::any_of(copied.begin(), copied.end(), [&](const RECT& r) { return InRect(r, x, y); });
                if (in) {
                    ASSERT_EQ(got, inside) << "level " << level << " texel " << x << "," << y << " not copied";
                } else if (copied.empty() || !InRect(BoundsOf(copied), x, y)) {
                    ASSERT_EQ(got, kDirtyOld) << "level " << level << " texel " << x << "," << y << " copied";
                }
            }
    }

    D3D9TestDevice dev;
    IDirect3DTexture9* source = nullptr;
    IDirect3DTexture9* destination = nullptr;
};

const RECT kDirtyWhole = {0, 0, static_cast<LONG>(kDirtySize), static_cast<LONG>(kDirtySize)};

}  // namespace

TEST_F(D3D9DirtyRegion, UpdateCopiesWhatLocksAndAddDirtyRectMarked)
{
    struct Op {
        bool addDirty;  // AddDirtyRect, else a lock of level 0
        bool whole;     // a null rectangle
        RECT rect;
        DWORD flags;
        HRESULT result;
    };
    const auto lock = [](RECT rect, DWORD flags = 0) { return Op{false, false, rect, flags, D3D_OK}; };
    const auto addDirty = [](RECT rect, HRESULT result = D3D_OK) { return Op{true, false, rect, 0, result}; };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<RECT> copied;
    };
    const Case cases[] = {
        {"an inner rectangle", {lock({3, 2, 9, 7})}, {{3, 2, 9, 7}}},
        {"on the right and bottom edges", {lock({10, 12, 16, 16})}, {{10, 12, 16, 16}}},
        {"one texel", {lock({0, 15, 1, 16})}, {{0, 15, 1, 16}}},
        {"the whole level", {Op{false, true, {}, 0, D3D_OK}}, {kDirtyWhole}},
        {"two rectangles", {lock({1, 1, 3, 3}), lock({12, 4, 14, 6})}, {{1, 1, 3, 3}, {12, 4, 14, 6}}},
        {"a read-only lock", {lock({0, 0, 8, 8}, D3DLOCK_READONLY)}, {}},
        {"a lock without dirty update", {lock({0, 0, 8, 8}, D3DLOCK_NO_DIRTY_UPDATE)}, {}},
        {"AddDirtyRect", {addDirty({4, 8, 12, 10})}, {{4, 8, 12, 10}}},
        {"AddDirtyRect of the whole texture", {Op{true, true, {}, 0, D3D_OK}}, {kDirtyWhole}},
        {"AddDirtyRect beside a lock", {lock({0, 0, 2, 2}), addDirty({6, 0, 8, 2})}, {{0, 0, 2, 2}, {6, 0, 8, 2}}},
        {"refused AddDirtyRects",
         {addDirty({8, 8, 17, 9}, D3DERR_INVALIDCALL), addDirty({5, 5, 5, 9}, D3DERR_INVALIDCALL),
          addDirty({-1, 0, 4, 4}, D3DERR_INVALIDCALL)},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePair(1);
        for (const Op& op : c.ops) {
            const RECT* rect = op.whole ? nullptr : &op.rect;
            EXPECT_EQ(op.addDirty ? source->AddDirtyRect(rect) : Lock(0, rect, op.flags), op.result);
        }
        ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);
        ExpectCopied(0, c.copied);
        if (HasFatalFailure())
            return;
        // The update left the source clean: a second one copies nothing.
        Fill(0, kDirtyLater, D3DLOCK_NO_DIRTY_UPDATE);
        ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);
        ExpectCopied(0, c.copied);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(D3D9DirtyRegion, UpdatesWaitingForTheDeviceAddUp)
{
    // Two updates before the destination is used: the first one's texels
    // stay as they were taken even though the source changed under them
    // since (written without marking).
    struct Case {
        const char* name;
        RECT first, second;
    };
    const Case cases[] = {
        {"apart", {0, 0, 4, 4}, {8, 4, 12, 8}},
        {"second inside the first", {0, 0, 8, 8}, {2, 2, 4, 4}},
        {"first inside the second", {2, 2, 4, 4}, {0, 0, 8, 8}},
        {"overlapping", {2, 2, 6, 6}, {4, 4, 10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePair(1);
        ASSERT_EQ(Lock(0, &c.first, 0), D3D_OK);
        ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);
        Fill(0, kDirtyLater, D3DLOCK_NO_DIRTY_UPDATE);
        ASSERT_EQ(Lock(0, &c.second, 0), D3D_OK);
        ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);

        const std::vector<D3DCOLOR> texels = ReadLevel(0);
        ASSERT_EQ(texels.size(), kDirtySize * kDirtySize);
        const RECT bounds = BoundsOf({c.first, c.second});
        for (UINT y = 0; y < kDirtySize; ++y)
            for (UINT x = 0; x < kDirtySize; ++x) {
                const D3DCOLOR got = texels[y * kDirtySize + x];
                if (InRect(c.second, x, y)) {
                    ASSERT_EQ(got, kDirtyLater) << x << "," << y;
                } else if (InRect(c.first, x, y)) {
                    ASSERT_EQ(got, kDirtyNew) << x << "," << y;
                } else if (!InRect(bounds, x, y)) {
                    ASSERT_EQ(got, kDirtyOld) << x << "," << y;
                }
            }
    }
}

TEST_F(D3D9DirtyRegion, LevelsKeepTheirOwnRegions)
{
    // AddDirtyRect names texels of level 0; the smaller levels take the
    // texels covering them, rounded outwards: x 5..7 is 2..4 on the 8x8
    // level and 1..2 on the 4x4 one.
    MakePair(3);
    const RECT marked = {5, 5, 7, 7};
    ASSERT_EQ(source->AddDirtyRect(&marked), D3D_OK);
    ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);
    ExpectCopied(0, {{5, 5, 7, 7}});
    ExpectCopied(1, {{2, 2, 4, 4}});
    ExpectCopied(2, {{1, 1, 2, 2}});

    // A lock marks its own level only.
    MakePair(3);
    const RECT locked = {6, 0, 8, 2};
    ASSERT_EQ(Lock(1, &locked, 0), D3D_OK);
    ASSERT_EQ(dev.device->UpdateTexture(source, destination), D3D_OK);
    ExpectCopied(0, {});
    ExpectCopied(1, {{6, 0, 8, 2}});
    ExpectCopied(2, {});

    // A new source texture reads as zero and is dirty throughout, every
    // level: what a lock wrote goes with the zeros around it.
    IDirect3DTexture9* fresh = nullptr;
    ASSERT_EQ(dev.device->CreateTexture(kDirtySize, kDirtySize, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        &fresh, nullptr),
              D3D_OK);
    const RECT written = {2, 3, 5, 4};
    D3DLOCKED_RECT bits;
    ASSERT_EQ(fresh->LockRect(0, &bits, &written, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    for (int x = 0; x < 3; ++x)
        std::memcpy(static_cast<uint8_t*>(bits.pBits) + x * 4, &kDirtyLater, 4);
    fresh->UnlockRect(0);
    ASSERT_EQ(dev.device->UpdateTexture(fresh, destination), D3D_OK);
    fresh->Release();
    const std::vector<D3DCOLOR> top = ReadLevel(0);
    ASSERT_EQ(top.size(), kDirtySize * kDirtySize);
    for (UINT y = 0; y < kDirtySize; ++y)
        for (UINT x = 0; x < kDirtySize; ++x)
            ASSERT_EQ(top[y * kDirtySize + x], InRect(written, x, y) ? kDirtyLater : 0u) << x << "," << y;
    for (UINT level = 1; level < 3; ++level)
        ExpectCopied(level, {kDirtyWhole}, 0u);
}
