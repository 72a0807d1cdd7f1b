#include "shell/qmEngineGlobals.h"

qmEvent g_foundationDoneEvent(false);
