/*
 * Checks and reads a .ltb string table where it lies in memory. Relocate runs Check once against
 * the image size. Check finds the image's last zero byte and bounds the text table. It then counts
 * both bucket tables with CountEntries, matches the counts against the header, and walks every
 * entry with CheckEntries using a scratch bitmap. Only then does Relocate set the flag byte at
 * offset 0. The lookups (FindInBuckets, GetText) read fields and offsets with Read32 and rely on
 * the bounds Check established, so they refuse to run while the flag is not 1.
 */
#include "text/qmLtbFormat.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "memory/qmMemory.h"

const char* const qmLtbFormat::kStringNotFound = "<String ID not found>";
const char* const qmLtbFormat::kRegionNotFound = "<Region ID not found>";
const char* const qmLtbFormat::kTextNotFound = "<Localized Text not found>";

namespace {

// Header fields.
const u32 kStringCount = 4;
const u32 kTextCount = 8;
// The u64 offset fields at 16, 32 and 48 are read only through their low four bytes.
const u32 kTextTable = 16;
const u32 kIdBucketCount = 24;
const u32 kIdBucketTable = 32;
const u32 kRegionBucketCount = 40;
const u32 kRegionBucketTable = 48;

// Bucket and entry records.
const u32 kBucketSize = 16;
// An entry is a u32 index, 4 reserved bytes and a u64 name offset. Fitting 16 bytes makes the
// index at +0 and the name offset at +8 readable, as a bucket's 16 bytes do for its N and list
// offset.
const u32 kEntrySize = 16;

void ReportCorrupt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats the detail into 256 bytes, with vsnprintf truncating longer text, and raises it as an
// assertion under the Relocate error prefix; the format attribute lets the compiler check the
// arguments.
void ReportCorrupt(const char* format, ...)
{
    char detail[256];
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof(detail), format, args);
    va_end(args);
    QM_ASSERT_TEXT(false, "table", "qmLtbFormat::Relocate(ERROR) String table is corrupt: %s\n", detail);
}

void ReportBadTable(const char* what, u64 value, u32 imageSize)
{
    // For example: "text table (4096) does not fit the 1024-byte image".
    ReportCorrupt("%s (%llu) does not fit the %u-byte image", what, static_cast<unsigned long long>(value), imageSize);
}

// True when [offset, offset + count * stride) lies inside the image, behind
// the header: nothing read may include the relocated flag, or a second check
// would read other values than the first. (An empty range may lie anywhere.)
bool Fits(u64 offset, u64 count, u64 stride, u32 imageSize)
{
    // Dividing instead of multiplying keeps count * stride from overflowing, and testing offset
    // first keeps the subtraction from wrapping. For example, offset 40 in a 56-byte image allows
    // (56 - 40) / 8 = 2 records of 8 bytes.
    return offset <= imageSize && count <= (imageSize - offset) / stride &&
           (count == 0 || offset >= qmLtbFormat::kHeaderSize);
}

}  // namespace

u32 qmLtbFormat::Read32(u32 offset) const
{
    u32 v;
    // Performs no bounds check: callers pass header fields, which end by byte 52, or offsets Check
    // has already bounded.
    memcpy(&v, Base() + offset, sizeof(v));
    return v;
}

// The flag is a byte of the image, so it stays a plain u8 reached through std::atomic_ref.
bool qmLtbFormat::IsRelocated() const
{
    // atomic_ref needs a non-const object, hence the const_cast; this acquire load pairs with the
    // release store in Relocate.
    return std::atomic_ref<u8>(const_cast<u8&>(m_bFixedUp)).load(std::memory_order_acquire) == 1;
}

// Both counts read 0 until the table is relocated.
u32 qmLtbFormat::GetStringCount() const { return IsRelocated() ? Read32(kStringCount) : 0; }
u32 qmLtbFormat::GetTextCount() const { return IsRelocated() ? Read32(kTextCount) : 0; }

bool qmLtbFormat::CountEntries(u32 imageSize, u32 tableField, u32 countField, const char* what, u64& total) const
{
    const u32 table = Read32(tableField);
    const u32 count = Read32(countField);
    if (!Fits(table, count, 8, imageSize)) {
        ReportBadTable("bucket table", table, imageSize);
        return false;
    }
    total = 0;
    for (u32 b = 0; b < count; ++b) {
        // Widened to u64 so that adding the list offset below cannot wrap.
        const u64 bucket = Read32(table + 8 * b);
        if (!Fits(bucket, 1, kBucketSize, imageSize)) {
            ReportBadTable("bucket", bucket, imageSize);
            return false;
        }
        const u32 n = Read32(static_cast<u32>(bucket));
        // The list offset counts from the bucket. Bucket 0xFFFFFF00 plus 0x200 stays above 4 GiB
        // and fails Fits instead of wrapping to 0x100.
        const u64 list = bucket + Read32(static_cast<u32>(bucket + 8));
        if (!Fits(list, n, 8, imageSize)) {
            ReportBadTable("bucket entry list", list, imageSize);
            return false;
        }
        // Every entry holds its own index, so no table has more entries than
        // the image has bytes (buckets may share their lists).
        total += n;
        if (total > imageSize) {
            ReportCorrupt("%s entries (%llu and more) do not fit the %u-byte image", what,
                          static_cast<unsigned long long>(total), imageSize);
            return false;
        }
    }
    return true;
}

bool qmLtbFormat::CheckEntries(u32 imageSize, u32 lastZero, u32 tableField, u32 countField, u64 indexCount, u8* seen,
                               u32& nameBytes, const char* what) const
{
    const u32 table = Read32(tableField);
    const u32 count = Read32(countField);
    // Runs only after CountEntries passed for the same table, so these table, bucket and list
    // reads stay inside the image; only the entries still need Fits.
    for (u32 b = 0; b < count; ++b) {
        const u32 bucket = Read32(table + 8 * b);
        const u32 n = Read32(bucket);
        const u32 list = bucket + Read32(bucket + 8);
        for (u32 k = 0; k < n; ++k) {
            // Entry offsets count from the bucket, not from the list.
            const u64 entry = u64(bucket) + Read32(list + 8 * k);
            if (!Fits(entry, 1, kEntrySize, imageSize)) {
                ReportBadTable("bucket entry", entry, imageSize);
                return false;
            }
            // lastZero 0 (no terminator past the header) lets no name through.
            const u64 name = entry + Read32(static_cast<u32>(entry + 8));
            // A name starting at or before the last zero byte has its terminator inside the image.
            if (name < kHeaderSize || name > lastZero) {
                ReportBadTable("entry name", name, imageSize);
                return false;
            }
            // Names share no bytes in a sound table, so together they are no
            // longer than the image; that also bounds the hashing below.
            const char* text = reinterpret_cast<const char*>(Base() + name);
            // nameBytes is what the earlier names left of the image. With 10 bytes left, a
            // 10-character name gives length 10 and fails, since its terminator would need an 11th
            // byte.
            const size_t length = strnlen(text, nameBytes);
            if (length == nameBytes) {
                ReportCorrupt("the names together are longer than the %u-byte image", imageSize);
                return false;
            }
            nameBytes -= static_cast<u32>(length + 1);
            // The same hash and modulo as FindInBuckets, so a lookup reaches the bucket checked
            // here; count is not 0 because the loop is running.
            const u32 home = qmHash(text, length, QM_NAME_HASH_SEED) % count;
            if (home != b) {
                ReportCorrupt("%s name \"%.64s\" lies in bucket %u, its hash selects bucket %u", what, text, b, home);
                return false;
            }
            const u32 index = Read32(static_cast<u32>(entry));
            if (index >= indexCount) {
                ReportCorrupt("%s index %u is not below the count %llu", what, index,
                              static_cast<unsigned long long>(indexCount));
                return false;
            }
            // Index 11 is bit 3 of byte 1.
            if (seen[index / 8] & (1u << (index % 8))) {
                ReportCorrupt("%s index %u is named twice", what, index);
                return false;
            }
            seen[index / 8] |= static_cast<u8>(1u << (index % 8));
        }
    }
    return true;
}

bool qmLtbFormat::Check(u32 imageSize) const
{
    // Every text and name must end inside the image: it does when it starts
    // at or before the image's last zero byte.
    const u8* base = Base();
    u32 lastZero = 0;
    // Scans down from the end and stops at the header. For a 60-byte image whose byte 58 is 0 and
    // byte 59 is not, lastZero is 58.
    for (u32 i = imageSize; i > kHeaderSize; --i) {
        if (base[i - 1] == 0) {
            lastZero = i - 1;
            break;
        }
    }
    const u32 textTable = Read32(kTextTable);
    const u32 textCount = Read32(kTextCount);
    if (!Fits(textTable, textCount, 8, imageSize)) {
        ReportBadTable("text table", textTable, imageSize);
        return false;
    }
    for (u32 i = 0; i < textCount; ++i) {
        const u32 text = Read32(textTable + 8 * i);
        // Text offsets count from the start of the image, unlike entry and name offsets.
        if (text < kHeaderSize || text > lastZero) {
            ReportBadTable("text", text, imageSize);
            return false;
        }
    }

    // S string ids (one entry each in the string-id buckets) and R regions
    // (the entries of the region buckets) own T = S x R texts.
    const u32 stringCount = Read32(kStringCount);
    // Bounding the count by the image size keeps the bitmap below at most imageSize / 8 + 1 bytes.
    if (stringCount > imageSize) {
        ReportBadTable("string-id count", stringCount, imageSize);
        return false;
    }
    u64 idEntries = 0;
    u64 regionCount = 0;
    if (!CountEntries(imageSize, kIdBucketTable, kIdBucketCount, "string-id", idEntries) ||
        !CountEntries(imageSize, kRegionBucketTable, kRegionBucketCount, "region", regionCount))
        return false;
    if (idEntries != stringCount) {
        ReportCorrupt("%llu string-id entries for %u string ids", static_cast<unsigned long long>(idEntries),
                      stringCount);
        return false;
    }
    // Multiplied in 64 bits: S = R = 65536 would wrap to 0 in 32 bits and match an empty text
    // table.
    if (u64(stringCount) * regionCount != textCount) {
        ReportCorrupt("%u texts for %u string ids in %llu regions", textCount, stringCount,
                      static_cast<unsigned long long>(regionCount));
        return false;
    }

    // Each index is named once: one bit an index, both counts at most the
    // image size.
    const u64 indexCount = stringCount > regionCount ? stringCount : regionCount;
    // Both counts 0 leaves no entries to check and no bitmap to allocate.
    if (indexCount == 0)
        return true;
    // One byte more than indexCount / 8, so 16 indices take 3 bytes and 15 take 2.
    const u32 seenBytes = static_cast<u32>(indexCount / 8 + 1);
    u8* seen = s_miscHeap ? static_cast<u8*>(QM_ALLOC(s_miscHeap, seenBytes)) : nullptr;
    if (!seen) {
        QM_ASSERT_TEXT(false, "seen", "qmLtbFormat::Relocate(ERROR) No memory to check a string table of %llu names\n",
                       static_cast<unsigned long long>(stringCount + regionCount));
        return false;
    }
    memset(seen, 0, seenBytes);
    // One budget serves both passes, so string-id names and region names together count against
    // the image size.
    u32 nameBytes = imageSize;
    bool ok =
        CheckEntries(imageSize, lastZero, kIdBucketTable, kIdBucketCount, stringCount, seen, nameBytes, "string-id");
    if (ok) {
        // Region indices are a range of their own, so the bitmap starts clear again.
        memset(seen, 0, seenBytes);
        ok = CheckEntries(imageSize, lastZero, kRegionBucketTable, kRegionBucketCount, regionCount, seen, nameBytes,
                          "region");
    }
    QM_FREE(seen);
    return ok;
}

bool qmLtbFormat::Relocate(u32 imageSize)
{
    if (imageSize < kHeaderSize) {
        // Reports the header's 56 bytes against the smaller image.
        ReportBadTable("header", kHeaderSize, imageSize);
        // An empty image has not even the flag byte.
        if (imageSize > 0)
            std::atomic_ref<u8>(m_bFixedUp).store(0, std::memory_order_release);
        return false;
    }
    const bool ok = Check(imageSize);
    // Stored on failure too, so a failed check clears a flag set earlier. Check reads no header
    // byte through its offsets, so a second check sees the same values.
    std::atomic_ref<u8>(m_bFixedUp).store(ok ? 1 : 0, std::memory_order_release);
    return ok;
}

s32 qmLtbFormat::FindInBuckets(u32 bucketTableField, u32 bucketCountField, const char* name) const
{
    const bool fixedUp = IsRelocated();
    QM_ASSERT_TEXT(fixedUp, "m_bFixedUp", "qmLtbFormat(ERROR) String table must be relocated before lookups\n");
    if (!fixedUp || !name)
        return -1;
    const u32 count = Read32(bucketCountField);
    // Returning here avoids the modulo by zero below.
    if (count == 0)
        return -1;
    const size_t length = strlen(name);
    const u32 b = qmHash(name, length, QM_NAME_HASH_SEED) % count;
    const u32 bucket = Read32(Read32(bucketTableField) + 8 * b);
    const u32 n = Read32(bucket);
    const u32 list = bucket + Read32(bucket + 8);
    for (u32 k = 0; k < n; ++k) {
        // Only u32 arithmetic, because Check has bounded every offset of a relocated table.
        const u32 entry = bucket + Read32(list + 8 * k);
        const char* entryName = reinterpret_cast<const char*>(Base() + entry + Read32(entry + 8));
        // The stored name ends inside the image, as Check required it to start at or before the
        // last zero byte.
        if (strcmp(entryName, name) == 0)
            return static_cast<s32>(Read32(entry));
    }
    return -1;
}

s32 qmLtbFormat::GetStringIndex(const char* name) const { return FindInBuckets(kIdBucketTable, kIdBucketCount, name); }

s32 qmLtbFormat::GetRegionIndex(const char* name) const
{
    return FindInBuckets(kRegionBucketTable, kRegionBucketCount, name);
}

const char* qmLtbFormat::GetText(s32 stringIndex, s32 regionIndex) const
{
    if (stringIndex == -1)
        return kStringNotFound;
    if (regionIndex == -1)
        return kRegionNotFound;
    const bool fixedUp = IsRelocated();
    QM_ASSERT_TEXT(fixedUp, "m_bFixedUp", "qmLtbFormat(ERROR) String table must be relocated before lookups\n");
    if (!fixedUp)
        return kTextNotFound;
    // An index outside its own range would alias another string's or
    // region's text, so it is not found either.
    const u32 stringCount = Read32(kStringCount);
    if (stringIndex < 0 || regionIndex < 0 || static_cast<u32>(stringIndex) >= stringCount)
        return kTextNotFound;
    // Region-major: with S = 3, string 2 in region 1 is text 5. The 64-bit sum cannot wrap for
    // large region indices.
    const u64 i = static_cast<u64>(stringIndex) + static_cast<u64>(regionIndex) * stringCount;
    // Since T = S x R, this also rejects region indices at or above R.
    if (i >= Read32(kTextCount))
        return kTextNotFound;
    const u32 text = Read32(Read32(kTextTable) + 8 * static_cast<u32>(i));
    return reinterpret_cast<const char*>(Base() + text);
}

const char* qmLtbFormat::GetTextByNames(const char* stringId, const char* regionName) const
{
    const s32 s = GetStringIndex(stringId);
    const s32 r = GetRegionIndex(regionName);
    // An unknown name becomes -1, and GetText reports a missing string id before a missing region.
    return GetText(s, r);
}

const char* qmLtbFormat::GetTextByNameAndRegion(const char* stringId, s32 regionIndex) const
{
    return GetText(GetStringIndex(stringId), regionIndex);
}
