// qmFont: one face of a font file at one pixel size and one embolden
// strength, through FreeType, with a lazily filled cache of qmFontGlyph
// objects (one entry per glyph index of the face).
//
// Fonts are made and shared by qmFontManager. A font holds a reference to
// its file for as long as it lives, because FreeType reads the face from the
// package's bytes. A file FreeType refuses leaves the font uninitialised
// (reported); the manager hands out no uninitialised font, so texts of such
// a font stay empty.
//
// Metrics are in world units: FreeType's 26.6 values / 64 x
// qmFontGlyph::kUnitsPerPixel. Game thread, except where the manager says.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"

class qmFontGlyph;
struct FT_FaceRec_;

class qmFont {
public:
    // One allocation holding the font and its name; appended to the
    // manager's list. The file must be loaded; the face is made at once.
    static qmFont* Create(const char* fileName, u32 pixelSize, u32 emboldenStrength);
    // Leaves the list, hands every cached glyph to the deferred release
    // list, closes the face and releases the file.
    static void Destroy(qmFont* font);

    // Glyph index of a code point (0: the face has none).
    u32 GetGlyphIndex(u32 codePoint) const;
    bool HasKerning() const;
    // Kerning between two glyph indices in world units (0 without kerning).
    f32 GetKerning(u32 leftIndex, u32 rightIndex) const;
    f32 GetHeight() const;
    f32 GetDescender() const;
    f32 GetAscender() const;

    // Loads and renders the code point's glyph into the cache unless it is
    // there already. FreeType errors are reported and leave the entry empty.
    void CacheGlyph(u32 codePoint);
    // The cached glyph of a glyph index, or of a code point (null when it is
    // not cached).
    qmFontGlyph* GetGlyph(u32 glyphIndex) const;
    qmFontGlyph* GetGlyphForCodePoint(u32 codePoint) const { return GetGlyph(GetGlyphIndex(codePoint)); }
    u32 GetGlyphTableSize() const { return m_glyphCount; }
    // Glyphs cached so far.
    u32 GetCachedGlyphCount() const;

    void SetPersistent(bool persistent) { m_persistent = persistent ? 1 : 0; }
    bool IsPersistent() const { return m_persistent != 0; }
    u32 GetEmbolden() const { return m_emboldenStrength; }
    u32 GetPixelSize() const { return m_pixelSize; }
    bool IsInitialized() const { return m_initialized != 0; }
    const char* GetName() const { return m_name; }
    // True the first time only: a refused font's texts report it once, not
    // once per text (texts remade every frame would flood the log).
    bool WasUnavailableReported() const { return m_unavailableReported != 0; }
    bool TakeUnavailableReport()
    {
        const bool first = m_unavailableReported == 0;
        m_unavailableReported = 1;
        return first;
    }
    // The font file's bytes stay referenced while the font lives.
    const qmFileRef& GetFileRef() const { return m_fileRef; }

    qmListNode<qmFont> m_listNode;

private:
    qmFont(const char* name, u32 pixelSize, u32 emboldenStrength);
    ~qmFont();
    qmFont(const qmFont&) = delete;
    qmFont& operator=(const qmFont&) = delete;

    // The face from the file's bytes at the pixel size, and the glyph table.
    bool InitFace();
    qmFontGlyph* NewGlyph(f32 advance, s32 lsbDelta, s32 rsbDelta) const;

    qmFileRef m_fileRef;
    u32 m_pixelSize;
    u32 m_emboldenStrength;
    u8 m_initialized;
    FT_FaceRec_* m_face;
    const char* m_name;
    qmFontGlyph** m_glyphs;
    u32 m_glyphCount;
    u8 m_persistent;
    u8 m_unavailableReported = 0;
};
