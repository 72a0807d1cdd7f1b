// qmTextFormatter: breaks a UTF-8 text into lines for a font, a scale and a
// maximum line width, and reads its markup tags.
//
// Lines end at a carriage return (with a following line feed taken along),
// at a line feed, or by wrapping at the last break point before the width is
// passed. Break points follow the East Asian rules of MayBreak: after '-',
// before a space, and between ideographs (any code point from U+3000), but
// never before closing punctuation and small kana, nor after opening
// brackets. A word wider than the line stays whole and overflows. A line
// that begins by wrapping skips its leading spaces (32 and 160).
//
// With a tag table set (SetTagTable), '<' starts markup when a factory's name
// begins with the text after it ("<font c=FF0000>", "</font>"); the tag's
// characters take no width (an open tag adds its GetWidth) but count towards
// the line's characters. End tags close the newest open tag of their factory
// that is still open. Tags already in the result at the same position are
// reused, so formatting a text again (a rescale) keeps its tags; they are
// deleted by qmTextFormatResult::ReleaseTags.
//
// Widths come from a qmTextMetrics; Format with a font measures the font's
// cached glyphs (advance and kerning). Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "render/qmTextTag.h"
#include "text/qmUnicodeReader.h"

class qmFont;
class qmRenderPass;
class qmTextTagFactory;

// One line of a formatted text.
struct qmTextFormatLine {
    const char* m_start;
    f32 m_width;
    u32 m_charCount;  // tags count as characters; the line break does not
};

struct qmTextFormatResult {
    qmTextFormatResult();
    ~qmTextFormatResult();
    qmTextFormatResult(const qmTextFormatResult&) = delete;
    qmTextFormatResult& operator=(const qmTextFormatResult&) = delete;

    // Deletes every tag of the formatting.
    void ReleaseTags();

    u32 m_lineCount;
    u32 m_charsConsumed;
    const char* m_end;  // where formatting stopped
    qmList<qmTextTag> m_openTags;  // in the order of their open tags
    qmList<qmTextTag> m_endTags;  // in the order of their end tags
    f32 m_lineHeight;  // (font height + line spacing) x scale y
    f32 m_descender;  // x scale y
    f32 m_ascenderPlusDescender;  // x scale y
    f32 m_total;  // line height x (lines - 1)
};

// What the formatter measures with, in unscaled world units.
class qmTextMetrics {
public:
    virtual ~qmTextMetrics() = default;
    virtual f32 GetAdvance(u32 codePoint) const = 0;
    virtual f32 GetKerning(u32 leftCodePoint, u32 rightCodePoint) const = 0;
    virtual f32 GetHeight() const = 0;
    virtual f32 GetDescender() const = 0;
    virtual f32 GetAscender() const = 0;
};

class qmTextFormatter {
public:
    static constexpr u32 kMaxTagNameLength = 15;

    // maxChars -1: the whole text. lines may be null; otherwise it holds
    // maxLines records. A null font or text is reported and gives no lines.
    static void Format(qmTextFormatResult& result, qmRenderPass* pass, const char* text, s32 maxChars,
                       const qmFont* font, f32 maxWidth, qmTextFormatLine* lines, u32 maxLines, f32 scaleX,
                       f32 scaleY, f32 scaleZ, f32 lineSpacing, qmTextMutationCallback mutation);
    static void Format(qmTextFormatResult& result, qmRenderPass* pass, const char* text, s32 maxChars,
                       const qmTextMetrics& metrics, f32 maxWidth, qmTextFormatLine* lines, u32 maxLines,
                       f32 scaleX, f32 scaleY, f32 lineSpacing, qmTextMutationCallback mutation);

    // The program's tag table; nothing is copied, so the array and its
    // factories must outlive every formatting. A count of 0 or less turns
    // markup off.
    static void SetTagTable(qmTextTagFactory* const* factories, s32 count);
    static qmTextTagFactory* const* GetTagFactories() { return s_tagFactories; }
    static s32 GetTagCount() { return s_tagCount; }

    // The tag of the open (or end) list at the position, or null.
    static qmTextTag* FindTagAtPosition(const char* position, bool endTags, const qmTextFormatResult& result);

    // Whether a line may break before current.
    static bool MayBreak(u32 previous, u32 current, u32 next);
    static bool IsNotAtLineStart(u32 codePoint);
    static bool IsNotAtLineEnd(u32 codePoint);

private:
    static qmTextTagFactory* const* s_tagFactories;
    static s32 s_tagCount;
};
