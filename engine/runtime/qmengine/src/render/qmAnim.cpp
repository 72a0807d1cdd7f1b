// The ".anb" views and their one-time check, the shared qmAnim table and the
// frame cache (budget, groups, least-recently-released list, image loads).
#include "render/qmAnim.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmLittleEndian.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileManager.h"
#include "jobs/qmDecompressJob.h"
#include "jobs/qmMessageQueue.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmAnimFrame.h"
#include "render/qmPerfHud.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderReleaseCommands.h"
#include "render/qmTexture.h"
#include "win32/Thread.h"

// ---------------------------------------------------------------- views

u32 qmAnbProperty::GetType() const
{
    // A view with no value pointer reports type 0 instead of reading memory.
    return m_value ? qmReadU32(m_value) : 0;
}

f32 qmAnbProperty::PayloadF32(u32 index) const
{
    // Only the words the type holds: a float, integer or flag property has
    // one, so its y (or width) may lie past the end of the file.
    u32 words = 0;
    switch (GetType()) {
    case qmAnbFormat::ANB_PROPERTY_POINT:
    case qmAnbFormat::ANB_PROPERTY_POINT_1:
    case qmAnbFormat::ANB_PROPERTY_POINT_4:
        words = 2;
        break;
    case qmAnbFormat::ANB_PROPERTY_RECT:
        words = 4;
        break;
    case qmAnbFormat::ANB_PROPERTY_FLOAT:
    case qmAnbFormat::ANB_PROPERTY_INT:
    case qmAnbFormat::ANB_PROPERTY_FLAG:
        words = 1;
        break;
    default:
        break;
    }
    // Payload words follow the 4-byte type: x at +4, y at +8, width at +12, height at +16; an
    // index the type does not hold returns 0.
    return index < words ? qmReadF32(m_value + 4 + 4 * index) : 0.0f;
}

f32 qmAnbProperty::GetX() const { return PayloadF32(0); }
f32 qmAnbProperty::GetY() const { return PayloadF32(1); }
// Width and height exist only for rectangles, so a point asked for its width gets 0.
f32 qmAnbProperty::GetWidth() const { return GetType() == qmAnbFormat::ANB_PROPERTY_RECT ? PayloadF32(2) : 0.0f; }
f32 qmAnbProperty::GetHeight() const { return GetType() == qmAnbFormat::ANB_PROPERTY_RECT ? PayloadF32(3) : 0.0f; }
f32 qmAnbProperty::GetFloat() const { return PayloadF32(0); }
// Reads the first payload word as an integer whatever the type; a view with no value gives 0.
s32 qmAnbProperty::GetInt() const { return m_value ? static_cast<s32>(qmReadU32(m_value + 4)) : 0; }
bool qmAnbProperty::GetFlag() const { return m_value && qmReadU32(m_value + 4) != 0; }

const char* qmAnbProperty::GetText() const
{
    // The offset was checked to name a zero-terminated text inside the file.
    if (!m_file || GetType() != qmAnbFormat::ANB_PROPERTY_TEXT)
        return nullptr;
    // The payload word is an offset from the start of the file, not from the property.
    return reinterpret_cast<const char*>(m_file + qmReadU32(m_value + 4));
}

u32 qmAnbPropertyTable::GetCount() const
{
    // Table layout: the count at the offset, then entries from offset + 8, each kPropertyEntrySize
    // bytes long, with the name hash first and the value offset 8 bytes in.
    return m_file ? qmReadU32(m_file + m_offset) : 0;
}

u32 qmAnbPropertyTable::GetNameHash(u32 index) const
{
    return index < GetCount() ? qmReadU32(m_file + m_offset + 8 + index * qmAnbFormat::kPropertyEntrySize) : 0;
}

qmAnbProperty qmAnbPropertyTable::GetValue(u32 index) const
{
    if (index >= GetCount())
        return qmAnbProperty();
    // Like the text offset, the value offset counts from the start of the file.
    return qmAnbProperty(m_file, m_file + qmReadU32(m_file + m_offset + 8 + index * qmAnbFormat::kPropertyEntrySize + 8));
}

qmAnbProperty qmAnbPropertyTable::Find(u32 nameHash) const
{
    const u32 count = GetCount();
    // A linear search; when two entries share a hash, the first one wins.
    for (u32 i = 0; i < count; ++i)
        if (GetNameHash(i) == nameHash)
            return GetValue(i);
    return qmAnbProperty();
}

qmAnbProperty qmAnbPropertyTable::Find(const char* name) const
{
    // Uses the same seed as AnbNameHash, so a name finds the entry stored under its hash; a null
    // name gives an empty property.
    return name ? Find(qmHash(name, std::strlen(name), QM_NAME_HASH_SEED)) : qmAnbProperty();
}

// Image header: format, width and height words, with the LZ container starting kImageHeaderSize
// bytes in.
u32 qmAnbImage::GetFormat() const { return m_file ? qmReadU32(m_file + m_offset) : 0; }
u32 qmAnbImage::GetWidth() const { return m_file ? qmReadU32(m_file + m_offset + 4) : 0; }
u32 qmAnbImage::GetHeight() const { return m_file ? qmReadU32(m_file + m_offset + 8) : 0; }

const u8* qmAnbImage::GetContainer() const
{
    return m_file ? m_file + m_offset + qmAnbFormat::kImageHeaderSize : nullptr;
}

u32 qmAnbImage::GetContainerSize() const
{
    // Width 0 marks a frame with no image, which has no container to load.
    if (!m_file || GetWidth() == 0)
        return 0;
    // Checked to lie inside the file when the file was taken into use.
    return kLZHeaderSize + qmReadU32(GetContainer() + 4);
}

u32 qmAnbImage::GetImageDataSize() const
{
    if (!m_file)
        return 0;
    // Bytes of the image as 32-bit pixels, divided for compressed formats: DXT1 holds 4 bits per
    // pixel (bytes / 8), while DXT5 and the two paired DXT1 formats hold 8 (bytes / 4). For
    // example, 64 x 64 is 16384 bytes, which gives 2048 for DXT1, 4096 for DXT5 and 6144 for
    // DXT1_DXT5. The cache counts frames by this figure.
    const u32 bytes = GetWidth() * GetHeight() * 4u;
    switch (GetFormat()) {
    case qmAnbFormat::kImage_DXT1:
        return bytes >> 3;
    case qmAnbFormat::kImage_DXT5:
    case qmAnbFormat::kImage_DXT1_DXT1:
    case qmAnbFormat::kImage_DXT1_DXT1_B:
        return bytes >> 2;
    case qmAnbFormat::kImage_DXT1_DXT5:
        return (bytes >> 3) + (bytes >> 2);
    default:
        // ARGB, palette and any other format are counted at 4 bytes per pixel.
        return bytes;
    }
}

// Frame record layout: x0, x1, y0 and y1 floats, the image offset at +16, the quad list offset at
// +32, and the property table at +40.
f32 qmAnbFrameResource::GetX0() const { return m_file ? qmReadF32(m_file + m_offset) : 0.0f; }
f32 qmAnbFrameResource::GetX1() const { return m_file ? qmReadF32(m_file + m_offset + 4) : 0.0f; }
f32 qmAnbFrameResource::GetY0() const { return m_file ? qmReadF32(m_file + m_offset + 8) : 0.0f; }
f32 qmAnbFrameResource::GetY1() const { return m_file ? qmReadF32(m_file + m_offset + 12) : 0.0f; }

qmAnbImage qmAnbFrameResource::GetImage() const
{
    return m_file ? qmAnbImage(m_file, qmReadU32(m_file + m_offset + 16)) : qmAnbImage();
}

u32 qmAnbFrameResource::QuadList() const
{
    // The quad list is a count word followed by kQuadSize-byte quads.
    return qmReadU32(m_file + m_offset + 32);
}

u32 qmAnbFrameResource::GetNumQuads() const
{
    return m_file ? qmReadU32(m_file + QuadList()) : 0;
}

qmAnbQuad qmAnbFrameResource::GetQuad(u32 index) const
{
    qmAnbQuad quad = {};
    // An index past the count returns an all-zero quad.
    if (index >= GetNumQuads())
        return quad;
    const u8* p = m_file + QuadList() + 4 + index * qmAnbFormat::kQuadSize;
    // Copies eight consecutive floats into the quad, starting at x0, in the order the file stores
    // them.
    f32* out = &quad.x0;
    for (u32 i = 0; i < 8; ++i)
        out[i] = qmReadF32(p + 4 * i);
    return quad;
}

qmAnbPropertyTable qmAnbFrameResource::GetPropertyTable() const
{
    // Starts at record offset + 40, the position the check gives it.
    return m_file ? qmAnbPropertyTable(m_file, m_offset + 40) : qmAnbPropertyTable();
}

// Sequence frame record: frame resource index, then duration, then the property table at +8.
u32 qmAnbSequenceFrame::GetFrameResourceIndex() const { return m_file ? qmReadU32(m_file + m_offset) : 0; }
f32 qmAnbSequenceFrame::GetDuration() const { return m_file ? qmReadF32(m_file + m_offset + 4) : 0.0f; }

qmAnbPropertyTable qmAnbSequenceFrame::GetPropertyTable() const
{
    return m_file ? qmAnbPropertyTable(m_file, m_offset + 8) : qmAnbPropertyTable();
}

u32 qmAnbSequence::GetNameHash() const { return m_file ? qmReadU32(m_file + m_offset) : 0; }
u32 qmAnbSequence::GetNumFrames() const { return m_file ? qmReadU32(m_file + m_offset + 4) : 0; }

qmAnbSequenceFrame qmAnbSequence::GetFrame(u32 index) const
{
    if (index >= GetNumFrames())
        return qmAnbSequenceFrame();
    // The slot table offset sits at +16; each slot is 8 bytes, with the record offset in its first
    // word.
    const u32 table = qmReadU32(m_file + m_offset + 16);
    return qmAnbSequenceFrame(m_file, qmReadU32(m_file + table + 8 * index));
}

qmAnbPropertyTable qmAnbSequence::GetPropertyTable() const
{
    return m_file ? qmAnbPropertyTable(m_file, m_offset + 24) : qmAnbPropertyTable();
}

// Header: frame resource count at 8, sequence count at 12, flag bytes at 16 and 17, and slot table
// offsets at 24 and 32.
u32 qmAnbFormat::GetNumFrameResources() const { return m_file ? qmReadU32(m_file + 8) : 0; }
u32 qmAnbFormat::GetNumSequences() const { return m_file ? qmReadU32(m_file + 12) : 0; }
bool qmAnbFormat::IsQuadPerFrame() const { return m_file && m_file[16] != 0; }
bool qmAnbFormat::IsSubdivided() const { return m_file && m_file[17] != 0; }

qmAnbFrameResource qmAnbFormat::GetFrameResource(u32 index) const
{
    if (index >= GetNumFrameResources())
        return qmAnbFrameResource();
    // Reads the frame slot table whose offset is stored at header byte 24.
    return qmAnbFrameResource(m_file, qmReadU32(m_file + qmReadU32(m_file + 24) + 8 * index));
}

qmAnbSequence qmAnbFormat::GetSequence(u32 index) const
{
    if (index >= GetNumSequences())
        return qmAnbSequence();
    return qmAnbSequence(m_file, qmReadU32(m_file + qmReadU32(m_file + 32) + 8 * index));
}

qmAnbSequence qmAnbFormat::GetFirstSequence() const
{
    // A file with no sequences gives an empty view.
    return GetSequence(0);
}

qmAnbSequence qmAnbFormat::FindSequence(u32 nameHash) const
{
    const u32 count = GetNumSequences();
    for (u32 i = 0; i < count; ++i) {
        qmAnbSequence sequence = GetSequence(i);
        if (sequence.GetNameHash() == nameHash)
            return sequence;
    }
    return qmAnbSequence();
}

qmAnbProperty qmAnbFormat::FindProperty(const char* name) const
{
    return GetPropertyTable().Find(name);
}

qmAnbPropertyTable qmAnbFormat::GetPropertyTable() const
{
    // The file's own property table follows right after the fixed header.
    return m_file ? qmAnbPropertyTable(m_file, kHeaderSize) : qmAnbPropertyTable();
}

u32 qmAnbFormat::GetImageDataSize(const qmAnbFrameResource& frame)
{
    return frame.GetImage().GetImageDataSize();
}

u64 qmAnbFormat::CalcDecompressedSize(u32 format, u32 width, u32 height)
{
    const u64 dxt1 = qmTexture::CalcImageSize(QM_DXT1, width, height);
    const u64 dxt5 = qmTexture::CalcImageSize(QM_DXT5, width, height);
    switch (format) {
    case kImage_ARGB:
        return u64(width) * height * 4;
    case kImage_Palette:
        // A palette image holds a kPaletteSize palette followed by one byte per pixel.
        return kPaletteSize + u64(width) * height;
    case kImage_DXT1:
        return dxt1;
    case kImage_DXT5:
        return dxt5;
    case kImage_DXT1_DXT1:
    case kImage_DXT1_DXT1_B:
        // The paired formats hold two images of the same size; for instance, DXT1_DXT5 is one DXT1
        // image plus one DXT5 image.
        return 2 * dxt1;
    case kImage_DXT1_DXT5:
        return dxt1 + dxt5;
    default:
        // An unknown format gives 0; the check rejects such formats before it asks.
        return 0;
    }
}

namespace {

// Cells of a subdivided quad along one side: its length in whole pixels
// (rounded), in 8-pixel cells.
s64 AnbCellSide(f32 length)
{
    // Rounds the side to whole pixels and rejects anything below 1 or above kMaxSize, NaN
    // included, since every comparison with it fails. A side of 20.3 rounds to 20 and makes
    // ceil(20 / 8) = 3 cells.
    const f32 pixels = std::floor(length + 0.5f);
    if (!(pixels >= 1.0f && pixels <= static_cast<f32>(qmTexture::kMaxSize)))
        return -1;
    return static_cast<s64>(std::ceil(pixels * 0.125f));
}

}  // namespace

u64 qmAnbFormat::CalcVertexCount(const qmAnbFrameResource& frame, bool subdivide)
{
    const u32 quads = frame.GetNumQuads();
    // Without subdivision each quad is four vertices; with it, each 8-pixel cell gets four, so a
    // 20 x 10 quad is 3 x 2 cells, or 24 vertices.
    if (!subdivide)
        return 4ull * quads;
    u64 vertices = 0;
    for (u32 q = 0; q < quads; ++q) {
        const qmAnbQuad quad = frame.GetQuad(q);
        // The height is y0 - y1, so y0 must be the larger value; a flipped quad gives a negative
        // length and the -1 marker.
        const s64 columns = AnbCellSide(quad.x1 - quad.x0), rows = AnbCellSide(quad.y0 - quad.y1);
        // ~0 marks an unusable quad, so callers can tell it from any real count.
        if (columns < 0 || rows < 0)
            return ~0ull;
        vertices += 4ull * static_cast<u64>(columns) * static_cast<u64>(rows);
    }
    return vertices;
}

// ---------------------------------------------------------------- the check

namespace {

class qmAnbChecker {
public:
    // The work budget is a quarter of the file size plus 64 units, e.g. 4000 units for a
    // 15744-byte file.
    qmAnbChecker(const u8* data, u32 size, const char* name)
        : m_data(data), m_size(size), m_name(name ? name : ""), m_work(size / 4u + 64u), m_furthestZero(0), m_hasZero(false)
    {
    }

    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        qmSystem::DebugPrint("qmAnbFormat::Validate(ERROR) '%s' %s\n", m_name, text);
        return false;
    }

    // bytes at offset lie inside the file.
    bool Inside(u64 offset, u64 bytes) const { return offset <= m_size && bytes <= m_size - offset; }
    u32 U32(u32 offset) const { return qmReadU32(m_data + offset); }
    f32 F32(u32 offset) const { return qmReadF32(m_data + offset); }

    // Each record, entry and quad visited costs one unit; a file whose
    // tables keep pointing at the same records runs out long before its
    // check could take long.
    bool Spend(u64 units, const char* what)
    {
        // A failed spend ends the whole check, so a file with looping tables is refused rather
        // than walked for long.
        if (units > m_work)
            return Fail("refers to %s more often than its size allows", what);
        m_work -= units;
        return true;
    }

    // A slot table of count 8-byte slots at the offset stored at where.
    bool SlotTable(u32 where, u32 count, const char* what)
    {
        const u32 table = U32(where);
        // 8 * count is computed in 64 bits, so a huge count cannot wrap back inside the file.
        if (!Inside(table, 8ull * count))
            return Fail("has a %s table of %u slots at offset %u past its end (%u bytes)", what, count, table, m_size);
        return Spend(count, what);
    }

    // Record index of the slot table whose offset is stored at where: its
    // offset, and its name ("frame 3") for later messages.
    bool Record(u32 where, u32 index, u32 size, const char* what, u32* offset, char (&owner)[48])
    {
        *offset = U32(U32(where) + 8 * index);
        std::snprintf(owner, sizeof(owner), "%s %u", what, index);
        // The slot itself lies inside because the caller checked its slot table; only the record
        // it points at needs checking here.
        if (!Inside(*offset, size))
            return Fail("has %s at offset %u past its end", owner, *offset);
        return true;
    }

    // A zero-terminated text starts at offset inside the file: some zero
    // byte lies at or after it. The furthest zero found so far answers every
    // offset before it, so the searches never cover a byte twice.
    bool Text(u32 offset)
    {
        if (offset >= m_size)
            return false;
        // Any offset up to the furthest zero found is ended by that zero or an earlier one: after
        // a zero at 500, offsets 100 and 500 both pass at once.
        if (m_hasZero && offset <= m_furthestZero)
            return true;
        // Searches up to the end of the file, so a text without a terminator fails.
        const void* zero = std::memchr(m_data + offset, 0, m_size - offset);
        if (!zero)
            return false;
        // Each new zero lies beyond the old one, because an earlier offset would have returned
        // above.
        m_furthestZero = static_cast<u32>(static_cast<const u8*>(zero) - m_data);
        m_hasZero = true;
        return true;
    }

    bool PropertyTable(u32 offset, const char* owner)
    {
        if (!Inside(offset, 8))
            return Fail("has the property table of %s past its end", owner);
        const u32 count = U32(offset);
        // All entries are checked as one block, with the count in 64 bits, before any entry is
        // read.
        if (!Inside(offset + 8ull, u64(count) * qmAnbFormat::kPropertyEntrySize))
            return Fail("has %u properties of %s, more than it holds", count, owner);
        // Spending before the loop keeps a huge table from being walked at all when the budget is
        // short.
        if (!Spend(count, "properties"))
            return false;
        for (u32 i = 0; i < count; ++i) {
            const u32 value = U32(offset + 8 + i * qmAnbFormat::kPropertyEntrySize + 8);
            if (!Inside(value, 4))
                return Fail("has property %u of %s at offset %u past its end", i, owner, value);
            const u32 type = U32(value);
            u32 payload;
            // Payload sizes match the word counts PayloadF32 allows: two for points, four for
            // rectangles, and one for the rest, where text holds an offset.
            switch (type) {
            case qmAnbFormat::ANB_PROPERTY_POINT:
            case qmAnbFormat::ANB_PROPERTY_POINT_1:
            case qmAnbFormat::ANB_PROPERTY_POINT_4:
                payload = 8;
                break;
            case qmAnbFormat::ANB_PROPERTY_RECT:
                payload = 16;
                break;
            case qmAnbFormat::ANB_PROPERTY_FLOAT:
            case qmAnbFormat::ANB_PROPERTY_INT:
            case qmAnbFormat::ANB_PROPERTY_FLAG:
            case qmAnbFormat::ANB_PROPERTY_TEXT:
                payload = 4;
                break;
            default:
                return Fail("has property %u of %s of the unknown type %u", i, owner, type);
            }
            // The payload must lie inside, so the getters may read every word the type holds.
            if (!Inside(value + 4ull, payload))
                return Fail("has property %u of %s whose value runs past its end", i, owner);
            // A text property's offset must name a zero-terminated text, which GetText then relies
            // on.
            if (type == qmAnbFormat::ANB_PROPERTY_TEXT && !Text(U32(value + 4)))
                return Fail("has the text property %u of %s at offset %u, not a zero-terminated text inside it", i,
                            owner, U32(value + 4));
        }
        return true;
    }

    bool Image(u32 frame, u32 offset)
    {
        if (!Inside(offset, qmAnbFormat::kImageHeaderSize))
            return Fail("has the image of frame %u at offset %u past its end", frame, offset);
        const u32 format = U32(offset), width = U32(offset + 4), height = U32(offset + 8);
        // Width 0 means no image; the rest of the header is not checked, and GetContainerSize
        // gives 0 for such frames.
        if (width == 0)
            return true;  // no image: never loaded
        if (format >= qmAnbFormat::kImageFormatCount)
            return Fail("has frame %u in the unknown image format %u", frame, format);
        // Formats from kImage_DXT1 upwards are block compressed, so their sides must be multiples
        // of 4.
        const bool dxt = format >= qmAnbFormat::kImage_DXT1;
        if (height == 0 || width > qmTexture::kMaxSize || height > qmTexture::kMaxSize ||
            (dxt && (width % 4 != 0 || height % 4 != 0)))
            return Fail("has frame %u of the unusable size %u x %u (format %u)", frame, width, height, format);
        const u32 start = offset + qmAnbFormat::kImageHeaderSize;
        qmLZContainer container;
        // The container is given every byte after the image header; its own header says how much
        // of that it uses.
        const qmLZResult result = container.Open(m_data + start, m_size - start);
        if (result != QMLZ_OK)
            return Fail("has frame %u whose image cannot be unpacked: %s", frame, qmLZResultText(result));
        const u64 expected = qmAnbFormat::CalcDecompressedSize(format, width, height);
        // The unpacked size must equal what the format and the size need; for example, 64 x 64
        // ARGB must unpack to exactly 16384 bytes.
        if (container.GetDecompressedSize() != expected)
            return Fail("has frame %u whose image holds %u bytes, its size and format need %llu", frame,
                        container.GetDecompressedSize(), static_cast<unsigned long long>(expected));
        return true;
    }

    bool Frame(u32 index, bool subdivide)
    {
        u32 offset;
        char owner[48];
        if (!Record(24, index, qmAnbFormat::kFrameResourceSize, "frame", &offset, owner))
            return false;
        // x0, x1, y0 and y1 must be finite numbers.
        for (u32 i = 0; i < 4; ++i)
            if (!std::isfinite(F32(offset + 4 * i)))
                return Fail("has frame %u with a rectangle that is not a number", index);
        // The image is checked first, then the frame's property table at record offset + 40.
        if (!Image(index, U32(offset + 16)) || !PropertyTable(offset + 40, owner))
            return false;
        const u32 quads = U32(offset + 32);
        // The count word must lie inside before it is read, and the quads it counts after that.
        if (!Inside(quads, 4) || !Inside(quads + 4ull, u64(U32(quads)) * qmAnbFormat::kQuadSize))
            return Fail("has the quad list of frame %u past its end", index);
        const u32 count = U32(quads);
        if (!Spend(count, "quads"))
            return false;
        for (u32 q = 0; q < count; ++q)
            for (u32 i = 0; i < 8; ++i)
                if (!std::isfinite(F32(quads + 4 + q * qmAnbFormat::kQuadSize + 4 * i)))
                    return Fail("has quad %u of frame %u with a corner that is not a number", q, index);
        // Counted with the file's subdivide flag, through the same function the views offer.
        const u64 vertices = qmAnbFormat::CalcVertexCount(qmAnbFrameResource(m_data, offset), subdivide);
        // The ~0 marker means AnbCellSide refused one of the quads.
        if (vertices == ~0ull)
            return Fail("has frame %u with a quad under one pixel or over %u pixels wide or high", index,
                        qmTexture::kMaxSize);
        if (vertices > qmAnbFormat::kMaxFrameVertices)
            return Fail("has frame %u of %llu vertices, more than %u", index, static_cast<unsigned long long>(vertices),
                        qmAnbFormat::kMaxFrameVertices);
        return true;
    }

    bool Sequence(u32 index, u32 numFrameResources)
    {
        u32 offset;
        char owner[48];
        if (!Record(32, index, qmAnbFormat::kSequenceSize, "sequence", &offset, owner))
            return false;
        // The sequence's property table follows its fixed kSequenceSize record.
        if (!PropertyTable(offset + qmAnbFormat::kSequenceSize, owner))
            return false;
        const u32 frames = U32(offset + 4);
        // Frame count at +4 and slot table offset at +16, the same words GetNumFrames and GetFrame
        // read.
        if (!SlotTable(offset + 16, frames, "sequence frame"))
            return false;
        const u32 table = U32(offset + 16);
        for (u32 f = 0; f < frames; ++f) {
            const u32 frame = U32(table + 8 * f);
            std::snprintf(owner, sizeof(owner), "frame %u of sequence %u", f, index);
            if (!Inside(frame, qmAnbFormat::kSequenceFrameSize))
                return Fail("has %s at offset %u past its end", owner, frame);
            const u32 resource = U32(frame);
            // Each sequence frame must name an existing frame resource: with 5 resources, index 5
            // fails.
            if (resource >= numFrameResources)
                return Fail("has %s showing frame %u of %u", owner, resource, numFrameResources);
            if (!std::isfinite(F32(frame + 4)))
                return Fail("has %s lasting a time that is not a number", owner);
            if (!PropertyTable(frame + qmAnbFormat::kSequenceFrameSize, owner))
                return false;
        }
        return true;
    }

    bool Run()
    {
        // The header and the first 8 bytes of the file's property table must be present before any
        // header word is read.
        if (!m_data || !Inside(0, qmAnbFormat::kHeaderSize + 8))
            return Fail("is shorter than its %u-byte header (%u bytes)", qmAnbFormat::kHeaderSize + 8, m_size);
        const u32 numFrames = U32(8), numSequences = U32(12);
        // Byte 17 is the flag IsSubdivided reads.
        const bool subdivide = m_data[17] != 0;
        // The top-level tables come first, so Frame and Sequence can read their slots without
        // checking them again.
        if (!PropertyTable(qmAnbFormat::kHeaderSize, "the file") || !SlotTable(24, numFrames, "frame") ||
            !SlotTable(32, numSequences, "sequence"))
            return false;
        for (u32 i = 0; i < numFrames; ++i)
            if (!Frame(i, subdivide))
                return false;
        // Sequences are checked after the frames and against the frame count.
        for (u32 i = 0; i < numSequences; ++i)
            if (!Sequence(i, numFrames))
                return false;
        return true;
    }

private:
    const u8* m_data;
    u32 m_size;
    const char* m_name;
    u64 m_work;
    u32 m_furthestZero;
    bool m_hasZero;
};

}  // namespace

bool qmAnbFormat::Validate(const void* data, u32 size, const char* name)
{
    // A fresh checker per call, so the work budget and the zero search start over for each file.
    qmAnbChecker checker(static_cast<const u8*>(data), size, name);
    return checker.Run();
}

// ---------------------------------------------------------------- the cache

namespace {

// MakeRoom holds each group's allocated bytes under this one budget.
u32 s_cacheBudget = qmAnim::kDefaultCacheBudget;
// Bytes of frames counted as held or cached, per group, as GetImageDataSize gives them.
u32 s_pGroupAllocatedSize[qmAnim::kNumGroups];
// Live qmAnim objects per group; FlushGroup waits for this to reach 0.
u32 s_pGroupCount[qmAnim::kNumGroups];
u32 s_fixUpCount = 0;
// Frames whose unpack message has not yet been received.
u32 s_loadingCount = 0;
// Unreferenced frames that still hold their data: pushed at the front on release and evicted from
// the back, so the least recently released goes first.
qmList<qmAnimFrame> s_freeableList;
// Name-hash table of live qmAnim objects; the low bits of the hash pick the bucket, which needs
// kNumBuckets to be a power of two.
qmList<qmAnim> s_referenceTable[qmAnim::kNumBuckets];

u32 AnbNameHash(const char* name)
{
    return qmHash(name, std::strlen(name), QM_NAME_HASH_SEED);
}

void InstallAnimFrameQuery()
{
    // Installed on every construction and by ResetGroups, so the render command list always has
    // the frame-ready query.
    qmRenderCommandList::SetFrameReadyQuery(&qmAnimFrame::IsFrameReady);
}

}  // namespace

qmMessageQueue& qmAnim::GetQueue()
{
    // A function-local static, made on first use and shared by the decompress callback and
    // ReceiveMessages.
    static qmMessageQueue queue;
    return queue;
}

qmAnim* qmAnim::GetOrCreate(const char* fileName, s32 group)
{
    if (!fileName) {
        QM_ASSERT(fileName);
        return nullptr;
    }
    const u32 hash = AnbNameHash(fileName);
    qmList<qmAnim>& bucket = s_referenceTable[hash & (kNumBuckets - 1)];
    // Only the name hash is compared, and a found object keeps the group it was made with,
    // whatever group is passed.
    for (qmListNode<qmAnim>* node = bucket.GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_nameHash == hash) {
            node->GetData()->AddRef();
            return node->GetData();
        }
    // A new object is linked and referenced even when its file fails to load; it then has no
    // frames.
    qmAnim* anim = QM_NEW(g_engineHeap) qmAnim(fileName, group);
    if (!anim)
        return nullptr;
    bucket.PushBack(&anim->m_tableNode);
    anim->AddRef();
    return anim;
}

void qmAnim::Release(qmAnim* anim)
{
    if (!anim)
        return;
    QM_ASSERT_TEXT(anim->m_refCount > 0, "m_refCount > 0");
    // Releasing an object at zero references does nothing outside assert builds.
    if (anim->m_refCount <= 0)
        return;
    // The last release deletes the object at once; its destructor unlinks it from the table.
    if (--anim->m_refCount == 0)
        QM_DELETE(anim);
}

qmAnim* qmAnim::Find(const char* fileName)
{
    if (!fileName)
        return nullptr;
    const u32 hash = AnbNameHash(fileName);
    // Unlike GetOrCreate, this adds no reference.
    for (qmListNode<qmAnim>* node = s_referenceTable[hash & (kNumBuckets - 1)].GetHead(); node; node = node->GetNext())
        if (node->GetData()->m_nameHash == hash)
            return node->GetData();
    return nullptr;
}

qmAnim::qmAnim(const char* fileName, s32 group)
    : m_refCount(0),
      m_nameHash(AnbNameHash(fileName)),
      m_tableNode(this),
      m_frames(nullptr),
      m_numFrames(0),
      m_fileName(nullptr),
      m_nGroupId(group),
      m_allocatedSize(0)
{
    InstallAnimFrameQuery();
    // An out-of-range group is reported and folded into group 0, so the group counters are always
    // indexed in range.
    QM_ASSERT_MSG(group >= 0 && group < static_cast<s32>(kNumGroups),
                  "qmAnim::qmAnim(ERROR) '%s': cache group %d is outside 0..%u\n", fileName, group, kNumGroups - 1);
    if (group < 0 || group >= static_cast<s32>(kNumGroups))
        m_nGroupId = 0;
    ++s_pGroupCount[m_nGroupId];

    const size_t length = std::strlen(fileName);
    // The name must fit one small-string slot together with its terminator; a longer name leaves
    // the object without a file or frames.
    QM_ASSERT_MSG(length + 1 <= qmEngineHeaps::kSmallStringSize,
                  "Filename '%s' is too long to fit into the small string heap.", fileName);
    if (length + 1 > qmEngineHeaps::kSmallStringSize)
        return;
    qmSlabAllocatorBase* strings = qmEngineHeaps::s_smallStrings;
    // Without the slab allocator or a free slot, the object has no stored name but still loads its
    // file.
    m_fileName = strings ? static_cast<char*>(strings->Alloc()) : nullptr;
    QM_ASSERT_MSG(m_fileName, "qmAnim::qmAnim(ERROR) No small string slot for '%s'\n", fileName);
    if (m_fileName)
        std::memcpy(m_fileName, fileName, length + 1);

    // The file must already be loaded: the object never waits for it.
    qmFileManager::GetFile(&m_fileRef, fileName);
    QM_ASSERT_MSG(!m_fileRef.IsNull(), "Could not open file '%s'.", fileName);
    if (m_fileRef.IsNull())
        return;
    QM_ASSERT_TEXT(m_fileRef.IsLoaded(), "IsLoaded()");
    if (!m_fileRef.IsLoaded())
        return;
    // The check runs once for the loaded file, however many qmAnim objects
    // are made of it over time; a file that fails it is refused whole (and
    // checked, and reported, again by the next qmAnim of it).
    if (!m_fileRef.IsFixedUp()) {
        if (!qmAnbFormat::Validate(m_fileRef.GetData(), m_fileRef.GetSize(), fileName))
            return;
        m_fileRef.SetFixedUp();
        // Counts each file that passes the check, not each qmAnim made of it.
        ++s_fixUpCount;
    }
    m_anb = qmAnbFormat(m_fileRef.GetData());

    m_numFrames = m_anb.GetNumFrameResources();
    // A file with no frame resources leaves the frame array empty.
    if (m_numFrames == 0)
        return;
    m_frames = QM_NEW_ARRAY(g_engineHeap, qmAnimFrame, m_numFrames);
    QM_ASSERT_MSG(m_frames, "qmAnim::qmAnim(ERROR) '%s': no memory for %u frames\n", fileName, m_numFrames);
    if (!m_frames) {
        // A failed allocation leaves the object frameless rather than half built.
        m_numFrames = 0;
        return;
    }
    qmHeap::SetAllocName(reinterpret_cast<u8*>(m_frames) - qmMemoryDetail::kArrayPrefix, "anim frame array");
    // Each frame is given its owner and its resource view, which later size and load calls use.
    for (u32 i = 0; i < m_numFrames; ++i)
        m_frames[i].Setup(this, m_anb.GetFrameResource(i));
}

qmAnim::~qmAnim()
{
    QM_ASSERT_TEXT(s_pGroupAllocatedSize[m_nGroupId] >= m_allocatedSize,
                   "s_pGroupAllocatedSize[ m_nGroupId ] >= m_allocatedSize");
    // Subtracts what this object still counts, clamped so the group total never drops below zero
    // and wraps.
    s_pGroupAllocatedSize[m_nGroupId] -= s_pGroupAllocatedSize[m_nGroupId] >= m_allocatedSize
                                             ? m_allocatedSize
                                             : s_pGroupAllocatedSize[m_nGroupId];
    if (m_frames) {
        // Frames leave the freeable list before the array is handed off, so MakeRoom can never
        // pick a frame of a deleted object.
        for (u32 i = 0; i < m_numFrames; ++i)
            s_freeableList.Remove(&m_frames[i].m_freeableNode);
        // Destroyed on the release-list thread once the GPU is done with them.
        qmRenderReleaseCommands::ReleaseAnimFrame(m_frames, false);
        m_frames = nullptr;
    }
    // The name goes back to the same slab it came from.
    if (m_fileName && qmEngineHeaps::s_smallStrings)
        qmEngineHeaps::s_smallStrings->Free(m_fileName);
    m_fileName = nullptr;
    QM_ASSERT_TEXT(s_pGroupCount[m_nGroupId] > 0, "s_pGroupCount[ m_nGroupId ] > 0");
    // Decremented here, which is what lets FlushGroup finish for this group.
    if (s_pGroupCount[m_nGroupId] > 0)
        --s_pGroupCount[m_nGroupId];
    m_fileRef.Release();
    // Unlinks from whichever bucket holds it, so Find and GetOrCreate no longer return it.
    if (m_tableNode.m_pList)
        m_tableNode.m_pList->Remove(&m_tableNode);
}

qmAnimFrame* qmAnim::GetFrame(u32 index) const
{
    return index < m_numFrames ? &m_frames[index] : nullptr;
}

void qmAnim::MakeRoom()
{
    // Evicts from the back of the freeable list until this object's group fits the budget. A frame
    // from any group may go, and its size comes off its own owner's group; with a 4 MB budget and
    // 5 MB counted, a 1 MB frame evicted from this group brings it back within the budget.
    while (s_pGroupAllocatedSize[m_nGroupId] > s_cacheBudget) {
        QM_ASSERT_TEXT(s_freeableList.GetSize() != 0, "s_freeableList.GetSize() != 0", "qmAnim cache is full");
        // With nothing left to free, the group stays over budget.
        if (s_freeableList.GetSize() == 0)
            return;
        qmAnimFrame* freeFrame = s_freeableList.GetBack();
        s_freeableList.Remove(&freeFrame->m_freeableNode);
        qmAnim* owner = freeFrame->m_anim;
        const u32 removeFrameSize = qmAnbFormat::GetImageDataSize(freeFrame->m_frameResource);
        QM_ASSERT_TEXT(s_pGroupAllocatedSize[owner->m_nGroupId] >= removeFrameSize,
                       "s_pGroupAllocatedSize[ freeFrame->m_anim->m_nGroupId ] >= removeFrameSize");
        QM_ASSERT_TEXT(owner->m_allocatedSize >= removeFrameSize,
                       "freeFrame->m_anim->m_allocatedSize >= removeFrameSize");
        u32& group = s_pGroupAllocatedSize[owner->m_nGroupId];
        group -= group >= removeFrameSize ? removeFrameSize : group;
        owner->m_allocatedSize -= owner->m_allocatedSize >= removeFrameSize ? removeFrameSize : owner->m_allocatedSize;
        freeFrame->RecordUnload();
        // The evicted frame is handed to the release commands on its own, not as a whole array.
        qmRenderReleaseCommands::ReleaseAnimFrame(freeFrame, true);
    }
}

void qmAnim::AcquireFrame(qmAnimFrame* frame, bool dynamic)
{
    // Frames without an image are never counted or loaded.
    if (!frame || !frame->HasImage())
        return;
    // Only the first reference does the work; a second AcquireFrame leaves all sizes as they are.
    if (frame->m_refCount++ != 0)
        return;
    // A cached frame comes back into use: it keeps its data, and its size is still counted.
    if (frame->m_freeableNode.IsLinked()) {
        s_freeableList.Remove(&frame->m_freeableNode);
        return;
    }
    const u32 size = qmAnbFormat::GetImageDataSize(frame->m_frameResource);
    // The size is counted before MakeRoom, so the new frame may push the group over and older
    // frames get evicted; this frame is not on the freeable list and cannot be chosen.
    s_pGroupAllocatedSize[m_nGroupId] += size;
    m_allocatedSize += size;
    MakeRoom();

    // An evicted frame whose unload has not run yet keeps its textures (or,
    // still loading, the image on its way).
    if (frame->CancelPendingUnload() || frame->m_loading)
        return;

    frame->BuildMesh(dynamic);
    const qmAnbImage image = frame->GetImage();
    qmAnimLoadMessage* message = QM_NEW(g_engineHeap) qmAnimLoadMessage(this, frame);
    QM_ASSERT_MSG(message, "qmAnim::AcquireFrame(ERROR) '%s': no memory for a load message\n", GetFileName());
    if (!message)
        return;
    // The message holds a reference to this qmAnim until ReceiveMessages releases it, so the
    // object outlives its pending load.
    AddRef();
    frame->m_loading = 1;
    frame->m_broken = 0;
    ++s_loadingCount;
    qmDecompressRequest request;
    // No destination is given; the unpacked data comes back in OnDecompressed as firstDst.
    request.dst = nullptr;
    request.dstSize = 0;
    request.src = image.GetContainer();
    request.srcSize = image.GetContainerSize();
    request.userData = message;
    request.numContainers = 1;
    // On a refused request the message is posted at once, so ReceiveMessages still clears
    // m_loading and releases the reference.
    if (!qmDecompressJob::QueueRequest(request, &qmAnim::OnDecompressed, s_miscHeap)) {
        // Reported by the job; nothing is on its way.
        message->m_failed = 1;
        GetQueue().Post(message);
    }
}

void qmAnim::OnDecompressed(qmDecompressInfo* info)
{
    // Only fills in the message and posts it; the frame itself changes later, in ReceiveMessages.
    qmAnimLoadMessage* message = static_cast<qmAnimLoadMessage*>(info->userData);
    if (!message)
        return;
    message->m_data = info->firstDst;
    message->m_dataSize = info->decompressedSize;
    // The load fails when the result is not QMLZ_OK or no data came back.
    message->m_failed = info->result != QMLZ_OK || !info->firstDst;
    GetQueue().Post(message);
}

void qmAnim::ReleaseFrame(qmAnimFrame* frame)
{
    if (!frame || !frame->HasImage())
        return;
    QM_ASSERT_TEXT(frame->m_refCount > 0, "animFrame->m_refCount > 0",
                   "qmAnim frame release called on a frame with 0 refcount");
    if (frame->m_refCount <= 0)
        return;
    // The last release parks the frame at the front of the freeable list; its size stays counted
    // until MakeRoom evicts it.
    if (--frame->m_refCount == 0)
        s_freeableList.PushFront(&frame->m_freeableNode);
}

void qmAnim::AcquireAllFrames()
{
    for (u32 i = 0; i < m_numFrames; ++i)
        AcquireFrame(&m_frames[i], false);
}

void qmAnim::ReleaseAllFrames()
{
    for (u32 i = 0; i < m_numFrames; ++i)
        ReleaseFrame(&m_frames[i]);
}

bool qmAnim::IsFullyLoaded() const
{
    for (u32 i = 0; i < m_numFrames; ++i) {
        const qmAnimFrame& frame = m_frames[i];
        // Imageless and broken frames count as done, so a frame that failed to unpack cannot keep
        // this false for good.
        if (frame.HasImage() && !frame.m_broken && !frame.IsLoaded())
            return false;
    }
    return true;
}

void qmAnim::SetCacheBudget(u32 bytes)
{
    // A lower budget is applied by the next MakeRoom, not straight away.
    s_cacheBudget = bytes;
}

u32 qmAnim::GetCacheBudget()
{
    return s_cacheBudget;
}

void qmAnim::ResetGroups()
{
    // Only zeroes the counters; no object or frame is touched.
    for (u32 g = 0; g < kNumGroups; ++g) {
        s_pGroupAllocatedSize[g] = 0;
        s_pGroupCount[g] = 0;
    }
    InstallAnimFrameQuery();
}

void qmAnim::ReceiveMessages()
{
    while (qmMessage* received = GetQueue().TryGet()) {
        QM_ASSERT_TEXT(received->GetType() == kMessageType, "msg->GetType() == qmMessageType::ANIM_INIT_FRAME",
                       "qmAnim received an invalid message type.");
        // A message of another type is left alone, neither handled nor deleted.
        if (received->GetType() != kMessageType)
            continue;  // not ours to free
        qmAnimLoadMessage* message = static_cast<qmAnimLoadMessage*>(received);
        qmAnimFrame* frame = message->m_frame;
        // Never goes below zero, even if a message arrives after ResetGroups.
        if (s_loadingCount > 0)
            --s_loadingCount;
        frame->m_loading = 0;
        // The frame is marked broken, and the data is freed only when the message owns it.
        if (message->m_failed) {
            qmSystem::DebugPrint("qmAnim::Update(ERROR) '%s': the image of a frame could not be unpacked\n",
                                 message->m_anim->GetFileName());
            frame->m_broken = 1;
            if (message->m_ownsData)
                QM_FREE(message->m_data);
            message->m_data = nullptr;
        } else if (frame->m_refCount == 0 && !frame->m_freeableNode.IsLinked()) {
            // Evicted while its image was on its way.
            if (message->m_ownsData)
                QM_FREE(message->m_data);
            message->m_data = nullptr;
        } else {
            // The frame is held or cached, so InitFrame takes the unpacked data.
            frame->InitFrame(message);
        }
        qmAnim* anim = message->m_anim;
        // The anim pointer is taken before the message is deleted, and the reference is released
        // last, since Release may delete the qmAnim.
        QM_DELETE(message);
        Release(anim);
    }
}

void qmAnim::Update()
{
    ReceiveMessages();
    u64 cached = 0;
    for (u32 group = 0; group < kNumGroups; ++group)
        cached += s_pGroupAllocatedSize[group];
    // Shows the cached bytes of all groups against the single budget: 6 MB across the groups with
    // an 8 MB budget shows 0.75, and a zero budget shows 0.
    qmPerfHud::SetPercentMarker("animCache", s_cacheBudget ? static_cast<f32>(cached) / static_cast<f32>(s_cacheBudget) : 0.0f);
}

void qmAnim::FlushGroup(s32 group)
{
    if (group < 0 || group >= static_cast<s32>(kNumGroups)) {
        QM_ASSERT_MSG(false, "qmAnim::FlushGroup(ERROR) cache group %d is outside 0..%u\n", group, kNumGroups - 1);
        return;
    }
    const u64 start = qmSystem::GetTicks();
    // Each pass runs Update, so finished loads release their references, then yields; it stops
    // when the group has no live objects or once the shutdown wait limit passes.
    while (s_pGroupCount[group] != 0) {
        Update();
        if (s_pGroupCount[group] == 0)
            break;
        if (qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) * 1000.0f >= qmWaitLimits::GetShutdownMs()) {
            QM_ASSERT_MSG(false, "qmAnim::FlushGroup(ERROR) %u animations of group %d are still held after %u ms\n",
                          s_pGroupCount[group], group, qmWaitLimits::GetShutdownMs());
            return;
        }
        SwitchToThread();
    }
    // Once no object of the group is left, every byte it counted should have been taken off.
    QM_ASSERT_TEXT(s_pGroupAllocatedSize[group] == 0, "s_pGroupAllocatedSize[ nGroup ] == 0");
}

void qmAnim::FinishLoading()
{
    const u64 start = qmSystem::GetTicks();
    // The comma operator runs Update before every test, the first one included.
    while (Update(), s_loadingCount != 0) {
        if (qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) * 1000.0f >= qmWaitLimits::GetShutdownMs()) {
            QM_ASSERT_MSG(false, "qmAnim::FinishLoading(ERROR) %u frames are still being unpacked after %u ms\n",
                          s_loadingCount, qmWaitLimits::GetShutdownMs());
            return;
        }
        SwitchToThread();
    }
}

u32 qmAnim::GetGroupAllocatedSize(s32 group)
{
    return group >= 0 && group < static_cast<s32>(kNumGroups) ? s_pGroupAllocatedSize[group] : 0;
}

u32 qmAnim::GetGroupCount(s32 group)
{
    return group >= 0 && group < static_cast<s32>(kNumGroups) ? s_pGroupCount[group] : 0;
}

u32 qmAnim::GetFreeableCount()
{
    return s_freeableList.GetSize();
}

u32 qmAnim::GetLoadingCount()
{
    return s_loadingCount;
}

u32 qmAnim::GetFixUpCount()
{
    return s_fixUpCount;
}

void qmAnimResourceRef::GetOrCreate(const char* fileName, s32 group)
{
    // The new object is taken before the old one is released, so asking for the same name again
    // keeps the object alive instead of deleting it and building it afresh.
    qmAnim* previous = m_anim;
    m_anim = qmAnim::GetOrCreate(fileName, group);
    qmAnim::Release(previous);
}

void qmAnimResourceRef::Release()
{
    qmAnim* anim = m_anim;
    // The member is cleared before the release, so the reference never points at an object that
    // may already be deleted.
    m_anim = nullptr;
    qmAnim::Release(anim);
}
