/*
 * Keeps one process-wide builder pointer, null until SetPresetBarBuilder stores one, for
 * GetPresetBarBuilder to hand out.
 */
#include "gui/editors/RPresetBarHook.h"

#include <atomic>

namespace {
std::atomic<RPresetBarBuilder> builder{nullptr};
}  // namespace

void SetPresetBarBuilder(RPresetBarBuilder newBuilder)
{
    builder.store(newBuilder);
}

RPresetBarBuilder GetPresetBarBuilder()
{
    return builder.load();
}
