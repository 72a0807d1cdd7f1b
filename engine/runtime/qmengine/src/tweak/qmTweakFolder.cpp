/*
 * Keeps a folder's children in a doubly linked sibling list, sorted by name or in insertion order,
 * and moves the menu cursor among them. Add and Remove walk a '|' path one component per level,
 * creating folders on the way in. HandleInput offers each key to the active child first and acts
 * itself when the child returns true. GetLineCount and GetSelectedLine supply the line arithmetic
 * that Draw and the manager's scrolling rely on.
 */
#include "tweak/qmTweakFolder.h"

#include <cstring>

#include "base/qmSystem.h"
#include "memory/qmMemory.h"

namespace {
// Splits off the first component of a path: its length, and the rest after
// the '|' (null when there is no '|').
size_t FolderPathComponent(const char* path, const char** rest)
{
    // For "Render|Shadows" this returns 6 and sets rest to "Shadows".
    const char* bar = strchr(path, '|');
    *rest = bar ? bar + 1 : nullptr;
    return bar ? static_cast<size_t>(bar - path) : strlen(path);
}

qmTweakFolder* AsTweakFolder(qmTweakBase* node)
{
    return node && node->IsFolder() ? static_cast<qmTweakFolder*>(node) : nullptr;
}
}  // namespace

qmTweakFolder::qmTweakFolder(qmHeap* heap, const char* name)
    : qmTweakBase(heap, name, true), m_heap(heap), m_open(0), m_root(0), m_sorted(1), m_firstChild(nullptr),
      m_lastChild(nullptr), m_selected(nullptr)
{
    // The base constructor already stored the name with its '$'. It is stored again without it,
    // and the name text is updated.
    if (name && name[0] == '$') {
        m_sorted = 0;
        SetStoredName(name + 1);
        if (m_nameText)
            m_nameText->SetText(GetName());
    }
}

qmTweakFolder::~qmTweakFolder() { RemoveAll(); }

void qmTweakFolder::Style(qmTweakBase* node)
{
    // Nodes added before any font is set stay unstyled until a later SetFont reaches them through
    // the recursive walk.
    if (m_fontName)
        node->SetFont(m_pass, m_fontName, m_fontSize);
}

void qmTweakFolder::SetFont(qmRenderPass* pass, const char* fontName, u32 fontSize)
{
    qmTweakBase::SetFont(pass, fontName, fontSize);
    for (qmTweakBase* child = m_firstChild; child; child = child->m_next)
        child->SetFont(pass, fontName, fontSize);
}

void qmTweakFolder::Link(qmTweakBase* item)
{
    qmTweakBase* before = nullptr;
    // Sorted folders insert before the first child whose name is not smaller. So "b" goes between
    // "a" and "c", and a duplicate lands before the older node of that name. Unsorted folders
    // append.
    if (m_sorted) {
        for (qmTweakBase* child = m_firstChild; child; child = child->m_next) {
            if (strcmp(child->GetName(), item->GetName()) >= 0) {
                before = child;
                break;
            }
        }
    }
    item->m_next = before;
    item->m_prev = before ? before->m_prev : m_lastChild;
    if (item->m_prev)
        item->m_prev->m_next = item;
    else
        m_firstChild = item;
    if (before)
        before->m_prev = item;
    else
        m_lastChild = item;
}

void qmTweakFolder::Unlink(qmTweakBase* child)
{
    if (child->m_prev)
        child->m_prev->m_next = child->m_next;
    else
        m_firstChild = child->m_next;
    if (child->m_next)
        child->m_next->m_prev = child->m_prev;
    else
        m_lastChild = child->m_prev;
    child->m_next = child->m_prev = nullptr;
}

bool qmTweakFolder::Add(const char* path, qmTweakBase* item)
{
    if (!item)
        return false;
    // A nonempty path names folders only, and the item ends up in the last one. "Render|Shadows"
    // puts it inside Shadows.
    if (path && path[0])
        return AddPath(path, item);
    Style(item);
    Link(item);
    return true;
}

bool qmTweakFolder::AddPath(const char* path, qmTweakBase* item)
{
    const char* rest = nullptr;
    const size_t length = FolderPathComponent(path, &rest);
    char* component = static_cast<char*>(QM_ALLOC(m_heap, length + 1));
    // Every failure path destroys the item, so callers must not touch it after a false return.
    if (!component) {
        QM_DELETE(item);
        return false;
    }
    memcpy(component, path, length);
    component[length] = '\0';

    bool added = false;
    // FindChild drops a leading '$', so "$Debug" finds an existing "Debug". A newly made "$Debug"
    // folder keeps registration order.
    if (qmTweakBase* child = FindChild(component)) {
        if (qmTweakFolder* folder = AsTweakFolder(child)) {
            added = folder->Add(rest ? rest : "", item);
        } else {
            qmSystem::DebugPrint("qmTweakFolder::AddPath(ERROR) \"%s\" is an item, not a folder; the tweak \"%s\" is "
                                 "not added.\n",
                                 component, item->GetName());
            QM_DELETE(item);
        }
    } else {
        qmTweakFolder* folder = QM_NEW(m_heap) qmTweakFolder(m_heap, component);
        if (folder) {
            Style(folder);
            Link(folder);
            added = folder->Add(rest ? rest : "", item);
        } else {
            QM_DELETE(item);
        }
    }
    QM_FREE(component);
    return added;
}

qmTweakBase* qmTweakFolder::FindChild(const char* name) const
{
    if (name[0] == '$')
        ++name;
    for (qmTweakBase* child = m_firstChild; child; child = child->m_next) {
        if (strcmp(child->GetName(), name) == 0)
            return child;
    }
    return nullptr;
}

void qmTweakFolder::RemoveAll()
{
    qmTweakBase* child = m_firstChild;
    while (child) {
        // The next link is read before the child is deleted. Nested folders are emptied first,
        // depth first.
        qmTweakBase* next = child->m_next;
        if (qmTweakFolder* folder = AsTweakFolder(child))
            folder->RemoveAll();
        QM_DELETE(child);
        child = next;
    }
    m_firstChild = m_lastChild = m_selected = nullptr;
}

void qmTweakFolder::Remove(const char* path)
{
    if (!path || !path[0]) {
        RemoveAll();
        m_active = 0;
        return;
    }
    if (path[0] == '$')
        ++path;
    const char* rest = nullptr;
    const size_t length = FolderPathComponent(path, &rest);
    qmTweakBase* found = nullptr;
    for (qmTweakBase* child = m_firstChild; child; child = child->m_next) {
        // The terminator test makes the match exact, so "Ren" does not match "Render".
        if (strncmp(child->GetName(), path, length) == 0 && child->GetName()[length] == '\0') {
            found = child;
            break;
        }
    }
    if (!found)
        return;
    qmTweakFolder* folder = AsTweakFolder(found);
    // A folder is descended into only while some path remains. A path ending at a folder removes
    // it with everything under it.
    if (folder && rest && rest[0]) {
        folder->Remove(rest);
        return;
    }
    if (folder)
        folder->RemoveAll();
    RemoveChild(found);
}

void qmTweakFolder::RemoveChild(qmTweakBase* child)
{
    if (!child)
        return;
    Unlink(child);
    // The cursor must not point at a deleted node, so it leaves the children.
    if (m_selected == child) {
        m_selected = nullptr;
        m_active = 0;
    }
    QM_DELETE(child);
}

void qmTweakFolder::Collapse()
{
    m_open = 0;
    m_active = 0;
    m_selected = nullptr;
}

bool qmTweakFolder::Open(const char* name)
{
    for (qmTweakBase* child = m_firstChild; child; child = child->m_next) {
        // A child's own name is checked before its contents. Folders searched without success are
        // collapsed, so only the branch leading to the match stays open.
        if (strcmp(child->GetName(), name) == 0) {
            m_selected = child;
            m_open = 1;
            m_active = 1;
            return true;
        }
        if (qmTweakFolder* folder = AsTweakFolder(child)) {
            if (folder->Open(name)) {
                m_selected = child;
                m_open = 1;
                m_active = 1;
                return true;
            }
            folder->Collapse();
        }
    }
    return false;
}

s32 qmTweakFolder::GetLineCount() const
{
    // An open folder holding two items and one closed subfolder counts 4 lines.
    if (!m_open)
        return 1;
    s32 count = 1;
    for (const qmTweakBase* child = m_firstChild; child; child = child->m_next)
        count += child->GetLineCount();
    return count;
}

s32 qmTweakFolder::GetSelectedLine() const
{
    if (!m_open || !m_selected)
        return 0;
    s32 line = 0;
    for (const qmTweakBase* child = m_firstChild; child && child != m_selected; child = child->m_next)
        line += child->GetLineCount();
    if (const qmTweakFolder* folder = AsTweakFolder(m_selected))
        line += folder->GetSelectedLine();
    return line;
}

bool qmTweakFolder::HandleInput(u32 key)
{
    bool fromChild = false;
    // An active child sees the key first; that is an item in edit mode or a folder with its cursor
    // inside. A true return means it left the key to this folder.
    if (m_open && m_selected && m_selected->IsActive()) {
        if (!m_selected->HandleInput(key))
            return false;
        fromChild = true;
    }
    if (!m_open) {
        if (key == kTweakKey_Select) {
            m_open = 1;
            return false;
        }
        return true;
    }
    switch (key) {
    case kTweakKey_Up: {
        qmTweakBase* target = nullptr;
        // With no cursor, as when the parent moves Up into this open folder, the cursor lands on
        // the last child. Up past the first child leaves the cursor on this folder's own line with
        // m_active 0.
        if (m_selected) {
            target = m_selected->m_prev;
        } else if (!m_active) {
            target = m_lastChild;
        }
        m_selected = target;
        m_active = target ? 1 : 0;
        qmTweakFolder* folder = AsTweakFolder(target);
        // Passing Up on lets an open subfolder without a cursor select its own last child.
        if (folder && folder->IsOpen())
            folder->HandleInput(kTweakKey_Up);
        return false;
    }
    case kTweakKey_Down: {
        // An open subfolder whose cursor is on its own line gets Down first, which enters its
        // first child. Only when it returns true does this folder move on.
        if (!fromChild) {
            qmTweakFolder* folder = AsTweakFolder(m_selected);
            if (folder && folder->IsOpen() && !folder->HandleInput(kTweakKey_Down))
                return false;
        }
        qmTweakBase* target = m_selected ? m_selected->m_next : m_firstChild;
        m_selected = target;
        m_active = target ? 1 : 0;
        // Down past the last child returns true, so the parent advances its own cursor.
        return target == nullptr;
    }
    case kTweakKey_Select:
        if (m_selected) {
            m_selected->HandleInput(kTweakKey_Select);
            return false;
        }
        m_open = 0;
        m_active = 0;
        return false;
    case kTweakKey_Back:
        Collapse();
        return false;
    default:
        return true;
    }
}

void qmTweakFolder::Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible)
{
    if (m_valueText) {
        m_valueText->SetVisible(false);
        m_valueText->Update();
    }
    // The root is always drawn open and highlights its name while no child is selected. A folder
    // whose cursor is among its children shows its own name in the normal colour.
    const bool open = m_open || m_root;
    if (m_root && !m_selected)
        colour = kHighlightColour;
    if (m_active && m_selected)
        colour = kNormalColour;
    if (m_nameText) {
        m_nameText->SetColour(colour);
        m_nameText->SetPosition(namePos.x, namePos.y, namePos.z);
        m_nameText->SetVisible(visible);
        m_nameText->Update();
    }
    const Layout& layout = GetLayout();
    qmTweakPoint name = {namePos.x + layout.indent, namePos.y + layout.lineStep, namePos.z};
    qmTweakPoint value = {valuePos.x + layout.indent, valuePos.y + layout.lineStep, valuePos.z};
    for (qmTweakBase* child = m_firstChild; child; child = child->m_next) {
        const u32 childColour = (m_active && child == m_selected) ? kHighlightColour : kNormalColour;
        // Children of a closed folder are still placed and updated, just hidden. Each child moves
        // the next one down by its line count, so open subfolders push later siblings down.
        child->Draw(name, value, childColour, open && visible);
        const f32 step = layout.lineStep * static_cast<f32>(child->GetLineCount());
        name.y += step;
        value.y += step;
    }
}
