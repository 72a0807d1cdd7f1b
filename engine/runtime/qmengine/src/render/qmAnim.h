// 2D animation sets (".anb" files) and the frame cache.
//
// An ".anb" holds frame images (frame resources), named sequences of frames
// and named properties. qmAnbFormat reads a loaded file in place: its offsets
// stay offsets and every record is reached through the views below, so the
// package data is never written. A file is checked whole once (Validate)
// before any view touches it; a file that fails is refused whole.
//
// qmAnim is the shared in-memory form of one file: instances naming the same
// file share one qmAnim through a 64-bucket table keyed by the file name's
// hash. Frame images load on demand (AcquireFrame) through the decompress
// job and stay loaded, once released, in a least-recently-released list until
// the byte budget of the cache needs their room.
//
// File layout (little-endian, offsets from the first byte of the file; every
// table of records is a table of 8-byte slots, a u32 offset then a u32 not
// read):
//   header          8 bytes not read, u32 frame resource count, u32 sequence
//                   count, u8 quad-per-frame, u8 subdivide, 6 bytes, the
//                   frame resource slot table (u32 offset + u32), the
//                   sequence slot table (u32 offset + u32), then at 40 the
//                   file's property table
//   frame resource  f32 x0, x1, y0, y1 (pixels), u32 image block, 12 bytes,
//                   u32 quad list, u32, then at 40 its property table
//   image block     u32 image format 0..6, u32 width, u32 height, 20 bytes,
//                   then at 32 an LZ container of the pixel data (width 0:
//                   the frame has no image)
//   quad list       u32 count, then per quad f32 x0, y0, s0, t0, x1, y1, s1,
//                   t1 (pixels, y0 above y1; texture coordinates 0..1)
//   sequence        u32 name hash, u32 frame count, 8 bytes, u32 frame slot
//                   table, u32, then at 24 its property table
//   sequence frame  u32 frame resource index, f32 seconds, then at 8 its
//                   property table
//   property table  u32 count, u32, then per entry u32 name hash, u32, u32
//                   value offset, u32; a value is a u32 type then its payload
//                   (0, 1, 4: f32 x, y; 3: f32 x, y, width, height; 8: f32;
//                   9: s32; 10: u32 flag; 11: u32 offset of a zero-terminated
//                   text in the file)
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"
#include "files/qmFileRef.h"

class qmAnimFrame;
class qmMessageQueue;

// One property value of a property table (null when not found).
class qmAnbProperty {
public:
    qmAnbProperty() : m_file(nullptr), m_value(nullptr) {}
    // value: the property's type word inside the file image at file.
    qmAnbProperty(const u8* file, const u8* value) : m_file(file), m_value(value) {}

    bool IsNull() const { return m_value == nullptr; }
    u32 GetType() const;
    // Payload words: x, y, width, height of points and rectangles; the value
    // of float (8), integer (9) and flag (10) properties. A word the type
    // does not hold reads as 0.
    f32 GetX() const;
    f32 GetY() const;
    f32 GetWidth() const;
    f32 GetHeight() const;
    f32 GetFloat() const;
    s32 GetInt() const;
    bool GetFlag() const;
    // The text of a text property (11); null for every other type.
    const char* GetText() const;

private:
    f32 PayloadF32(u32 index) const;
    const u8* m_file;
    const u8* m_value;
};

// A property table inside a record.
class qmAnbPropertyTable {
public:
    qmAnbPropertyTable() : m_file(nullptr), m_offset(0) {}
    qmAnbPropertyTable(const u8* file, u32 offset) : m_file(file), m_offset(offset) {}

    u32 GetCount() const;
    u32 GetNameHash(u32 index) const;
    qmAnbProperty GetValue(u32 index) const;
    // Linear search; the first entry with the hash wins.
    qmAnbProperty Find(u32 nameHash) const;
    qmAnbProperty Find(const char* name) const;

private:
    const u8* m_file;
    u32 m_offset;
};

struct qmAnbQuad {
    f32 x0, y0, s0, t0, x1, y1, s1, t1;
};

// The image block of a frame resource.
class qmAnbImage {
public:
    qmAnbImage() : m_file(nullptr), m_offset(0) {}
    qmAnbImage(const u8* file, u32 offset) : m_file(file), m_offset(offset) {}

    bool IsNull() const { return m_file == nullptr; }
    u32 GetFormat() const;
    u32 GetWidth() const;
    u32 GetHeight() const;
    // The LZ container at byte 32 of the block and its block size.
    const u8* GetContainer() const;
    u32 GetContainerSize() const;
    // Bytes counted against the cache budget for the frame's textures.
    u32 GetImageDataSize() const;

private:
    const u8* m_file;
    u32 m_offset;
};

class qmAnbFrameResource {
public:
    qmAnbFrameResource() : m_file(nullptr), m_offset(0) {}
    qmAnbFrameResource(const u8* file, u32 offset) : m_file(file), m_offset(offset) {}

    bool IsNull() const { return m_file == nullptr; }
    f32 GetX0() const;
    f32 GetX1() const;
    f32 GetY0() const;
    f32 GetY1() const;
    qmAnbImage GetImage() const;
    u32 GetNumQuads() const;
    qmAnbQuad GetQuad(u32 index) const;
    qmAnbPropertyTable GetPropertyTable() const;

private:
    u32 QuadList() const;
    const u8* m_file;
    u32 m_offset;
};

class qmAnbSequenceFrame {
public:
    qmAnbSequenceFrame() : m_file(nullptr), m_offset(0) {}
    qmAnbSequenceFrame(const u8* file, u32 offset) : m_file(file), m_offset(offset) {}

    bool IsNull() const { return m_file == nullptr; }
    u32 GetFrameResourceIndex() const;
    f32 GetDuration() const;
    qmAnbPropertyTable GetPropertyTable() const;

private:
    const u8* m_file;
    u32 m_offset;
};

class qmAnbSequence {
public:
    qmAnbSequence() : m_file(nullptr), m_offset(0) {}
    qmAnbSequence(const u8* file, u32 offset) : m_file(file), m_offset(offset) {}

    bool IsNull() const { return m_file == nullptr; }
    u32 GetNameHash() const;
    u32 GetNumFrames() const;
    qmAnbSequenceFrame GetFrame(u32 index) const;
    qmAnbPropertyTable GetPropertyTable() const;

private:
    const u8* m_file;
    u32 m_offset;
};

// A checked ".anb" file image, read in place.
class qmAnbFormat {
public:
    enum PropertyType : u32 {
        ANB_PROPERTY_POINT = 0,
        ANB_PROPERTY_POINT_1 = 1,
        ANB_PROPERTY_RECT = 3,
        ANB_PROPERTY_POINT_4 = 4,
        ANB_PROPERTY_FLOAT = 8,
        ANB_PROPERTY_INT = 9,
        ANB_PROPERTY_FLAG = 10,
        ANB_PROPERTY_TEXT = 11,
    };
    enum ImageFormat : u32 {
        kImage_ARGB = 0,
        kImage_Palette = 1,
        kImage_DXT1 = 2,
        kImage_DXT5 = 3,
        kImage_DXT1_DXT1 = 4,
        kImage_DXT1_DXT1_B = 5,
        kImage_DXT1_DXT5 = 6,
        kImageFormatCount = 7,
    };
    static constexpr u32 kHeaderSize = 40;
    static constexpr u32 kFrameResourceSize = 40;
    static constexpr u32 kImageHeaderSize = 32;
    static constexpr u32 kQuadSize = 32;
    static constexpr u32 kSequenceSize = 24;
    static constexpr u32 kSequenceFrameSize = 8;
    static constexpr u32 kPropertyEntrySize = 16;
    static constexpr u32 kPaletteSize = 1024;
    // Most vertices one frame's mesh may have (a subdivided frame's cells
    // are counted from its quads).
    static constexpr u32 kMaxFrameVertices = 1u << 20;
    // Pixels to world units (the float nearest 1 / 96.25).
    static constexpr f32 kPixelScale = 0.01038961f;

    qmAnbFormat() : m_file(nullptr) {}
    // A file that passed Validate.
    explicit qmAnbFormat(const u8* file) : m_file(file) {}

    // Checks a whole file image of size bytes: every count, offset, table,
    // quad list, property and image block against the file, and every image
    // container against its format and size. A bad file is reported
    // ("qmAnbFormat::Validate(ERROR) '<name>' ...") and gives false.
    static bool Validate(const void* data, u32 size, const char* name);
    // Bytes the decompressed image of a format and size holds (0 for an
    // unknown format).
    static u64 CalcDecompressedSize(u32 format, u32 width, u32 height);
    // Vertices of a frame resource's mesh (quads x 4, or cells x 4 when
    // subdivided).
    static u64 CalcVertexCount(const qmAnbFrameResource& frame, bool subdivide);

    bool IsNull() const { return m_file == nullptr; }
    const u8* GetData() const { return m_file; }
    u32 GetNumFrameResources() const;
    u32 GetNumSequences() const;
    bool IsQuadPerFrame() const;
    bool IsSubdivided() const;
    qmAnbFrameResource GetFrameResource(u32 index) const;
    qmAnbSequence GetSequence(u32 index) const;
    // The sequence in slot 0 (null without sequences).
    qmAnbSequence GetFirstSequence() const;
    // Linear search by name hash; null when none matches.
    qmAnbSequence FindSequence(u32 nameHash) const;
    qmAnbProperty FindProperty(const char* name) const;
    qmAnbPropertyTable GetPropertyTable() const;
    static u32 GetImageDataSize(const qmAnbFrameResource& frame);

private:
    const u8* m_file;
};

class qmAnim {
public:
    static constexpr u32 kNumGroups = 4;
    static constexpr u32 kNumBuckets = 64;
    static constexpr u32 kDefaultCacheBudget = 62914560;
    static constexpr u32 kMessageType = 63;  // ANIM_INIT_FRAME
    static constexpr int kMessagePriority = 75;

    // Through the reference table: the qmAnim of the file name, with one
    // more reference; created (in the group) when none exists. The group of
    // an existing qmAnim stays as it is.
    static qmAnim* GetOrCreate(const char* fileName, s32 group);
    // Drops one reference; the last one destroys the qmAnim. Null does
    // nothing.
    static void Release(qmAnim* anim);
    // The qmAnim of a name in the table, without a reference (null if none).
    static qmAnim* Find(const char* fileName);

    void AddRef() { ++m_refCount; }
    s32 GetRefCount() const { return m_refCount; }

    // Reference one frame's image. dynamic: the frame's vertex buffer is
    // dynamic when this call builds it.
    void AcquireFrame(qmAnimFrame* frame, bool dynamic);
    void ReleaseFrame(qmAnimFrame* frame);
    void AcquireAllFrames();
    void ReleaseAllFrames();
    // Every frame resource with an image has its textures.
    bool IsFullyLoaded() const;

    const qmAnbFormat& GetAnb() const { return m_anb; }
    u32 GetNumFrames() const { return m_numFrames; }
    qmAnimFrame* GetFrame(u32 index) const;
    const char* GetFileName() const { return m_fileName ? m_fileName : ""; }
    u32 GetNameHash() const { return m_nameHash; }
    s32 GetGroupId() const { return m_nGroupId; }
    u32 GetAllocatedSize() const { return m_allocatedSize; }

    // The cache (game thread).
    static void SetCacheBudget(u32 bytes);
    static u32 GetCacheBudget();
    // Engine start-up: the four groups' byte and object counts to 0.
    static void ResetGroups();
    // Once a frame: creates the textures of the frames whose images arrived.
    static void Update();
    // Blocks until the group holds no qmAnim (its instances released first).
    static void FlushGroup(s32 group);
    // Blocks until no frame is being unpacked: a frame on its way holds its
    // qmAnim, and with it the file, until its image arrives. Run before the
    // packages of released animations are unloaded. Gives up with a report
    // after the shut-down wait limit.
    static void FinishLoading();
    static u32 GetGroupAllocatedSize(s32 group);
    static u32 GetGroupCount(s32 group);
    static u32 GetFreeableCount();
    // Frames whose images are being unpacked.
    static u32 GetLoadingCount();
    // How many files have been checked and taken into use (once each).
    static u32 GetFixUpCount();

    // Decompress job thread: hands a finished image to the game thread.
    static void OnDecompressed(struct qmDecompressInfo* info);

private:
    friend class qmAnimFrame;
    template <typename T>
    friend void qmDelete(T* object);

    qmAnim(const char* fileName, s32 group);
    ~qmAnim();
    qmAnim(const qmAnim&) = delete;
    qmAnim& operator=(const qmAnim&) = delete;

    // Unloads the least recently released frames until the group fits.
    void MakeRoom();
    static void ReceiveMessages();
    static qmMessageQueue& GetQueue();

    s32 m_refCount;
    u32 m_nameHash;
    qmListNode<qmAnim> m_tableNode;
    qmAnimFrame* m_frames;
    u32 m_numFrames;
    char* m_fileName;
    qmAnbFormat m_anb;
    qmFileRef m_fileRef;
    s32 m_nGroupId;
    u32 m_allocatedSize;
};

// A counted hold on a qmAnim (instances and game handles).
class qmAnimResourceRef {
public:
    qmAnimResourceRef() : m_anim(nullptr) {}
    ~qmAnimResourceRef() { Release(); }
    qmAnimResourceRef(const qmAnimResourceRef&) = delete;
    qmAnimResourceRef& operator=(const qmAnimResourceRef&) = delete;

    // Takes the file's qmAnim (see qmAnim::GetOrCreate), then drops what was
    // held before, so switching within one file never unloads it.
    void GetOrCreate(const char* fileName, s32 group);
    void Release();
    qmAnim* Get() const { return m_anim; }
    qmAnim* operator->() const { return m_anim; }

private:
    qmAnim* m_anim;
};
