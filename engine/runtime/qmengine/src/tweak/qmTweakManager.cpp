/*
 * Owns the root folder and runs the menu once per frame. Update hides the pass while the menu is
 * off. Otherwise it sets the shared layout, reads inputs through the installed host, reduces them
 * to one key for the root, scrolls to keep the cursor in view and draws. The Add functions create
 * nodes with QM_NEW and hand them to the root, which owns them from then on. SetFont styles the
 * existing tree, and nodes added afterwards are styled as they are linked.
 */
#include "tweak/qmTweakManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/qmAssert.h"
#include "memory/qmMemory.h"

namespace {
qmTweakManager* s_tweakManager = nullptr;

// The order in which the inputs are read; when several produce a key in one
// frame the last one wins.
const u32 kTweakInputOrder[] = {kTweakKey_Right, kTweakKey_Left, kTweakKey_Up,     kTweakKey_Down,
                                kTweakKey_Back,  kTweakKey_Select, kTweakKey_StepDown, kTweakKey_StepUp};

// A scratch copy of "a|b" (or of b alone when a is empty) from the heap.
char* JoinTweakPath(qmHeap* heap, const char* folderPath, const char* name)
{
    // The two extra bytes hold the '|' and the terminator. The caller frees the result with
    // QM_FREE.
    const size_t size = strlen(folderPath) + strlen(name) + 2;
    char* joined = static_cast<char*>(QM_ALLOC(heap, size));
    if (!joined)
        return nullptr;
    if (folderPath[0])
        snprintf(joined, size, "%s|%s", folderPath, name);
    else
        snprintf(joined, size, "%s", name);
    return joined;
}
}  // namespace

void qmTweakManager::SetInstance(qmTweakManager* manager) { s_tweakManager = manager; }

qmTweakManager* qmTweakManager::GetInstance() { return s_tweakManager; }

qmTweakManager::qmTweakManager(qmHeap* heap, qmRenderPass* pass)
    : m_heap(heap), m_enabled(1), m_open(1), m_pass(pass), m_root(nullptr), m_xOffset(0.0f), m_scroll(0.0f),
      m_zOffset(0.0f), m_fontName(kFontName), m_fontSize(kFontSize), m_keyTimers{}, m_controller(0),
      m_keyboardNavigation(1)
{
    m_root = QM_NEW(heap) qmTweakFolder(heap, "Tweak Manager");
    QM_ASSERT_MSG(m_root, "qmTweakManager::qmTweakManager(ERROR) No room for the root folder.\n");
}

qmTweakManager::~qmTweakManager()
{
    // The global instance is cleared only if it still points at this manager.
    if (s_tweakManager == this)
        s_tweakManager = nullptr;
    if (m_root) {
        m_root->Remove("");
        QM_DELETE(m_root);
        m_root = nullptr;
    }
}

void qmTweakManager::SetFont()
{
    if (m_root)
        m_root->SetFont(m_pass, m_fontName, m_fontSize);
}

template <typename T>
T* qmTweakManager::AddItem(const char* folderPath, T* item)
{
    // A node that cannot be placed is destroyed, either here or by the folder, so a null return
    // means the item is gone.
    if (!item || !m_root) {
        QM_DELETE(item);
        return nullptr;
    }
    return m_root->Add(folderPath ? folderPath : "", item) ? item : nullptr;
}

qmTweakFloat* qmTweakManager::AddFloat(const char* folderPath, const char* name, f32* value)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakFloat(m_heap, name, value));
}

qmTweakUInt* qmTweakManager::AddUInt(const char* folderPath, const char* name, u32* value)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakUInt(m_heap, name, value));
}

qmTweakBool* qmTweakManager::AddBool(const char* folderPath, const char* name, bool* value)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakBool(m_heap, name, value));
}

qmTweakBool* qmTweakManager::AddBoolWithCallback(const char* folderPath, const char* name, bool* value,
                                                 qmTweakBool::ChangeCallback callback)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakBool(m_heap, name, value, callback));
}

qmTweakBool* qmTweakManager::AddFlag(const char* folderPath, const char* name, u8* flag,
                                     qmTweakBool::ChangeCallback callback)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakBool(m_heap, name, flag, callback));
}

qmTweakAction* qmTweakManager::AddAction(const char* folderPath, const char* name, qmTweakActionHandler* handler)
{
    return AddItem(folderPath, QM_NEW(m_heap) qmTweakAction(m_heap, name, handler));
}

void qmTweakManager::AddVector3(const char* folderPath, const char* name, f32* values)
{
    if (!folderPath)
        folderPath = "";
    char* path = nullptr;
    if (folderPath[0]) {
        // With folderPath "Camera" and name "pos", the floats x, y and z land in "Camera|pos".
        // With no folderPath they land in a top-level "pos" folder.
        path = JoinTweakPath(m_heap, folderPath, name);
        if (!path)
            return;
    }
    const char* folder = path ? path : name;
    AddFloat(folder, "x", &values[0]);
    AddFloat(folder, "y", &values[1]);
    AddFloat(folder, "z", &values[2]);
    // The joined path is only a lookup key, because folders copy their names, so it is freed at
    // once.
    QM_FREE(path);
}

bool qmTweakManager::Add(const char* folderPath, qmTweakBase* item) { return AddItem(folderPath, item) != nullptr; }

void qmTweakManager::Remove(const char* folderPath, const char* name)
{
    if (!m_root || !name)
        return;
    // An empty folderPath together with an empty name gives an empty path, which empties the whole
    // tree.
    char* path = JoinTweakPath(m_heap, folderPath ? folderPath : "", name);
    if (!path)
        return;
    m_root->Remove(path);
    QM_FREE(path);
}

void qmTweakManager::SplitPath(const char* fullPath, char* folderPath, u32 folderSize, char* name, u32 nameSize)
{
    if (!fullPath)
        fullPath = "";
    // Splits at the last '|', so "Render|Shadows|bias" gives "Render|Shadows" and "bias". Without
    // a '|' the folder part is empty. Both outputs are truncated to their sizes.
    const char* bar = strrchr(fullPath, '|');
    if (folderPath && folderSize) {
        const int length = bar ? static_cast<int>(bar - fullPath) : 0;
        snprintf(folderPath, folderSize, "%.*s", length, fullPath);
    }
    if (name && nameSize)
        snprintf(name, nameSize, "%s", bar ? bar + 1 : fullPath);
}

void qmTweakManager::Open(const char* name)
{
    if (!m_root || !name)
        return;
    // When nothing matches, the search runs again with the root folder's own name.
    if (!m_root->Open(name))
        m_root->Open(m_root->GetName());
}

u32 qmTweakManager::ProduceKey(f32 frameTime, const bool active[kTweakKey_Count])
{
    u32 key = kTweakKey_None;
    for (u32 code : kTweakInputOrder) {
        // Timers are indexed by input code minus one.
        f32& timer = m_keyTimers[code - 1];
        if (!active[code]) {
            timer = 0.0f;
            continue;
        }
        const f32 before = timer;
        timer += frameTime;
        // A key fires on the frame it goes down. Held Up and Down repeat after kRepeatDelay each
        // time the timer crosses a tenth, for example going from 0.58 to 0.61.
        bool produced = before == 0.0f;
        if (!produced && (code == kTweakKey_Up || code == kTweakKey_Down) && timer >= kRepeatDelay)
            produced = std::floor(timer * 10.0f) > std::floor(before * 10.0f);
        if (produced)
            key = code;
    }
    return key;
}

void qmTweakManager::Update(f32 frameTime)
{
    qmTweakHost* host = qmTweakHost::GetInstalled();
    if (!m_open || !m_enabled || !m_root) {
        if (host)
            host->SetPassVisible(m_pass, false);
        return;
    }
    // One line step equals the font size in pixels, converted to world units.
    const qmTweakBase::Layout layout = {kIndentPixels * qmTweakBase::kPixelSize,
                                        static_cast<f32>(m_fontSize) * qmTweakBase::kPixelSize,
                                        kCharPixels * qmTweakBase::kPixelSize};
    qmTweakBase::SetLayout(layout);
    if (host) {
        host->SetPassVisible(m_pass, true);
        host->BeginDraw();
    }

    bool active[kTweakKey_Count] = {};
    const bool haveController = host && host->ReadInputs(m_controller, m_keyboardNavigation != 0, active);
    const u32 key = ProduceKey(frameTime, active);
    // The root gets a key every frame, kTweakKey_None included.
    m_root->HandleInput(key);
    if (haveController && key == kTweakKey_None)
        m_root->HandleInput(kTweakKey_None);
    m_keyboardNavigation = 1;

    // Keep the cursor inside the visible window.
    const f32 cursor = static_cast<f32>(m_root->GetSelectedLine()) * static_cast<f32>(m_fontSize);
    if (m_scroll - cursor < -kWindowPixels)
        m_scroll = cursor - kWindowPixels;
    else if (m_scroll - cursor > 0.0f)
        m_scroll = cursor;

    m_root->SetRoot(true);
    const f32 pixel = qmTweakBase::kPixelSize;
    // The scroll moves the whole menu up. Values start kValueGapPixels to the right of the name
    // column.
    const qmTweakPoint namePos = {(kRootPixels - m_xOffset) * pixel, (kRootPixels - m_scroll) * pixel,
                                  (0.0f - m_zOffset) * pixel};
    const qmTweakPoint valuePos = {namePos.x + kValueGapPixels * pixel, namePos.y, namePos.z};
    m_root->Draw(namePos, valuePos, qmTweakBase::kNormalColour, true);

    if (host)
        host->EndDraw();
}
