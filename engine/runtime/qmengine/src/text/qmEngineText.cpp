/*
 * Keeps one shared engine text table, loaded and relocated in place on Load, read by GetText for
 * the current region, and dropped on Release, all under s_tableLock. A failed load releases the
 * file, so GetText answers kNotAvailable. CheckLocalizationTable only checks that the localization
 * table loads and relocates, then releases it.
 */
#include "text/qmEngineText.h"

#include <mutex>

#include "base/qmAssert.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "text/qmLtbFormat.h"

const char* const qmEngineText::kTableName = "_engine:enginetext.ltb";
const char* const qmEngineText::kNotAvailable = "System Loc Not Available!";
const char* const qmEngineText::kLocalizationTableName = "global:localization.ltb";

namespace {

qmFileRef s_table;
// Guards s_table: loaded on the game thread, released by the pool's shutdown.
std::mutex s_tableLock;
const char* s_region = "English";

}  // namespace

bool qmEngineText::Load()
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    qmFileManager::GetFile(&s_table, kTableName);
    QM_ASSERT(s_table.IsLoaded());
    if (!s_table.IsLoaded()) {
        s_table.Release();
        return false;
    }
    // Relocate fixes up the image's internal references in place; on failure the file is released,
    // so IsLoaded reports false.
    if (!qmLtbFormat::FromImage(s_table.GetData())->Relocate(s_table.GetSize())) {
        s_table.Release();
        return false;
    }
    return true;
}

const char* qmEngineText::GetText(const char* stringId)
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    if (!s_table.IsLoaded())
        return kNotAvailable;
    // The lock is held during the lookup, so Release cannot drop the table meanwhile.
    return qmLtbFormat::FromImage(s_table.GetData())->GetTextByNames(stringId, s_region);
}

void qmEngineText::Release()
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    s_table.Release();
}

bool qmEngineText::IsLoaded()
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    return s_table.IsLoaded();
}

// A null region restores "English"; the pointer is stored, not copied, and this runs without the
// lock.
void qmEngineText::SetRegion(const char* region) { s_region = region ? region : "English"; }

const char* qmEngineText::GetRegion() { return s_region; }

bool qmEngineText::CheckLocalizationTable()
{
    qmFileRef table;
    qmFileManager::GetFile(&table, kLocalizationTableName);
    if (table.IsNull())
        return false;  // reported by the file manager
    QM_ASSERT(table.IsLoaded());
    const bool ok = table.IsLoaded() && qmLtbFormat::FromImage(table.GetData())->Relocate(table.GetSize());
    table.Release();
    return ok;
}
