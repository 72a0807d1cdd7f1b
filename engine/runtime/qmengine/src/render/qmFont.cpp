/*
 * Implements the fonts that qmFontManager shares. Create puts the font and a copy of its file name
 * in one engine-heap block, links it into the manager's list, takes a reference to the file and
 * builds the FreeType face straight from the file's bytes, along with a zeroed glyph table of one
 * slot per glyph index. CacheGlyph fills a slot on demand: it loads and renders the glyph, turns
 * the bitmap into 8-bit coverage, emboldens it if asked and hands it to a slab-allocated
 * qmFontGlyph. The metric getters convert the face's 26.6 size metrics to world units. Destroy
 * undoes Create in reverse order.
 */
#include "render/qmFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <cstdio>
#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmFontGlyph.h"
#include "render/qmFontManager.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderReleaseCommands.h"

namespace {

constexpr f32 kUnits = qmFontGlyph::kUnitsPerPixel;

// 26.6 fixed point divided by 64 gives pixels, which kUnits turns into world units: 640 (10 px)
// becomes 10 x 0.01038961 = 0.1038961.
f32 FromFixed(FT_Pos value) { return static_cast<f32>(value) / 64.0f * kUnits; }

// The render device's text mode 3 brightens glyph bitmaps.
bool BrightenGlyphs()
{
    // With no device yet, glyphs are built without brightening.
    qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    return device && device->GetTextMode() == 3;
}

}  // namespace

qmFont::qmFont(const char* name, u32 pixelSize, u32 emboldenStrength)
    : m_listNode(this), m_pixelSize(pixelSize), m_emboldenStrength(emboldenStrength), m_initialized(0),
      m_face(nullptr), m_name(name), m_glyphs(nullptr), m_glyphCount(0), m_persistent(0)
{
}

qmFont::~qmFont() {}

qmFont* qmFont::Create(const char* fileName, u32 pixelSize, u32 emboldenStrength)
{
    const size_t nameBytes = std::strlen(fileName) + 1;
    // The name bytes follow the object in the same block, so m_name lives exactly as long as the
    // font and one Free in Destroy releases both.
    void* block = QM_ALLOC(g_engineHeap, sizeof(qmFont) + nameBytes);
    if (!block)
        return nullptr;
    char* name = static_cast<char*>(block) + sizeof(qmFont);
    std::memcpy(name, fileName, nameBytes);
    qmFont* font = new (block) qmFont(name, pixelSize, emboldenStrength);
    // The font is listed before its file or face is checked, so a refused font stays findable:
    // GetFont returns null for it and TakeUnavailableReport can mark it.
    qmFontManager::GetFontList().PushBack(&font->m_listNode);
    qmFileManager::GetFile(&font->m_fileRef, name);
    QM_ASSERT_TEXT(font->m_fileRef.IsLoaded(), "m_fileRef.IsLoaded()",
                   "qmFont::Create(ERROR) font file '%s' is not loaded\n", name);
    // Without loaded bytes InitFace is skipped and m_initialized stays 0.
    if (font->m_fileRef.IsLoaded())
        font->InitFace();
    return font;
}

void qmFont::Destroy(qmFont* font)
{
    if (!font)
        return;
    if (qmList<qmFont>* list = font->m_listNode.GetList())
        list->Remove(&font->m_listNode);
    if (font->m_glyphs) {
        // Null slots are glyphs never cached. Cached glyphs go to the deferred release list rather
        // than being freed here, because their texture and buffer are released on the render side.
        for (u32 i = 0; i < font->m_glyphCount; ++i)
            if (font->m_glyphs[i])
                qmRenderReleaseCommands::ReleaseFontGlyph(font->m_glyphs[i]);
        qmHeap::Free(font->m_glyphs);
    }
    if (font->m_face)
        FT_Done_Face(font->m_face);
    // FreeType reads the face from these bytes, so the file is released only after FT_Done_Face.
    font->m_fileRef.Release();
    // Placement new in Create means the destructor is called explicitly, then the single block is
    // freed.
    font->~qmFont();
    qmHeap::Free(font);
}

bool qmFont::InitFace()
{
    // The library is null before Init and after Shutdown.
    FT_Library library = qmFontManager::GetLibrary();
    if (!library)
        return false;
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(library, m_fileRef.GetData(), static_cast<FT_Long>(m_fileRef.GetSize()), 0,
                                        &face);
    QM_ASSERT_MSG(error == 0, "qmFont::Init() : FT_New_Memory_Face() failed, face '%s', error: %d.\n", m_name,
                  static_cast<int>(error));
    if (error != 0)
        return false;
    // The face is stored before the size is set, so a failing FT_Set_Pixel_Sizes still leaves it
    // for Destroy to close while m_initialized stays 0.
    m_face = face;
    // A width of 0 tells FreeType to use the height for both.
    error = FT_Set_Pixel_Sizes(face, 0, m_pixelSize);
    QM_ASSERT_MSG(error == 0, "qmFont::Init() : FT_Set_Pixel_Sizes() failed, face '%s', error: %d.\n", m_name,
                  static_cast<int>(error));
    if (error != 0)
        return false;
    // FT_Long can in principle be negative; that and zero both give an empty table.
    m_glyphCount = face->num_glyphs > 0 ? static_cast<u32>(face->num_glyphs) : 0;
    if (m_glyphCount) {
        const size_t bytes = sizeof(qmFontGlyph*) * m_glyphCount;
        m_glyphs = static_cast<qmFontGlyph**>(QM_ALLOC(g_engineHeap, bytes));
        if (!m_glyphs) {
            // A zero count keeps GetGlyph and GetCachedGlyphCount away from the null table.
            m_glyphCount = 0;
            return false;
        }
        std::memset(m_glyphs, 0, bytes);
    }
    // Set only when every step succeeded; a face with no glyphs is initialised with no table.
    m_initialized = 1;
    return true;
}

u32 qmFont::GetGlyphIndex(u32 codePoint) const
{
    return m_face ? FT_Get_Char_Index(m_face, codePoint) : 0;
}

bool qmFont::HasKerning() const { return m_face && (m_face->face_flags & FT_FACE_FLAG_KERNING) != 0; }

f32 qmFont::GetKerning(u32 leftIndex, u32 rightIndex) const
{
    if (!m_face)
        return 0.0f;
    FT_Vector delta = {0, 0};
    const FT_Error error = FT_Get_Kerning(m_face, leftIndex, rightIndex, FT_KERNING_DEFAULT, &delta);
    QM_ASSERT_MSG(error == 0, "qmFont::GetKerning() failed in font '%s', error code: %d.\n", m_name,
                  static_cast<int>(error));
    return error == 0 ? FromFixed(delta.x) : 0.0f;
}

f32 qmFont::GetHeight() const { return m_face && m_face->size ? FromFixed(m_face->size->metrics.height) : 0.0f; }

f32 qmFont::GetDescender() const
{
    return m_face && m_face->size ? FromFixed(m_face->size->metrics.descender) : 0.0f;
}

f32 qmFont::GetAscender() const
{
    return m_face && m_face->size ? FromFixed(m_face->size->metrics.ascender) : 0.0f;
}

qmFontGlyph* qmFont::GetGlyph(u32 glyphIndex) const
{
    // The bounds check also covers an empty table (count 0).
    return glyphIndex < m_glyphCount ? m_glyphs[glyphIndex] : nullptr;
}

u32 qmFont::GetCachedGlyphCount() const
{
    u32 count = 0;
    for (u32 i = 0; i < m_glyphCount; ++i)
        count += m_glyphs[i] ? 1 : 0;
    return count;
}

qmFontGlyph* qmFont::NewGlyph(f32 advance, s32 lsbDelta, s32 rsbDelta) const
{
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_fontGlyphs;
    // The slot size is checked on every call; a slab too small for a glyph gives null.
    if (!slab || slab->GetSlotSize() < sizeof(qmFontGlyph)) {
        QM_ASSERT(slab && slab->GetSlotSize() >= sizeof(qmFontGlyph));
        return nullptr;
    }
    void* slot = slab->Alloc();
    return slot ? new (slot) qmFontGlyph(advance, lsbDelta, rsbDelta) : nullptr;
}

void qmFont::CacheGlyph(u32 codePoint)
{
    if (!m_initialized)
        return;
    const u32 glyphIdx = GetGlyphIndex(codePoint);
    // Each glyph index is rendered at most once. Code points that map to the same index share one
    // glyph, and index 0 (no glyph in the face) is cached like any other.
    if (glyphIdx >= m_glyphCount || m_glyphs[glyphIdx])
        return;
    FT_Error error = FT_Load_Glyph(m_face, glyphIdx, FT_LOAD_DEFAULT);
    QM_ASSERT_MSG(error == 0, "qmFont::CacheGlyph() : FT_Load_Glyph() failed, face '%s', error: %d.\n", m_name,
                  static_cast<int>(error));
    if (error != 0)
        return;
    FT_GlyphSlot slot = m_face->glyph;
    // Rendering replaces the face's single glyph slot, so everything needed from it is read before
    // the next load.
    error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
    QM_ASSERT_MSG(error == 0, "qmFont::CacheGlyph() : FT_Render_Glyph() failed, face '%s', error: %d.\n", m_name,
                  static_cast<int>(error));
    if (error != 0)
        return;

    // An 8-bit copy of the bitmap, emboldened when asked.
    FT_Library library = qmFontManager::GetLibrary();
    FT_Bitmap bitmap;
    // Initialised even when nothing is copied, so FT_Bitmap_Done below is always valid.
    FT_Bitmap_Init(&bitmap);
    // Spaces have an empty bitmap; their glyph keeps only the advance and the deltas.
    const bool hasBitmap = slot->bitmap.width > 0 && slot->bitmap.rows > 0 && slot->bitmap.buffer;
    if (hasBitmap) {
        // Gray bitmaps are copied as they are; any other pixel mode is converted to 8 bits with
        // 1-byte alignment.
        error = slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? FT_Bitmap_Copy(library, &slot->bitmap, &bitmap)
                                                              : FT_Bitmap_Convert(library, &slot->bitmap, &bitmap, 1);
        if (error == 0 && slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.num_grays == 2) {
            // Converted one-bit bitmaps hold 0 and 1.
            const size_t step = static_cast<size_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
            for (u32 row = 0; row < bitmap.rows; ++row)
                for (u32 x = 0; x < bitmap.width; ++x) {
                    u8& value = bitmap.buffer[row * step + x];
                    value = value ? 255 : 0;
                }
        }
        if (error == 0 && m_emboldenStrength > 0) {
            // Pixels to 26.6: strength 1 becomes 64, one pixel in x and in y.
            const FT_Pos strength = static_cast<FT_Pos>(m_emboldenStrength) * 64;
            error = FT_Bitmap_Embolden(library, &bitmap, strength, strength);
            QM_ASSERT_MSG(error == 0, "qmFont::CacheGlyph() : FT_Bitmap_Embolden() failed, face '%s', error:  %d.\n",
                          m_name, static_cast<int>(error));
        }
    }

    // The advance is converted to world units; the hinting deltas stay raw 26.6 values.
    qmFontGlyph* glyph = NewGlyph(static_cast<f32>(slot->advance.x) / 64.0f * kUnits,
                                  static_cast<s32>(slot->lsb_delta), static_cast<s32>(slot->rsb_delta));
    // The bitmap is used only when every FreeType step succeeded; otherwise the glyph stays
    // advance-only.
    if (glyph && hasBitmap && error == 0 && bitmap.buffer) {
        char debugName[16];
        // Printable ASCII shows as the character, anything else as U+hex. Even "glyph(U+10FFFF)"
        // fits the 16 bytes with its terminator.
        if (codePoint >= 32 && codePoint < 127)
            std::snprintf(debugName, sizeof(debugName), "glyph(%c)", static_cast<char>(codePoint));
        else
            std::snprintf(debugName, sizeof(debugName), "glyph(U+%04X)", codePoint);
        glyph->InitBitmap(bitmap.buffer, bitmap.pitch, bitmap.width, bitmap.rows, slot->bitmap_left,
                          slot->bitmap_top, BrightenGlyphs(), debugName);
    }
    // InitBitmap has already written the pixels into its own image, so the FreeType copy is freed
    // whatever happened.
    FT_Bitmap_Done(library, &bitmap);
    // A null glyph (slab exhausted) leaves the slot empty, so a later CacheGlyph tries again.
    m_glyphs[glyphIdx] = glyph;
    QM_ASSERT_TEXT(m_glyphs[glyphIdx], "m_glyphs[ glyphIdx ]");
}
