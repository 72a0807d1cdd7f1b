// qmLtbFormat: a loaded .ltb string table, used in place. Texts are found by
// string id and region (language) and returned as pointers into the image;
// they live as long as the file's package stays loaded.
//
//   qmLtbFormat* table = qmLtbFormat::FromImage(ref.GetData());
//   if (table->Relocate(ref.GetSize()))
//       text = table->GetTextByNames("TITLE_PRESS_START", "English");
//
// Image layout (little-endian; 64-bit offset fields use their low 32 bits):
//   header, 56 bytes: relocated flag (u8), 3 reserved, string-id count S,
//   text count T, 4 reserved, text table offset (u64), string-id bucket
//   count B1, 4 reserved, string-id bucket table offset (u64), region bucket
//   count B2, 4 reserved, region bucket table offset (u64).
//   Text table: T u64 text offsets, region-major (text i: region i / S, id i mod S).
//   Bucket table: u64 bucket offsets. Bucket: u32 N, 4 reserved, u64 offset of
//   its N u64 entry offsets (both from the bucket). Entry: u32 index, 4
//   reserved, u64 offset of its zero-terminated name (from the entry).
//   A name lies in bucket qmHash(name) mod the bucket count.
//
// The image may come from any package, so it is never trusted: relocation
// checks every count and offset against the image size once, and keeps the
// offsets (the lookups resolve them), so the file bytes stay as stored except
// the relocated flag. Besides the bounds, the string-id entries must number
// S, the region entries R with T = S x R, each index must be named once (a
// scratch bitmap from the Miscellaneous heap), each name must lie in the
// bucket its hash selects, and the names together may be no longer than the
// image.
#pragma once

#include "base/qmTypes.h"

class qmLtbFormat {
public:
    static constexpr u32 kHeaderSize = 56;

    // The table at the start of a loaded image.
    static qmLtbFormat* FromImage(void* image) { return static_cast<qmLtbFormat*>(image); }

    // Checks the image (imageSize bytes) and marks it relocated. A table that
    // does not fit its image is reported and left unrelocated (its lookups
    // then answer with the not-found texts; an empty image is not touched at
    // all). Checking an already relocated image again changes nothing.
    bool Relocate(u32 imageSize);
    bool IsRelocated() const;

    // Index of a string id / region, or -1.
    s32 GetStringIndex(const char* name) const;
    s32 GetRegionIndex(const char* name) const;

    // Text of string index s in region r. s = -1 gives "<String ID not
    // found>", r = -1 "<Region ID not found>", an index outside the table
    // "<Localized Text not found>".
    const char* GetText(s32 stringIndex, s32 regionIndex) const;
    const char* GetTextByNames(const char* stringId, const char* regionName) const;
    const char* GetTextByNameAndRegion(const char* stringId, s32 regionIndex) const;

    u32 GetStringCount() const;
    u32 GetTextCount() const;

    static const char* const kStringNotFound;
    static const char* const kRegionNotFound;
    static const char* const kTextNotFound;

private:
    qmLtbFormat() = delete;

    const u8* Base() const { return &m_bFixedUp; }
    u32 Read32(u32 offset) const;
    s32 FindInBuckets(u32 bucketTableField, u32 bucketCountField, const char* name) const;
    // The whole check of an image of at least the header's size; reports the
    // first fault.
    bool Check(u32 imageSize) const;
    // Sums the entry counts of a bucket table, checking the table, each
    // bucket and each entry list against the image.
    bool CountEntries(u32 imageSize, u32 tableField, u32 countField, const char* what, u64& total) const;
    // Checks each entry of a counted bucket table: inside the image, its name
    // ending inside it and in the bucket its hash selects, its index below
    // indexCount and named once (seen: one bit an index, cleared). The names
    // take their bytes from nameBytes.
    bool CheckEntries(u32 imageSize, u32 lastZero, u32 tableField, u32 countField, u64 indexCount, u8* seen,
                      u32& nameBytes, const char* what) const;

    // The image bytes are read through byte copies, so the table may sit at
    // any address.
    u8 m_bFixedUp;
    u8 m_rest[kHeaderSize - 1];
};
