// The front end's pause query: the platform interrupts the game (its overlay
// is shown) while the flag is set. The game loop skips its live steps then.
#pragma once

bool IsSystemInterruptActive();
void SetSystemInterruptActive(bool active);
