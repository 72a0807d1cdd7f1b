// qmProfileActionSave: writes one save slot. The data, title and thumbnail
// path are copied into one buffer ("save data buffer") when the action is
// made. The slot's header takes the title (at most 127 characters); with
// cloud storage the header and data go to the remote file, else (or when
// that write fails) to "<folder>/save<slot>.sav" with the thumbnail copied
// beside it. Every file is written crash-safe (temporary file, sync, rename,
// folder sync): a failed or interrupted write leaves the previous save.
#pragma once

#include "profile/qmProfileAction.h"

class qmProfileActionSave : public qmProfileAction {
public:
    qmProfileActionSave(qmProfile* profile, const void* data, u32 length, u32 slot, const char* title,
                        const char* thumbnailPath);
    ~qmProfileActionSave() override;
    void Update() override;

    u32 GetSlot() const { return m_slot; }
    u32 GetLength() const { return m_length; }

private:
    bool WriteLocal(const char* header);

    u8* m_buffer;
    u32 m_length;
    u32 m_slot;
    const char* m_title;
    const char* m_thumbnailPath;
};
