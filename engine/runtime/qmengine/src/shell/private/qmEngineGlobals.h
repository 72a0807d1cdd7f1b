// Engine objects that exist for the whole run of the program.
//
// They are constructed before WinMain runs and destroyed after it returned,
// in the reverse order. None of them touches the heaps (which do not exist
// yet at construction) or another static; they only create their own
// operating-system objects. Objects of subsystems that are not part of the
// program yet come with their owners.
#pragma once

#include "base/qmEvent.h"

// Set (manual reset) by the foundation job when its shutdown is complete; the
// pool's shutdown callback waits for it.
extern qmEvent g_foundationDoneEvent;
