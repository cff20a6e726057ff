#pragma once
// The window loader, and the animation helpers on an engine whose clock moves 16 ms each time it
// is read: every effect runs all its frames within a few milliseconds, on the real event loop.

#include <cstdint>

#include "ui/effects/AnimationHelpers.h"
#include "ui/effects/AnimationState.h"
#include "widgets/AnimationEngine.h"
#include "widgets/UiPlatform.h"

namespace tessarin::testing {

struct FastWindows {
    std::int64_t ticks = 0;
    AnimationEngine engine{AnimationEngine::Options{[this] { return ticks += 16; }, 1, true, {}}};
    AnimationState animationState;
    AnimationHelpers animation{engine, animationState};
    HandlerRegistry handlers;
    UiPlatform windows{handlers};
};

}  // namespace tessarin::testing
