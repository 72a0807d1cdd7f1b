// qmProfileActionList: reads the 128-byte headers of the five save slots into
// the profile. A slot's header comes from its cloud copy when cloud storage
// is enabled and the copy exists, else from the local file; a file shorter
// than a header leaves the slot empty.
#pragma once

#include "profile/qmProfileAction.h"

class qmProfileActionList : public qmProfileAction {
public:
    explicit qmProfileActionList(qmProfile* profile);
    void Update() override;
};
