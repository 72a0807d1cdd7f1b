// qmTweakFolder: a folder of the tweak tree. Paths are "|"-separated folder
// names; a folder whose given name begins with '$' keeps its children in
// registration order (the '$' is not part of its shown name), any other
// keeps them in strcmp order of their names. The folder moves the menu's
// cursor among its children and draws them indented below its own line.
#pragma once

#include "tweak/qmTweakBase.h"

class qmTweakFolder : public qmTweakBase {
public:
    qmTweakFolder(qmHeap* heap, const char* name);
    ~qmTweakFolder() override;

    // Adds an item (made with QM_NEW) under the path below this folder,
    // creating the folders it names. False when the path names an existing
    // item or a folder could not be made: the item is then destroyed.
    bool Add(const char* path, qmTweakBase* item);
    bool AddPath(const char* path, qmTweakBase* item);
    // Removes the node the path names (with everything in it); the empty
    // path empties this folder. A path that is not there changes nothing.
    void Remove(const char* path);
    void RemoveChild(qmTweakBase* child);
    // Puts the cursor on the first node of that name in the sub-tree,
    // opening the folders on the way. False when there is none.
    bool Open(const char* name);
    // Line of the cursor counted from this folder's first child.
    s32 GetSelectedLine() const;

    bool HandleInput(u32 key) override;
    void Draw(const qmTweakPoint& namePos, const qmTweakPoint& valuePos, u32 colour, bool visible) override;
    s32 GetLineCount() const override;
    // Styles this folder and everything in it.
    void SetFont(qmRenderPass* pass, const char* fontName, u32 fontSize) override;

    bool IsOpen() const { return m_open != 0; }
    void SetOpen(bool open) { m_open = open ? 1 : 0; }
    bool IsSorted() const { return m_sorted != 0; }
    void SetRoot(bool root) { m_root = root ? 1 : 0; }
    qmTweakBase* GetFirstChild() const { return m_firstChild; }
    qmTweakBase* GetLastChild() const { return m_lastChild; }
    qmTweakBase* GetSelectedChild() const { return m_selected; }
    // The first child of that name (a leading '$' of name is ignored).
    qmTweakBase* FindChild(const char* name) const;

private:
    void Link(qmTweakBase* item);
    void Unlink(qmTweakBase* child);
    void RemoveAll();
    void Style(qmTweakBase* node);
    void Collapse();

    qmHeap* m_heap;
    u8 m_open;
    u8 m_root;
    u8 m_sorted;
    qmTweakBase* m_firstChild;
    qmTweakBase* m_lastChild;
    qmTweakBase* m_selected;
};
