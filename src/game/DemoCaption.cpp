/*
 * Reads one caption string from the loaded localization table into a fixed buffer and, if the
 * string is non-empty, shows it through a text component placed at the view's top-left. The
 * constructor calls ReadCaption first and builds the component only when that succeeds. When it
 * fails, the component stays null, and Update and the destructor then do nothing.
 */
#include "game/DemoCaption.h"

#include <cstring>

#include "base/qmSystem.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystemJob.h"
#include "math/qmVec.h"
#include "memory/qmMemory.h"
#include "render/qmTextComponent.h"
#include "text/qmEngineText.h"
#include "text/qmLtbFormat.h"

bool DemoCaption::ReadCaption(char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    // If the file system job or the table is missing, this reports it and returns false, with out
    // already emptied.
    if (!qmFileSystemJob::PeekSingleton() || !qmFileSystemJob::FileExists(qmEngineText::kLocalizationTableName)) {
        qmSystem::DebugPrint("DemoCaption::ReadCaption(ERROR) The string table \"%s\" is not loaded\n",
                             qmEngineText::kLocalizationTableName);
        return false;
    }
    qmFileRef table;
    qmFileManager::GetFile(&table, qmEngineText::kLocalizationTableName);
    if (table.IsNull())
        return false;  // reported by the file manager
    bool found = false;
    if (table.IsLoaded()) {
        qmLtbFormat* ltb = qmLtbFormat::FromImage(table.GetData());
        if (ltb->Relocate(table.GetSize()) && ltb->GetStringIndex(kStringId) >= 0) {
            const char* text = ltb->GetTextByNames(kStringId, qmEngineText::GetRegion());
            if (ltb->GetRegionIndex(qmEngineText::GetRegion()) >= 0) {
                // With outSize 512, at most 511 bytes are copied and byte 511 is set to zero, so a
                // longer caption is cut short but always terminated.
                std::strncpy(out, text, outSize - 1);
                out[outSize - 1] = 0;
                found = true;
            }
        }
    }
    // The reference is released on every path after GetFile, whether or not the string was found.
    table.Release();
    if (!found)
        qmSystem::DebugPrint("DemoCaption::ReadCaption(ERROR) The string \"%s\" (region \"%s\") is not in \"%s\"\n",
                             kStringId, qmEngineText::GetRegion(), qmEngineText::kLocalizationTableName);
    return found;
}

DemoCaption::DemoCaption(qmRenderPass* pass, f32 viewWidth, f32 viewHeight) : m_component(nullptr)
{
    if (!ReadCaption(m_text, sizeof(m_text)) || !m_text[0])
        return;
    m_component = QM_NEW(g_engineHeap) qmTextComponent(pass, kFontName, kPixelSize, kColor, m_text, false, 0.0f, 0.0f);
    // For a 16 by 9 view, the text starts at (-7.6, 4.1): half the view left and up from the
    // origin, less the margin on each side.
    m_component->SetPosition(qmVec(-0.5f * viewWidth + kMargin, 0.5f * viewHeight - kMargin, 1.0f));
    m_component->SetShadow(kShadowColor, kShadowOffset, -kShadowOffset);
}

DemoCaption::~DemoCaption()
{
    if (m_component)
        QM_DELETE(m_component);
}

void DemoCaption::Update(f32 seconds)
{
    if (m_component)
        m_component->Update(seconds);
}
