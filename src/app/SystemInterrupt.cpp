#include "app/SystemInterrupt.h"

#include "core/qmPlatform.h"

// The platform's interrupt flag (set while the overlay is shown) pauses the game.
bool IsSystemInterruptActive() { return qmPlatform::IsInterruptActive(); }

void SetSystemInterruptActive(bool active) { qmPlatform::SetInterruptActive(active); }
