#include "render/qmRenderThreadCheck.h"

bool qmRenderThreadCheck::IsRenderOrReleaseThread()
{
    return true;
}

bool qmRenderThreadCheck::IsReleaseThread()
{
    return true;
}
