// Line breaking (the line loop in FormatLines), the East Asian break tables
// and the markup parser (ReadMarkup) of qmTextFormatter.
#include "render/qmTextFormatter.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "render/qmFont.h"
#include "render/qmFontGlyph.h"

// Stays null with a count of -1 until SetTagTable is called. FormatLine only looks for markup
// while GetTagCount() is above 0, so until then every '<' is measured as an ordinary glyph.
qmTextTagFactory* const* qmTextFormatter::s_tagFactories = nullptr;
s32 qmTextFormatter::s_tagCount = -1;

namespace {

// Closing punctuation, small kana, iteration marks and units.
const u32 kNotAtLineStart[] = {
    0x3001, 0x3002, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0x2019, 0x201D, 0xFF09, 0x3015,
    0xFF3D, 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x002C, 0x002E, 0x003F, 0x0021, 0x3005,
    0x30FC, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1,
    0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x309B,
    0x309C, 0x0025, 0x30FD, 0x30FE, 0x309D, 0x309E, 0x3003, 0x2032, 0x2033, 0x2103, 0x00B0,
};
// Pins the table at 59 entries, so adding or removing a code point also means changing this count.
static_assert(sizeof(kNotAtLineStart) / sizeof(kNotAtLineStart[0]) == 59);

// Opening brackets and currency signs.
const u32 kNotAtLineEnd[] = {
    0x2018, 0x201C, 0xFF08, 0x3014, 0xFF3B, 0xFF5B, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0xFFE5, 0xFF04, 0xFFE0, 0xFFE1, 0xFF20, 0x3012, 0x266F,
};
static_assert(sizeof(kNotAtLineEnd) / sizeof(kNotAtLineEnd[0]) == 18);

// Linear search of a small table; entry order does not matter, and any code point not listed, 0
// included, gives false.
template <size_t N>
bool InBreakTable(const u32 (&table)[N], u32 codePoint)
{
    for (u32 entry : table) {
        if (entry == codePoint)
            return true;
    }
    return false;
}

// Measures with the glyphs the font has cached.
class FontTextMetrics : public qmTextMetrics {
public:
    // Whether the font kerns is read once, here. A code point whose glyph the font has not cached
    // measures 0 wide, so it takes no room on the line.
    explicit FontTextMetrics(const qmFont& font) : m_font(font), m_kerning(font.HasKerning()) {}
    f32 GetAdvance(u32 codePoint) const override
    {
        const qmFontGlyph* glyph = m_font.GetGlyphForCodePoint(codePoint);
        return glyph ? glyph->GetAdvance() : 0.0f;
    }
    f32 GetKerning(u32 leftCodePoint, u32 rightCodePoint) const override
    {
        if (!m_kerning)
            return 0.0f;
        // Kerning is looked up by the glyph indices of both code points, not by the code points
        // themselves.
        return m_font.GetKerning(m_font.GetGlyphIndex(leftCodePoint), m_font.GetGlyphIndex(rightCodePoint));
    }
    f32 GetHeight() const override { return m_font.GetHeight(); }
    f32 GetDescender() const override { return m_font.GetDescender(); }
    f32 GetAscender() const override { return m_font.GetAscender(); }

private:
    const qmFont& m_font;
    bool m_kerning;
};

// The name of a tag starting at '<': the factory it picks, whether it is an
// end tag and where the name ends. False: the '<' is ordinary text.
struct MarkupName {
    bool isEnd;
    s32 factoryIndex;
    const char* nameEnd;
};

// Example "<font c=FF0000>": the name "font" (length 4) stops at the space. A delimiter must
// appear within the first 16 characters, so names are at most kMaxTagNameLength (15) long.
// Reaching the terminator first, or an empty name as in "<>" or "</>", means ordinary text.
// strncmp compares only length characters, so the text need only be a prefix of a factory's name
// ("<fo>" picks "font"). The first matching factory in table order wins, null entries are skipped,
// and on false out is left unset.
bool ReadMarkupName(const char* lessThan, qmTextTagFactory* const* factories, s32 factoryCount, MarkupName& out)
{
    const char* name = lessThan + 1;
    out.isEnd = *name == '/';
    if (out.isEnd)
        ++name;
    u32 length = 0;
    for (;; ++length) {
        if (length > qmTextFormatter::kMaxTagNameLength)
            return false;
        const char c = name[length];
        if (c == 0)
            return false;
        // '/' also ends the name, so "<br/>" reads as "br".
        if (c == ' ' || c == '/' || c == '>')
            break;
    }
    if (length == 0)
        return false;
    for (s32 i = 0; i < factoryCount; ++i) {
        const char* factoryName = factories[i] ? factories[i]->GetName() : nullptr;
        if (factoryName && std::strncmp(factoryName, name, length) == 0) {
            out.factoryIndex = i;
            out.nameEnd = name + length;
            return true;
        }
    }
    return false;
}

// From p, the first '>' or "/>": where it starts (stop) and the position
// just past it. Without one both are the terminator and closed is false.
const char* FindMarkupClose(const char* p, const char*& stop, bool& closed)
{
    // '>' is tested before "/>" at each character. In "<br/>" the stop lands on the '/', which
    // keeps it out of the attribute range.
    for (; *p; ++p) {
        if (*p == '>') {
            stop = p;
            closed = true;
            return p + 1;
        }
        if (p[0] == '/' && p[1] == '>') {
            stop = p;
            closed = true;
            return p + 2;
        }
    }
    stop = p;
    closed = false;
    return p;
}

// The space-separated name=value attributes of an open tag in [p, stop);
// what comes before the first space is not an attribute.
void ReadMarkupAttributes(qmTextTag& tag, const char* p, const char* stop)
{
    // An attribute starts after each space and ends at the next space or at stop. Example: "
    // c=FF0000" gives name "c" (length 1) and value "FF0000" (length 6). Segments without '=',
    // empty segments between repeated spaces and names FindAttribute does not know are all
    // ignored. A value cannot hold a space.
    const char* attribute = nullptr;
    for (;; ++p) {
        const bool atStop = p >= stop;
        if (!atStop && *p != ' ')
            continue;
        if (attribute && attribute < p) {
            const void* equals = std::memchr(attribute, '=', static_cast<size_t>(p - attribute));
            if (equals) {
                const char* value = static_cast<const char*>(equals) + 1;
                const s32 index = tag.FindAttribute(attribute, static_cast<u32>(value - 1 - attribute));
                if (index >= 0)
                    tag.SetAttribute(index, value, static_cast<u32>(p - value));
            }
        }
        if (atStop)
            break;
        attribute = p + 1;
    }
}

}  // namespace

qmTextFormatResult::qmTextFormatResult()
    : m_lineCount(0), m_charsConsumed(0), m_end(nullptr), m_lineHeight(0.0f), m_descender(0.0f),
      m_ascenderPlusDescender(0.0f), m_total(0.0f)
{
}

qmTextFormatResult::~qmTextFormatResult() { ReleaseTags(); }

// Each closed tag is linked into both lists through its two nodes, so the end list is emptied
// before the open list deletes the tags.
void qmTextFormatResult::ReleaseTags()
{
    m_endTags.RemoveAll();
    m_openTags.DeleteAll();
}

// A null table always gives -1, whatever count is passed; otherwise the count is stored as given.
void qmTextFormatter::SetTagTable(qmTextTagFactory* const* factories, s32 count)
{
    s_tagFactories = factories;
    s_tagCount = factories ? count : -1;
}

bool qmTextFormatter::IsNotAtLineStart(u32 codePoint) { return InBreakTable(kNotAtLineStart, codePoint); }

bool qmTextFormatter::IsNotAtLineEnd(u32 codePoint) { return InBreakTable(kNotAtLineEnd, codePoint); }

// Examples: previous '-' and current 'a' gives true. Previous 'a' and current 'b' gives false,
// because Latin text breaks only at spaces and after hyphens. Two code points from 0x3000, neither
// in a table, give true. A current code point listed in kNotAtLineStart, or a previous one listed
// in kNotAtLineEnd, gives false. The hyphen rule is checked first, so it holds even after an
// opening bracket.
bool qmTextFormatter::MayBreak(u32 previous, u32 current, u32 next)
{
    if (previous == '-' && !IsNotAtLineStart(current))
        return true;
    if (current != ' ' && current < 0x3000)
        return false;
    if (IsNotAtLineEnd(previous))
        return false;
    if (current == ' ' && !IsNotAtLineStart(next))
        return true;
    return !IsNotAtLineStart(current);
}

// Both lists are in text order, so the scan stops at the first tag past the position. Matching is
// by pointer, so only a formatting of the same text buffer finds its tags again.
qmTextTag* qmTextFormatter::FindTagAtPosition(const char* position, bool endTags, const qmTextFormatResult& result)
{
    const qmList<qmTextTag>& list = endTags ? result.m_endTags : result.m_openTags;
    for (const qmListNode<qmTextTag>* node = list.GetHead(); node; node = node->GetNext()) {
        qmTextTag* tag = node->GetData();
        const char* at = endTags ? tag->m_endPosition : tag->m_openPosition;
        if (at == position)
            return tag;
        if (at > position)
            break;
    }
    return nullptr;
}

namespace {

// The state of one formatting: the reader, where it stands, and the line
// being built (what a saved break point restores).
struct LineCursor {
    // Restoring a break point copies the whole cursor, reader included. consumed counts code
    // points over the whole text; chars and width belong to the current line.
    qmUnicodeReader reader;
    const char* position;  // start of the next code point
    u32 consumed;
    f32 width;
    u32 chars;
    u32 previousGlyph;  // for kerning; 0 at a line start and after a tag
};

class TextLineBreaker {
public:
    TextLineBreaker(qmTextFormatResult& result, qmRenderPass* pass, const char* text, const qmTextMetrics& metrics,
                    f32 maxWidth, f32 scaleX)
        : m_result(result), m_pass(pass), m_text(text), m_metrics(metrics), m_maxWidth(maxWidth), m_scaleX(scaleX)
    {
    }

    // One line from the cursor; wrapped: it ended at a break point.
    void FormatLine(LineCursor& cursor, bool skipLeadingSpaces, qmTextFormatLine& line, bool& wrapped)
    {
        wrapped = false;
        bool skipping = skipLeadingSpaces;
        bool haveBreak = false;
        // saved is only used once haveBreak is set. A line with no break point therefore never
        // wraps, and a long word overflows instead.
        LineCursor saved = cursor;
        cursor.width = 0.0f;
        cursor.chars = 0;
        cursor.previousGlyph = 0;
        line.m_start = cursor.position;
        for (;;) {
            const u32 codePoint = cursor.reader.Peek(0);
            if (codePoint == 0)
                break;
            // Skipping happens only at the very start of a line that began by wrapping. m_start
            // moves past the skipped spaces, which count in consumed but not in chars.
            if (skipping && cursor.chars == 0 && (codePoint == ' ' || codePoint == 0xA0)) {
                Consume(cursor);
                line.m_start = cursor.position;
                continue;
            }
            skipping = false;
            // "\r\n" is taken as one break, and the break is not counted in chars. The line is not
            // marked as wrapped, so the next line keeps its leading spaces.
            if (codePoint == '\r' || codePoint == '\n') {
                Consume(cursor);
                if (codePoint == '\r' && cursor.reader.Peek(0) == '\n')
                    Consume(cursor);
                break;
            }
            // previous is the last code point consumed and next is the one after current. mayBreak
            // is false for a line's first character, so every line takes at least one.
            const u32 previous = cursor.reader.GetCurrent();
            const u32 next = cursor.reader.Peek(1);
            const bool mayBreak = cursor.chars > 0 && qmTextFormatter::MayBreak(previous, codePoint, next);
            // A break point before a tag is saved before the tag is read, so an open tag that
            // overflows moves to the next line together with its markup.
            if (codePoint == '<' && next != 0 && qmTextFormatter::GetTagCount() > 0) {
                bool overflow = false;
                if (mayBreak) {
                    saved = cursor;
                    haveBreak = true;
                }
                // False means the '<' was not markup; it falls through and is measured as a glyph.
                if (ReadMarkup(cursor, overflow)) {
                    if (overflow && haveBreak) {
                        cursor = saved;
                        wrapped = true;
                        break;
                    }
                    continue;
                }
            } else if (mayBreak) {
                saved = cursor;
                haveBreak = true;
            }
            Consume(cursor);
            // Example at scaleX 2: advances 10 and 12 with a kerning of -1 give 20 + 24 - 2 = 42.
            // previousGlyph holds a code point, which is what GetKerning takes.
            cursor.width += m_metrics.GetAdvance(codePoint) * m_scaleX;
            if (cursor.previousGlyph)
                cursor.width += m_metrics.GetKerning(cursor.previousGlyph, codePoint) * m_scaleX;
            cursor.previousGlyph = codePoint;
            ++cursor.chars;
            // The test comes after the character is added, so restoring saved puts back every
            // character from the break point on. Example: maxWidth 100 with "ab cd", where 'd'
            // brings the width to 101: the line is "ab", and the next line skips the space. The
            // 0.0001 margin stops a line that fits exactly from wrapping because of rounding.
            if (cursor.width > m_maxWidth + 0.0001f && haveBreak) {
                cursor = saved;
                wrapped = true;
                break;
            }
        }
        line.m_width = cursor.width;
        line.m_charCount = cursor.chars;
    }

private:
    // The cursor's position follows the reader after each step; consumed counts code points, not
    // bytes.
    static void Consume(LineCursor& cursor)
    {
        cursor.reader.Advance();
        cursor.position = cursor.reader.GetCurrentPosition();
        ++cursor.consumed;
    }

    // Consumes the characters up to end (counted as the line's); returns how
    // many.
    static s32 SkipTo(LineCursor& cursor, const char* end)
    {
        // Stops early at the terminator. Tag lengths are therefore in code points, which is what
        // the reuse path consumes again.
        s32 count = 0;
        while (cursor.position < end && cursor.reader.Peek(0) != 0) {
            Consume(cursor);
            ++cursor.chars;
            ++count;
        }
        return count;
    }

    // The markup at the cursor's '<'. False: it is ordinary text (nothing
    // consumed). overflow: an open tag's width passed the maximum.
    bool ReadMarkup(LineCursor& cursor, bool& overflow)
    {
        const char* lessThan = cursor.position;
        const bool isEnd = lessThan[1] == '/';
        // A tag already recorded at this exact '<' (from an earlier Format into the same result)
        // is skipped by its stored length without being parsed or created again. An open tag's
        // width still counts. A length of 0 falls through to parsing.
        if (qmTextTag* known = qmTextFormatter::FindTagAtPosition(lessThan, isEnd, m_result)) {
            const s32 length = isEnd ? known->m_endLength : known->m_openLength;
            if (length > 0) {
                if (!isEnd)
                    overflow = AddTagWidth(cursor, *known);
                for (s32 i = 0; i < length && cursor.reader.Peek(0) != 0; ++i) {
                    Consume(cursor);
                    ++cursor.chars;
                }
                cursor.previousGlyph = 0;
                return true;
            }
        }
        MarkupName name{};
        if (!ReadMarkupName(lessThan, qmTextFormatter::GetTagFactories(), qmTextFormatter::GetTagCount(), name))
            return false;
        qmTextTagFactory* factory = qmTextFormatter::GetTagFactories()[name.factoryIndex];
        const char* stop = nullptr;
        bool closed = false;
        // For an unclosed tag, tagEnd is the terminator, so after the assert the rest of the text
        // is consumed as the tag.
        const char* tagEnd = FindMarkupClose(name.nameEnd, stop, closed);
        QM_ASSERT_MSG(closed, "No Closing Bracket for Tag, string: [[%s]]\n", m_text);
        if (isEnd) {
            qmTextTag* open = nullptr;
            // Searching from the tail closes the newest open tag of that factory, so
            // "<b><b>x</b></b>" pairs the inner tags first. An unmatched end tag is still consumed
            // and counted but recorded nowhere.
            for (qmListNode<qmTextTag>* node = m_result.m_openTags.GetTail(); node; node = node->GetPrev()) {
                qmTextTag* tag = node->GetData();
                if (tag->m_factoryIndex == name.factoryIndex && !tag->HasEnd()) {
                    open = tag;
                    break;
                }
            }
            QM_ASSERT_MSG(open, "No Match For End Tag %s\n", factory->GetName());
            const s32 length = SkipTo(cursor, tagEnd);
            if (open) {
                open->m_endPosition = lessThan;
                open->m_endLength = length;
                m_result.m_endTags.PushBack(&open->m_endNode);
            }
            cursor.previousGlyph = 0;
            return true;
        }
        // When creation fails, the markup is consumed with no width and no tag is recorded.
        qmTextTag* tag = factory->Create(m_pass, 0, 0);
        if (!tag) {
            qmSystem::DebugPrint("qmTextFormatter::Format(ERROR) no memory for a '%s' tag\n", factory->GetName());
            SkipTo(cursor, tagEnd);
            return true;
        }
        // The tag is listed before its attributes are read. Finish runs only after every attribute
        // is set, and its width is taken after Finish.
        tag->m_openPosition = lessThan;
        tag->m_factoryIndex = name.factoryIndex;
        m_result.m_openTags.PushBack(&tag->m_openNode);
        ReadMarkupAttributes(*tag, name.nameEnd, stop);
        tag->m_openLength = SkipTo(cursor, tagEnd);
        tag->Finish();
        overflow = AddTagWidth(cursor, *tag);
        cursor.previousGlyph = 0;
        return true;
    }

    // Unlike a glyph, a tag gets no 0.0001 margin. Overflow only wraps the line when a break point
    // was saved before the tag.
    bool AddTagWidth(LineCursor& cursor, const qmTextTag& tag) const
    {
        cursor.width += tag.GetWidth() * m_scaleX;
        return cursor.width > m_maxWidth;
    }

    qmTextFormatResult& m_result;
    qmRenderPass* m_pass;
    const char* m_text;
    const qmTextMetrics& m_metrics;
    f32 m_maxWidth;
    f32 m_scaleX;
};

}  // namespace

void qmTextFormatter::Format(qmTextFormatResult& result, qmRenderPass* pass, const char* text, s32 maxChars,
                             const qmFont* font, f32 maxWidth, qmTextFormatLine* lines, u32 maxLines, f32 scaleX,
                             f32 scaleY, f32 scaleZ, f32 lineSpacing, qmTextMutationCallback mutation)
{
    (void)scaleZ;
    // Only the counts and m_end are reset here; the line records are left untouched.
    if (!font) {
        qmSystem::DebugPrint("qmTextFormatter::Format(ERROR) no font; the text gets no lines\n");
        result.m_lineCount = 0;
        result.m_charsConsumed = 0;
        result.m_end = text;
        return;
    }
    // The metrics wrap the font only for the duration of this call.
    const FontTextMetrics metrics(*font);
    Format(result, pass, text, maxChars, metrics, maxWidth, lines, maxLines, scaleX, scaleY, lineSpacing, mutation);
}

void qmTextFormatter::Format(qmTextFormatResult& result, qmRenderPass* pass, const char* text, s32 maxChars,
                             const qmTextMetrics& metrics, f32 maxWidth, qmTextFormatLine* lines, u32 maxLines,
                             f32 scaleX, f32 scaleY, f32 lineSpacing, qmTextMutationCallback mutation)
{
    // Example: height 20 with spacing 4 at scaleY 0.5 gives a line height of 12. These measures
    // are set even when the text is null.
    result.m_lineHeight = (metrics.GetHeight() + lineSpacing) * scaleY;
    result.m_descender = metrics.GetDescender() * scaleY;
    result.m_ascenderPlusDescender = (metrics.GetAscender() + metrics.GetDescender()) * scaleY;
    result.m_lineCount = 0;
    result.m_charsConsumed = 0;
    result.m_end = text;
    result.m_total = 0.0f;
    if (!text) {
        qmSystem::DebugPrint("qmTextFormatter::Format(ERROR) no text; it gets no lines\n");
        return;
    }

    LineCursor cursor{};
    // maxChars caps the number of code points read, and the mutation callback goes to the reader.
    cursor.reader.Init(text, -1,
                       maxChars < 0 ? qmUnicodeReader::kUnlimitedCodePoints : static_cast<u32>(maxChars), mutation);
    cursor.position = text;
    TextLineBreaker breaker(result, pass, text, metrics, maxWidth, scaleX);
    u32 lineCount = 0;
    bool wrapped = false;
    // Formatting stops at maxLines; the rest of the text stays unconsumed, and m_end shows where
    // it stopped.
    while (lineCount < maxLines && cursor.reader.Peek(0) != 0) {
        qmTextFormatLine line{};
        // The previous line's wrapped flag becomes this line's skipLeadingSpaces. The first line
        // starts with false, so the text's own leading spaces are kept.
        breaker.FormatLine(cursor, wrapped, line, wrapped);
        if (lines)
            lines[lineCount] = line;
        ++lineCount;
    }
    result.m_lineCount = lineCount;
    result.m_charsConsumed = cursor.consumed;
    result.m_end = cursor.position;
    // Example: 3 lines of height 12 give 24; no lines give 0.
    result.m_total = lineCount ? result.m_lineHeight * static_cast<f32>(lineCount - 1) : 0.0f;
}
