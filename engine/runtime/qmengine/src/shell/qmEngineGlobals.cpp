/*
 * Defines the engine-wide objects declared in qmEngineGlobals.h; the foundation-done event starts
 * unset.
 */
#include "shell/private/qmEngineGlobals.h"

qmEvent g_foundationDoneEvent(false);
