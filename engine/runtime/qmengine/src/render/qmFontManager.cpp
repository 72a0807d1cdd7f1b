/*
 * Keeps the FreeType library handle and the list of open fonts in file-scope state. A spin lock on
 * an atomic flag guards the list walks in GetFont, TakeUnavailableReport and Shutdown;
 * ForEachFont, FlushFonts and GetFontCount read the list without taking it. GetFont matches on
 * name, pixel size and embolden strength, creates a font on a miss, and hides fonts that failed to
 * initialise while keeping them listed, so the failure is remembered instead of the file being
 * read again.
 */
#include "render/qmFontManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "render/qmFont.h"
#include "win32/Sync.h"

namespace {

FT_Library s_library = nullptr;
bool s_initialized = false;
std::atomic<u32> s_lock{0};

qmList<qmFont>& FontList()
{
    // A function-local static is built on first use, so the list is ready whenever another file's
    // code first reaches it.
    static qmList<qmFont> list;
    return list;
}

class FontListLock {
public:
    FontListLock()
    {
        u32 expected = 0;
        // A failed compare_exchange writes the current value into expected, so it is reset to 0
        // before each retry. Acquire pairs with the release store in the destructor.
        // SwitchToThread yields instead of spinning hot. The lock is not reentrant, and
        // qmFont::Create links the new font without taking it.
        while (!s_lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
            expected = 0;
            SwitchToThread();
        }
    }
    ~FontListLock() { s_lock.store(0, std::memory_order_release); }
};

}  // namespace

bool qmFontManager::Init()
{
    // A second Init does nothing.
    if (s_initialized)
        return true;
    const FT_Error error = FT_Init_FreeType(&s_library);
    if (error != 0) {
        qmSystem::DebugPrint("qmFont::Init() failed, error code: %d.\n", static_cast<int>(error));
        s_library = nullptr;
        return false;
    }
    s_initialized = true;
    return true;
}

void qmFontManager::Shutdown()
{
    // Nothing to stop when Init failed or never ran.
    if (!s_library)
        return;
    // Cleared before locking: a GetFont that takes the lock after this refuses to make new fonts.
    s_initialized = false;
    {
        FontListLock guard;
        // Destroy unlinks the font, so GetFront moves on each pass.
        while (qmFont* font = FontList().GetFront())
            qmFont::Destroy(font);
    }
    // Fonts go first because their faces belong to this library.
    const FT_Error error = FT_Done_FreeType(s_library);
    if (error != 0)
        qmSystem::DebugPrint("qmFont::Shutdown() failed, error code: %d.\n", static_cast<int>(error));
    s_library = nullptr;
}

bool qmFontManager::IsInitialized() { return s_initialized; }

qmFont* qmFontManager::GetFont(const char* fileName, u32 pixelSize, u32 emboldenStrength)
{
    if (!fileName) {
        QM_ASSERT(fileName);
        return nullptr;
    }
    FontListLock guard;
    QM_ASSERT(s_initialized);
    if (!s_initialized)
        return nullptr;
    for (qmListNode<qmFont>* node = FontList().GetHead(); node; node = node->GetNext()) {
        qmFont* font = node->GetData();
        if (font->GetPixelSize() == pixelSize && font->GetEmbolden() == emboldenStrength &&
            std::strcmp(font->GetName(), fileName) == 0)
            return font->IsInitialized() ? font : nullptr;
    }
    qmFont* font = qmFont::Create(fileName, pixelSize, emboldenStrength);
    // Create lists the font even when its face fails, which is how the refusal is remembered.
    return font && font->IsInitialized() ? font : nullptr;
}

bool qmFontManager::TakeUnavailableReport(const char* fileName, u32 pixelSize, u32 emboldenStrength)
{
    // With no name there is nothing to remember, so it is always reported.
    if (!fileName)
        return true;
    // One report per font file: its fonts of other sizes are refused for the
    // same reason.
    FontListLock guard;
    qmFont* match = nullptr;
    for (qmListNode<qmFont>* node = FontList().GetHead(); node; node = node->GetNext()) {
        qmFont* font = node->GetData();
        // Any font of the same file counts, whatever its size. Once one of them has reported, the
        // others stay silent.
        if (std::strcmp(font->GetName(), fileName) != 0)
            continue;
        if (font->WasUnavailableReported())
            return false;
        if (font->GetPixelSize() == pixelSize && font->GetEmbolden() == emboldenStrength)
            match = font;
    }
    // A font not found in the list (for example, when Create could not allocate it) is reported
    // every time.
    return match ? match->TakeUnavailableReport() : true;
}

void qmFontManager::ForEachFont(void (*callback)(qmFont* font, void* user), void* user)
{
    qmListNode<qmFont>* node = FontList().GetHead();
    while (node) {
        // The next node is taken before the callback runs, so the callback may destroy the current
        // font.
        qmListNode<qmFont>* next = node->GetNext();
        callback(node->GetData(), user);
        node = next;
    }
}

void qmFontManager::FlushFonts()
{
    ForEachFont(
        [](qmFont* font, void*) {
            if (!font->IsPersistent())
                qmFont::Destroy(font);
        },
        nullptr);
}

u32 qmFontManager::GetFontCount() { return FontList().GetSize(); }

FT_LibraryRec_* qmFontManager::GetLibrary() { return s_library; }

qmList<qmFont>& qmFontManager::GetFontList() { return FontList(); }
