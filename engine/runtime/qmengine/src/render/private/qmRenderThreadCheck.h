// Thread rules of GPU resources: releases run on the render thread or the
// release-list thread, once no frame the GPU may still draw uses them.
#pragma once

namespace qmRenderThreadCheck {
// True on the render thread or the release-list thread. While neither thread
// runs (before the render job starts, after it ends, tools and tests) no
// frame can be using a resource, and any thread may release it.
bool IsRenderOrReleaseThread();
// True on the release-list thread while it runs; on the render thread once
// the release-list thread has stopped (the render job's shut-down); on any
// thread while neither runs.
bool IsReleaseThread();
}  // namespace qmRenderThreadCheck
