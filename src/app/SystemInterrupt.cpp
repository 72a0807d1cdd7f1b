#include "app/SystemInterrupt.h"

#include "input/qmPlatform.h"

// The platform's interrupt flag (set while the overlay is shown) pauses the game.
bool IsSystemInterruptActive() { return qmPlatform::IsInterruptActive(); }

void SetSystemInterruptActive(bool active) { qmPlatform::SetInterruptActive(active); }
