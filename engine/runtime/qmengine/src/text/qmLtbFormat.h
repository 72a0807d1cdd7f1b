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
// the relocated flag.
#pragma once

#include "base/qmTypes.h"

class qmLtbFormat {
public:
    static constexpr u32 kHeaderSize = 56;

    // The table at the start of a loaded image.
    static qmLtbFormat* FromImage(void* image) { return static_cast<qmLtbFormat*>(image); }

    // Checks the image (imageSize bytes) and marks it relocated. A table that
    // does not fit its image is reported and left unrelocated (its lookups
    // then answer with the not-found texts). Checking an already relocated
    // image again changes nothing.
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
    bool CheckBuckets(u32 imageSize, u32 lastZero, u32 tableField, u32 countField) const;

    // The image bytes are read through byte copies, so the table may sit at
    // any address.
    u8 m_bFixedUp;
    u8 m_rest[kHeaderSize - 1];
};
