#pragma once
// Slides, fades and filters of the windows' controls, and the windows' opening and closing
// effects. Each call starts one animation in a numbered slot; a new animation in a slot stops
// the one that ran there. Every call and callback runs on the user-interface thread.

#include "ui/effects/AnimationState.h"
#include "widgets/AnimationEngine.h"
#include "widgets/Control.h"

#include <optional>

namespace tessarin {

struct MoveOptions {
    std::optional<int> x = std::nullopt;  // Left to reach; omitted: Left is left alone
    std::optional<int> y = std::nullopt;  // Top to reach
    int curve = 11;
    int slot = 1;
    bool wait = false;
    int frames = 20;  // multiplied by FrameFactor
};

struct AlphaExOptions {
    int alpha = 0;
    int curve = 8;
    int slot = 1;
    bool wait = false;
    int frames = 30;  // multiplied by FrameFactor
};

struct FilterOptions {
    int curve = 17;  // only recorded; the filter always runs curve 5
    int slot = 1;
    bool wait = false;
    int frames = 60;  // multiplied by FrameFactor
    bool toggleVisible = true;
};

class AnimationHelpers {
  public:
    AnimationHelpers(AnimationEngine& engine, AnimationState& state)
        : engine_(engine), state_(state) {}
    // Releases every animation it started: their callbacks point at this object.
    ~AnimationHelpers();
    AnimationHelpers(const AnimationHelpers&) = delete;
    AnimationHelpers& operator=(const AnimationHelpers&) = delete;

    // The slot tables, the defaults and the window effect's state these helpers work on.
    AnimationState& State() { return state_; }

    // Moves Left to x and/or Top to y. With neither, the slot's animation stops and nothing
    // starts.
    void AnimateMove(const ControlRef& control, const MoveOptions& options);
    // Fades Alpha to alpha with curve 8 over 30 frames; shares the slot with the moves.
    void AnimateAlpha(const ControlRef& control, int alpha, int slot = 1, bool wait = false);
    // The same fade with a chosen curve and length, in a slot family of its own.
    void AnimateAlphaEx(const ControlRef& control, const AlphaExOptions& options);
    // Drives a filter layer's EffectAmount to 0 (direction 0) or 100 (direction 1). With the
    // flag the layer is shown when direction 1 starts and hidden when direction 0 ends.
    void AnimateFilter(const ControlRef& control, int direction, const FilterOptions& options);
    // Mode 0 shows the window, 1 hides it, 2 fades it out; kind 0 slides, kind 1 zooms.
    void PlayWindowEffect(const WindowRef& window, int mode, int kind = 0, bool wait = false);
    // Releases the moves, fades and filters of every slot.
    void StopAllAnimations();

    // The animations' callbacks; the user value is the slot, for the window effects the mode.
    void MoveXYCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                        int slot);
    void MoveXCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                       int slot);
    void MoveYCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                       int slot);
    void AlphaCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                       int slot);
    void AlphaExCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                         int slot);
    void FilterCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                        int slot);
    void WindowSlideCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                             int mode);
    void WindowZoomCallback(AnimationHandle handle, int event, int channel, int value, int unused,
                            int mode);

  private:
    using Member = void (AnimationHelpers::*)(AnimationHandle, int, int, int, int, int);

    AnimationCallback Bind(Member callback);
    int Scaled(int frames) const;
    // Creates the animation, stores its handle and only then waits, so that a later call in
    // the same slot (or StopAllAnimations) can stop an animation whose caller still waits.
    void Start(AnimationHandle& handleEntry, int channels, int timing, int frames, Member callback,
               int userValue, bool wait, bool selfRelease);

    AnimationEngine& engine_;
    AnimationState& state_;
};

}  // namespace tessarin
