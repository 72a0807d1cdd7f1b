#include "text/qmLtbFormat.h"

#include <string.h>

#include <atomic>

#include "base/qmAssert.h"
#include "base/qmHash.h"

const char* const qmLtbFormat::kStringNotFound = "<String ID not found>";
const char* const qmLtbFormat::kRegionNotFound = "<Region ID not found>";
const char* const qmLtbFormat::kTextNotFound = "<Localized Text not found>";

namespace {

// Header fields.
const u32 kStringCount = 4;
const u32 kTextCount = 8;
const u32 kTextTable = 16;
const u32 kIdBucketCount = 24;
const u32 kIdBucketTable = 32;
const u32 kRegionBucketCount = 40;
const u32 kRegionBucketTable = 48;

// Bucket and entry records.
const u32 kBucketSize = 16;
const u32 kEntrySize = 16;

void ReportBadTable(const char* what, u64 value, u32 imageSize)
{
    QM_ASSERT_TEXT(false, "table",
                   "qmLtbFormat::Relocate(ERROR) String table is corrupt: %s (%llu) does not fit the %u-byte image\n",
                   what, static_cast<unsigned long long>(value), imageSize);
}

// True when [offset, offset + count * stride) lies inside the image.
bool Fits(u64 offset, u64 count, u64 stride, u32 imageSize)
{
    return offset <= imageSize && count <= (imageSize - offset) / stride;
}

}  // namespace

u32 qmLtbFormat::Read32(u32 offset) const
{
    u32 v;
    memcpy(&v, Base() + offset, sizeof(v));
    return v;
}

// The flag is a byte of the image, so it stays a plain u8 reached through std::atomic_ref.
bool qmLtbFormat::IsRelocated() const
{
    return std::atomic_ref<u8>(const_cast<u8&>(m_bFixedUp)).load(std::memory_order_acquire) == 1;
}

u32 qmLtbFormat::GetStringCount() const { return IsRelocated() ? Read32(kStringCount) : 0; }
u32 qmLtbFormat::GetTextCount() const { return IsRelocated() ? Read32(kTextCount) : 0; }

bool qmLtbFormat::CheckBuckets(u32 imageSize, u32 lastZero, u32 tableField, u32 countField) const
{
    const u32 table = Read32(tableField);
    const u32 count = Read32(countField);
    if (!Fits(table, count, 8, imageSize)) {
        ReportBadTable("bucket table", table, imageSize);
        return false;
    }
    for (u32 b = 0; b < count; ++b) {
        const u64 bucket = Read32(table + 8 * b);
        if (!Fits(bucket, 1, kBucketSize, imageSize)) {
            ReportBadTable("bucket", bucket, imageSize);
            return false;
        }
        const u32 n = Read32(static_cast<u32>(bucket));
        const u64 list = bucket + Read32(static_cast<u32>(bucket + 8));
        if (!Fits(list, n, 8, imageSize)) {
            ReportBadTable("bucket entry list", list, imageSize);
            return false;
        }
        for (u32 k = 0; k < n; ++k) {
            const u64 entry = bucket + Read32(static_cast<u32>(list + 8 * k));
            if (!Fits(entry, 1, kEntrySize, imageSize)) {
                ReportBadTable("bucket entry", entry, imageSize);
                return false;
            }
            const u64 name = entry + Read32(static_cast<u32>(entry + 8));
            if (name < kHeaderSize || name > lastZero) {
                ReportBadTable("entry name", name, imageSize);
                return false;
            }
        }
    }
    return true;
}

bool qmLtbFormat::Relocate(u32 imageSize)
{
    if (imageSize < kHeaderSize) {
        ReportBadTable("header", kHeaderSize, imageSize);
        std::atomic_ref<u8>(m_bFixedUp).store(0, std::memory_order_release);
        return false;
    }
    // Every text and name must end inside the image: it does when it starts
    // at or before the image's last zero byte.
    const u8* base = Base();
    u32 lastZero = 0;
    for (u32 i = imageSize; i > kHeaderSize; --i) {
        if (base[i - 1] == 0) {
            lastZero = i - 1;
            break;
        }
    }
    bool ok = true;
    const u32 textTable = Read32(kTextTable);
    const u32 textCount = Read32(kTextCount);
    if (!Fits(textTable, textCount, 8, imageSize)) {
        ReportBadTable("text table", textTable, imageSize);
        ok = false;
    }
    for (u32 i = 0; ok && i < textCount; ++i) {
        const u32 text = Read32(textTable + 8 * i);
        if (text < kHeaderSize || text > lastZero) {
            ReportBadTable("text", text, imageSize);
            ok = false;
        }
    }
    // lastZero 0 (no terminator past the header) lets no name through.
    ok = ok && CheckBuckets(imageSize, lastZero, kIdBucketTable, kIdBucketCount);
    ok = ok && CheckBuckets(imageSize, lastZero, kRegionBucketTable, kRegionBucketCount);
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
    if (count == 0)
        return -1;
    const size_t length = strlen(name);
    const u32 b = qmHash(name, length, QM_NAME_HASH_SEED) % count;
    const u32 bucket = Read32(Read32(bucketTableField) + 8 * b);
    const u32 n = Read32(bucket);
    const u32 list = bucket + Read32(bucket + 8);
    for (u32 k = 0; k < n; ++k) {
        const u32 entry = bucket + Read32(list + 8 * k);
        const char* entryName = reinterpret_cast<const char*>(Base() + entry + Read32(entry + 8));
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
    const u64 i = static_cast<u64>(stringIndex) + static_cast<u64>(regionIndex) * stringCount;
    if (i >= Read32(kTextCount))
        return kTextNotFound;
    const u32 text = Read32(Read32(kTextTable) + 8 * static_cast<u32>(i));
    return reinterpret_cast<const char*>(Base() + text);
}

const char* qmLtbFormat::GetTextByNames(const char* stringId, const char* regionName) const
{
    const s32 s = GetStringIndex(stringId);
    const s32 r = GetRegionIndex(regionName);
    return GetText(s, r);
}

const char* qmLtbFormat::GetTextByNameAndRegion(const char* stringId, s32 regionIndex) const
{
    return GetText(GetStringIndex(stringId), regionIndex);
}
