/*
 * Debug lines are kept in a growable array of pointers to heap-allocated items. Each item holds
 * its own text copy, colour, id and qmTextComponent. AddText appends a line, doubling the capacity
 * when the array is full. SetText rewrites a line found by id. Update stacks the lines downward
 * from m_offset.
 */
#include "framework/frDebugTextComponent.h"

#include <cstring>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmScreenMetrics.h"

frDebugTextComponent::frDebugTextComponent(qmRenderPass* pass, const char* fontFileName, u32 textSize, u32 capacity)
    : m_ppItems(nullptr),
      m_nMaxDisplayItems(0),
      m_nDisplayItemCount(0),
      m_nNextId(kFirstAutomaticId),
      m_pRenderPass(pass),
      m_pFontFileName(fontFileName),
      m_nTextSize(textSize)
{
    // A capacity of zero becomes one, so that the doubling in AddText never asks for zero slots.
    Resize(capacity > 0 ? capacity : 1);
}

frDebugTextComponent::~frDebugTextComponent()
{
    // Only the first m_nDisplayItemCount slots hold items; the slots after them are null.
    for (u32 i = 0; i < m_nDisplayItemCount; ++i)
        QM_DELETE(m_ppItems[i]);
    QM_FREE(m_ppItems);
}

void frDebugTextComponent::CopyText(char* out, const char* text)
{
    size_t length = std::strlen(text);
    // Longer text is cut to its first kMaxDisplayStringLength characters, so out needs
    // kMaxDisplayStringLength + 1 bytes.
    if (length > kMaxDisplayStringLength)
        length = kMaxDisplayStringLength;
    std::memcpy(out, text, length);
    out[length] = 0;
}

void frDebugTextComponent::Resize(u32 newSize)
{
    QM_ASSERT_TEXT(newSize > 0, "nNewSize > 0", "Invalid array size in frDebugTextComponent.");
    QM_ASSERT_TEXT(newSize >= m_nDisplayItemCount, "nNewSize >= m_nDisplayItemCount",
                   "New array size is smaller than current array contents.");
    // This return backs the asserts, so a zero size or a shrink below the current contents leaves
    // the array as it is.
    if (newSize == 0 || newSize < m_nDisplayItemCount)
        return;
    qmHeap* heap = qmGetCurrentHeap();
    DisplayItem** items =
        heap ? static_cast<DisplayItem**>(QM_ALLOC(heap, sizeof(DisplayItem*) * static_cast<size_t>(newSize))) : nullptr;
    // On failure the old array and capacity stay. AddText then sees the array still full and
    // returns -1.
    if (!items) {
        qmSystem::DebugPrint("frDebugTextComponent::Resize(ERROR) No memory for %u lines; keeping %u.\n", newSize,
                             m_nMaxDisplayItems);
        return;
    }
    for (u32 i = 0; i < newSize; ++i)
        items[i] = i < m_nDisplayItemCount ? m_ppItems[i] : nullptr;
    QM_FREE(m_ppItems);
    m_ppItems = items;
    m_nMaxDisplayItems = newSize;
}

s32 frDebugTextComponent::AddText(const char* text, s32 id, u32 colour)
{
    if (!text) {
        qmSystem::DebugPrint("frDebugTextComponent::AddText(ERROR) No text given.\n");
        return -1;
    }
    // For example, four items in four slots grow the array to eight slots.
    if (m_nDisplayItemCount >= m_nMaxDisplayItems)
        Resize(m_nMaxDisplayItems * 2);
    QM_ASSERT_TEXT(m_nDisplayItemCount < m_nMaxDisplayItems, "m_nDisplayItemCount < m_nMaxDisplayItems",
                   "frDebugTextComponent array overrun.  Implement dynamic resizing or increase size manually.");
    QM_ASSERT_TEXT(std::strlen(text) <= kMaxDisplayStringLength, "strlen(pString) <= kMaxDisplayStringLength",
                   "frDebugTextComponent received a string that's too long.");
    // This is reached only when the Resize above failed.
    if (m_nDisplayItemCount >= m_nMaxDisplayItems)
        return -1;

    qmHeap* heap = qmGetCurrentHeap();
    // The block is raw memory; only the text component inside it is constructed, by placement new.
    void* block = heap ? QM_ALLOC(heap, sizeof(DisplayItem)) : nullptr;
    if (!block) {
        qmSystem::DebugPrint("frDebugTextComponent::AddText(ERROR) No memory for the line \"%.32s\".\n", text);
        return -1;
    }
    // The text is copied first so that the component is made with it.
    char copy[kMaxDisplayStringLength + 1];
    CopyText(copy, text);
    DisplayItem* item = static_cast<DisplayItem*>(block);
    new (&item->m_textComponent)
        qmTextComponent(m_pRenderPass, m_pFontFileName, m_nTextSize, 0xFFFFFFFFu, copy, false, 0.0f, 0.0f);
    // The stored copy includes the terminator. SetText later rewrites it and hands it to the
    // component.
    std::memcpy(item->m_text, copy, sizeof(copy));
    item->m_colour = colour;
    item->m_textComponent.SetColor(colour);
    // Automatic ids count down from kFirstAutomaticId. A caller-given id is not checked against
    // existing ones.
    if (id == -1)
        id = m_nNextId--;
    item->m_id = id;
    m_ppItems[m_nDisplayItemCount++] = item;
    return id;
}

bool frDebugTextComponent::SetText(s32 id, const char* text)
{
    if (!text)
        return false;
    // The search is linear and the first item with that id wins, so duplicate ids leave later
    // items unchanged. The colour is not touched.
    for (u32 i = 0; i < m_nDisplayItemCount; ++i) {
        DisplayItem* item = m_ppItems[i];
        if (item->m_id != id)
            continue;
        CopyText(item->m_text, text);
        item->m_textComponent.SetText(item->m_text);
        return true;
    }
    return false;
}

void frDebugTextComponent::Update(f32 seconds)
{
    const f32 lineHeight = static_cast<f32>(m_nTextSize) * qmScreenMetrics::kUnitsPerPixel;
    for (u32 i = 0; i < m_nDisplayItemCount; ++i) {
        qmTextComponent& text = m_ppItems[i]->m_textComponent;
        text.SetPosition(qmVec(m_offset.x, m_offset.y - lineHeight * static_cast<f32>(i), m_offset.z));
        text.Update(seconds);
    }
}
