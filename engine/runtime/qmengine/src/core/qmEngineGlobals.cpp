/*
 * Process-wide synchronisation objects, built during static initialisation and shared between
 * threads.
 */
#include "core/qmEngineGlobals.h"

qmSemaphore g_renderStartSemaphore(0, 16, 100000);
qmSemaphore g_deviceReadySemaphore(0, 16, 100000);
qmEvent g_foundationDoneEvent(false);
