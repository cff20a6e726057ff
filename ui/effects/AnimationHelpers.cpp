/*
 * Runs timed changes of a control's position, alpha or filter amount, and the effects that open
 * and close windows. A request writes its control, target and options into the shared state,
 * releases the handle kept there and calls Start, which creates an engine animation bound to a
 * callback of this object. The callback sets each channel's from and to values on the start event
 * and writes the current value on value events; filters and window effects also act on the end
 * event. The state must be filled in before Start, because callbacks find their control and target
 * only through it.
 */
#include "ui/effects/AnimationHelpers.h"

#include <cmath>
#include <limits>

namespace tessarin {

namespace {

// Milliseconds per frame of each kind of animation (0: the engine's 16).
constexpr int kMoveTiming = 5;
constexpr int kAlphaTiming = 0;
constexpr int kAlphaExTiming = 10;
constexpr int kFilterTiming = 10;
constexpr int kWindowTiming = 10;

// Frame counts multiply with the timings above: a slide lasts 40 * 10 = 400 ms, a zoom 60 * 10 =
// 600 ms and AnimateAlpha 30 * 16 = 480 ms. FrameFactor does not change these three, since they do
// not pass through Scaled.
constexpr int kAlphaFrames = 30;
constexpr int kAlphaCurve = 8;
constexpr int kFilterCurve = 5;
constexpr int kSlideFrames = 40;
constexpr int kZoomFrames = 60;
constexpr int kSlideDistance = 50;
constexpr int kZoomInset = 60;

}  // namespace

// The state is held by reference, so its handles can outlive this object and are released here.
// The loop runs from 1 to 60 inclusive because SlotTable aborts on 0; the window effect's handle
// sits outside the slot tables.
AnimationHelpers::~AnimationHelpers() {
    for (int slot = 1; slot <= kAnimationSlots; ++slot) {
        engine_.ReleaseAnimation(state_.SlotAnimation[slot]);
        engine_.ReleaseAnimation(state_.FilterAnimation[slot]);
        engine_.ReleaseAnimation(state_.AlphaExAnimation[slot]);
    }
    engine_.ReleaseAnimation(state_.WindowAnimation);
}

// Packs this object and one member function into the engine's callback type. The user value given
// to CreateAnimation comes back as the last argument, which is how a callback learns its slot or
// mode.
AnimationCallback AnimationHelpers::Bind(Member callback) {
    return [this, callback](AnimationHandle handle, int event, int channel, int value, int unused,
                            int user) {
        (this->*callback)(handle, event, channel, value, unused, user);
    };
}

// Multiplies by FrameFactor and drops the fraction: 30 frames at a factor of 0.25 give 7.5, so 7.
int AnimationHelpers::Scaled(int frames) const {
    const float scaled = static_cast<float>(frames) * state_.AnimationDefaults.FrameFactor;
    // Converting a float outside int's range is undefined behaviour, so such results are caught
    // first: too large becomes the largest int, too far below zero becomes 0. The negated
    // comparison also catches NaN, which fails the test and ends as 0.
    if (!(std::fabs(scaled) < static_cast<float>(std::numeric_limits<int>::max()))) {
        return scaled > 0 ? std::numeric_limits<int>::max() : 0;
    }
    return static_cast<int>(std::trunc(scaled));
}

void AnimationHelpers::Start(AnimationHandle& handleEntry, int channels, int timing, int frames,
                             Member callback, int userValue, bool wait, bool selfRelease) {
    const AnimationHandle handle = engine_.CreateAnimation(channels, timing, frames, Bind(callback),
                                                           userValue, false, selfRelease);
    handleEntry = handle;
    // Waits on the local copy, because another call in the same slot may put a newer handle into
    // handleEntry while this one waits.
    if (wait)
        engine_.WaitForAnimation(handle);
}

void AnimationHelpers::AnimateMove(const ControlRef& control, const MoveOptions& options) {
    const int slot = options.slot;
    const int frames = Scaled(options.frames);
    state_.SlotCurve[slot] = options.curve;
    // An omitted coordinate is stored as 0 but not used: with x = 120 and no y the target is {120,
    // 0}, and MoveXCallback reads only X.
    state_.SlotMoveTarget[slot] = {options.x.value_or(0), options.y.value_or(0)};
    state_.SlotControl[slot] = control;
    engine_.ReleaseAnimation(state_.SlotAnimation[slot]);
    if (options.x && options.y) {
        // Both axes run as two channels of one animation, so a single handle stops them together.
        Start(state_.SlotAnimation[slot], 2, kMoveTiming, frames, &AnimationHelpers::MoveXYCallback,
              slot, options.wait, false);
    } else if (options.x) {
        Start(state_.SlotAnimation[slot], 1, kMoveTiming, frames, &AnimationHelpers::MoveXCallback,
              slot, options.wait, false);
    } else if (options.y) {
        Start(state_.SlotAnimation[slot], 1, kMoveTiming, frames, &AnimationHelpers::MoveYCallback,
              slot, options.wait, false);
    }
}

void AnimationHelpers::AnimateAlpha(const ControlRef& control, int alpha, int slot, bool wait) {
    // Curve and length are constants for this fade, so neither SlotCurve nor FrameFactor plays a
    // part.
    state_.SlotAlphaTarget[slot] = alpha;
    state_.SlotControl[slot] = control;
    engine_.ReleaseAnimation(state_.SlotAnimation[slot]);
    Start(state_.SlotAnimation[slot], 1, kAlphaTiming, kAlphaFrames,
          &AnimationHelpers::AlphaCallback, slot, wait, false);
}

// Control, target and handle live in tables apart from those of the moves, so a control can move
// and fade at once under the same slot number. The curve goes through SlotCurve, which the moves
// use too.
void AnimationHelpers::AnimateAlphaEx(const ControlRef& control, const AlphaExOptions& options) {
    const int slot = options.slot;
    const int frames = Scaled(options.frames);
    state_.SlotCurve[slot] = options.curve;
    state_.AlphaExControl[slot] = control;
    state_.AlphaExTarget[slot] = options.alpha;
    engine_.ReleaseAnimation(state_.AlphaExAnimation[slot]);
    Start(state_.AlphaExAnimation[slot], 1, kAlphaExTiming, frames,
          &AnimationHelpers::AlphaExCallback, slot, options.wait, false);
}

void AnimationHelpers::AnimateFilter(const ControlRef& control, int direction,
                                     const FilterOptions& options) {
    const int slot = options.slot;
    const int frames = Scaled(options.frames);
    state_.SlotCurve[slot] = options.curve;
    state_.FilterDirection[slot] = direction;
    state_.FilterToggleVisible[slot] = options.toggleVisible;
    state_.FilterControl[slot] = control;
    engine_.ReleaseAnimation(state_.FilterAnimation[slot]);
    // The final true goes with FilterCallback releasing its own handle at the end event. Moves and
    // fades pass false and have no end branch, so their handles stay in the table until a later
    // call or the destructor releases them.
    Start(state_.FilterAnimation[slot], 1, kFilterTiming, frames, &AnimationHelpers::FilterCallback,
          slot, options.wait, true);
}

void AnimationHelpers::PlayWindowEffect(const WindowRef& window, int mode, int kind, bool wait) {
    // Window, native handle and animation are single fields, so a new effect replaces the running
    // one even when that belongs to another window. The native handle serves SetWindowOpacity,
    // while position, size and visibility go through the WindowRef.
    state_.EffectWindow = window;
    state_.EffectWindowHandle = GetNativeWindowHandle(window);
    engine_.ReleaseAnimation(state_.WindowAnimation);
    // An unknown kind, or a mode outside 0 to 2 with kind 0, starts nothing, though the previous
    // effect has already been released.
    if (kind == 0) {
        if (mode == 0 || mode == 1) {
            Start(state_.WindowAnimation, 2, kWindowTiming, kSlideFrames,
                  &AnimationHelpers::WindowSlideCallback, mode, wait, true);
        } else if (mode == 2) {
            // A pure fade needs only the opacity channel; modes 0 and 1 add a second one for Top.
            Start(state_.WindowAnimation, 1, kWindowTiming, kSlideFrames,
                  &AnimationHelpers::WindowSlideCallback, 2, wait, true);
        }
    } else if (kind == 1) {
        Start(state_.WindowAnimation, 5, kWindowTiming, kZoomFrames,
              &AnimationHelpers::WindowZoomCallback, mode, wait, true);
    }
}

void AnimationHelpers::StopAllAnimations() {
    for (int slot = 1; slot <= kAnimationSlots; ++slot) {
        // 0 marks an entry in which nothing was started.
        if (state_.SlotAnimation[slot] != 0)
            engine_.ReleaseAnimation(state_.SlotAnimation[slot]);
        if (state_.FilterAnimation[slot] != 0) {
            engine_.ReleaseAnimation(state_.FilterAnimation[slot]);
        }
    }
}

void AnimationHelpers::MoveXYCallback(AnimationHandle handle, int event, int channel, int value,
                                      int, int slot) {
    const ControlRef control = state_.SlotControl[slot];
    if (event == kAnimationStart) {
        const MoveTarget target = state_.SlotMoveTarget[slot];
        // The from values are read when the animation starts, so a move that replaces another goes
        // on from where the control stands.
        engine_.SetAnimationChannel(handle, 0, state_.SlotCurve[slot], control.GetNumber("Left"),
                                    target.X);
        engine_.SetAnimationChannel(handle, 1, state_.SlotCurve[slot], control.GetNumber("Top"),
                                    target.Y);
    } else if (event == kAnimationValue) {
        // A value event carries one channel's value, so Left and Top are written by separate
        // events.
        if (channel == 0)
            control.SetNumber("Left", value);
        if (channel == 1)
            control.SetNumber("Top", value);
    }
}

// The only channel carries Left, so the channel argument is ignored and Top stays as it is.
void AnimationHelpers::MoveXCallback(AnimationHandle handle, int event, int, int value, int,
                                     int slot) {
    const ControlRef control = state_.SlotControl[slot];
    if (event == kAnimationStart) {
        engine_.SetAnimationChannel(handle, 0, state_.SlotCurve[slot], control.GetNumber("Left"),
                                    state_.SlotMoveTarget[slot].X);
    } else if (event == kAnimationValue) {
        control.SetNumber("Left", value);
    }
}

void AnimationHelpers::MoveYCallback(AnimationHandle handle, int event, int, int value, int,
                                     int slot) {
    const ControlRef control = state_.SlotControl[slot];
    if (event == kAnimationStart) {
        engine_.SetAnimationChannel(handle, 0, state_.SlotCurve[slot], control.GetNumber("Top"),
                                    state_.SlotMoveTarget[slot].Y);
    } else if (event == kAnimationValue) {
        control.SetNumber("Top", value);
    }
}

void AnimationHelpers::AlphaCallback(AnimationHandle handle, int event, int, int value, int,
                                     int slot) {
    const ControlRef control = state_.SlotControl[slot];
    if (event == kAnimationStart) {
        // Starts from the current alpha: if a fade to 255 is replaced at 100 by one to 0, the new
        // one runs from 100 to 0.
        engine_.SetAnimationChannel(handle, 0, kAlphaCurve, control.GetNumber("Alpha"),
                                    state_.SlotAlphaTarget[slot]);
    } else if (event == kAnimationValue) {
        control.SetNumber("Alpha", value);
    }
}

void AnimationHelpers::AlphaExCallback(AnimationHandle handle, int event, int, int value, int,
                                       int slot) {
    const ControlRef control = state_.AlphaExControl[slot];
    if (event == kAnimationStart) {
        engine_.SetAnimationChannel(handle, 0, state_.SlotCurve[slot], control.GetNumber("Alpha"),
                                    state_.AlphaExTarget[slot]);
    } else if (event == kAnimationValue) {
        control.SetNumber("Alpha", value);
    }
}

void AnimationHelpers::FilterCallback(AnimationHandle handle, int event, int, int value, int,
                                      int slot) {
    const ControlRef layer = state_.FilterControl[slot];
    const int direction = state_.FilterDirection[slot];
    if (event == kAnimationStart) {
        // Both directions begin at the current amount: a rise to 100 replaced at 40 by direction 0
        // runs from 40 to 0.
        if (direction == 0) {
            engine_.SetAnimationChannel(handle, 0, kFilterCurve, layer.GetNumber("EffectAmount"),
                                        0);
        } else if (direction == 1) {
            engine_.SetAnimationChannel(handle, 0, kFilterCurve, layer.GetNumber("EffectAmount"),
                                        100);
            // The layer is shown before the rise and hidden only after the fall, so that both can
            // be seen.
            if (state_.FilterToggleVisible[slot])
                layer.SetNumber("Visible", 1);
        }
        engine_.RefreshUi();
    } else if (event == kAnimationValue) {
        layer.SetNumber("EffectAmount", value);
    } else if (event == kAnimationEnd) {
        engine_.ReleaseAnimation(handle);
        // A fade-out hides the layer. Flipping its visibility instead would show a clear layer
        // that swallows every click when it was already hidden (a refusal arriving after the
        // user dismissed the waiting layer).
        if (direction == 0 && state_.FilterToggleVisible[slot])
            layer.SetNumber("Visible", 0);
        engine_.RefreshUi();
    }
}

void AnimationHelpers::WindowSlideCallback(AnimationHandle handle, int event, int channel,
                                           int value, int, int mode) {
    const WindowRef window = state_.EffectWindow;
    if (event == kAnimationStart) {
        // The current Top is taken as the resting place: showing a window at 200 runs from 250 to
        // 200, hiding it from 200 to 250.
        const int top = window.GetNumber("Top");
        if (mode == 0) {
            // Opacity drops to 0 before Visible is set; otherwise the window could flash up opaque
            // in its resting place before the first value event.
            SetWindowOpacity(state_.EffectWindowHandle, 0);
            engine_.SetAnimationChannel(handle, 0, 17, 0, 255);
            engine_.SetAnimationChannel(handle, 1, 17, top + kSlideDistance, top);
            window.SetNumber("Visible", 1);
        } else if (mode == 1) {
            engine_.SetAnimationChannel(handle, 0, 17, 255, 0);
            engine_.SetAnimationChannel(handle, 1, 17, top, top + kSlideDistance);
        } else if (mode == 2) {
            engine_.SetAnimationChannel(handle, 0, 17, 255, 0);
        }
    } else if (event == kAnimationValue) {
        if (channel == 0)
            SetWindowOpacity(state_.EffectWindowHandle, value);
        if (channel == 1)
            window.SetNumber("Top", value);
    } else if (event == kAnimationEnd) {
        engine_.ReleaseAnimation(handle);
        // Hiding waits for the end event, since an invisible window would not show its fade.
        if (mode == 1 || mode == 2)
            window.SetNumber("Visible", 0);
    }
}

void AnimationHelpers::WindowZoomCallback(AnimationHandle handle, int event, int channel, int value,
                                          int, int mode) {
    const WindowRef window = state_.EffectWindow;
    if (event == kAnimationStart) {
        // Position and size change together so that the window grows about its centre: with Left
        // 100 and Width 400 it starts at 160 and 280 wide, which puts its right edge at 440, 60
        // inside the final 500.
        const int left = window.GetNumber("Left");
        const int top = window.GetNumber("Top");
        const int width = window.GetNumber("Width");
        const int height = window.GetNumber("Height");
        if (mode == 0) {
            SetWindowOpacity(state_.EffectWindowHandle, 0);
            engine_.SetAnimationChannel(handle, 0, 17, 0, 255);
            engine_.SetAnimationChannel(handle, 1, 26, left + kZoomInset, left);
            engine_.SetAnimationChannel(handle, 3, 26, top + kZoomInset, top);
            engine_.SetAnimationChannel(handle, 2, 26, width - 2 * kZoomInset, width);
            engine_.SetAnimationChannel(handle, 4, 26, height - 2 * kZoomInset, height);
            window.SetNumber("Visible", 1);
        } else if (mode == 1 || mode == 2) {
            // Both hiding modes shrink and fade the window here; the opacity-only form of mode 2
            // exists only for the slide.
            engine_.SetAnimationChannel(handle, 0, 16, 255, 0);
            engine_.SetAnimationChannel(handle, 1, 25, left, left + kZoomInset);
            engine_.SetAnimationChannel(handle, 3, 25, top, top + kZoomInset);
            engine_.SetAnimationChannel(handle, 2, 25, width, width - 2 * kZoomInset);
            engine_.SetAnimationChannel(handle, 4, 25, height, height - 2 * kZoomInset);
        }
    } else if (event == kAnimationValue) {
        // These numbers must match the channels set at the start event: Left and Width are 1 and
        // 2, Top and Height are 3 and 4.
        switch (channel) {
            case 0:
                SetWindowOpacity(state_.EffectWindowHandle, value);
                break;
            case 1:
                window.SetNumber("Left", value);
                break;
            case 2:
                window.SetNumber("Width", value);
                break;
            case 3:
                window.SetNumber("Top", value);
                break;
            case 4:
                window.SetNumber("Height", value);
                break;
            default:
                break;
        }
    } else if (event == kAnimationEnd) {
        engine_.ReleaseAnimation(handle);
        if (mode == 1 || mode == 2)
            window.SetNumber("Visible", 0);
    }
}

}  // namespace tessarin
