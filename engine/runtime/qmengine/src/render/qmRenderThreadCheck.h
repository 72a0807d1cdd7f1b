// Thread rules of GPU resources: releases run on the render thread or the
// release-list thread, after the GPU has finished with the resource.
#pragma once

namespace qmRenderThreadCheck {
// True on the render thread or the release-list thread. While neither thread
// runs (before the render job starts, after it ends, tools and tests) no
// frame can be using a resource, and any thread may release it.
bool IsRenderOrReleaseThread();
// True on the release-list thread, or while neither render thread runs.
bool IsReleaseThread();
}  // namespace qmRenderThreadCheck
