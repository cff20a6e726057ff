#pragma once
// The user-interface part of the program's state: the animation slot tables, the animation
// defaults and the state of the window effect. One instance lives as long as the program.

#include "widgets/AnimationEngine.h"
#include "widgets/Control.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tessarin {

inline constexpr int kAnimationSlots = 60;

// 60 entries indexed 1..60. Every caller passes a constant slot, so one outside the range is a
// programming error: it stops the program instead of touching memory it does not own.
template <typename T>
class SlotTable {
  public:
    T& operator[](int slot) { return entries_[Index(slot)]; }
    const T& operator[](int slot) const { return entries_[Index(slot)]; }

  private:
    static std::size_t Index(int slot) {
        if (slot < 1 || slot > kAnimationSlots) {
            std::fprintf(stderr, "animation slot %d outside 1..%d\n", slot, kAnimationSlots);
            std::abort();
        }
        return static_cast<std::size_t>(slot - 1);
    }

    std::array<T, kAnimationSlots> entries_{};
};

struct MoveTarget {
    int X = 0;
    int Y = 0;
};

struct AnimationDefaultsRecord {
    float FrameFactor = 0.0f;  // multiplies the frames of moves, second fades and filters
    int DefaultCurve = 0;      // the page switch's move curve
};

struct AnimationState {
    AnimationDefaultsRecord AnimationDefaults;

    // Moves and fades share the control and handle columns, so they replace each other.
    SlotTable<int> SlotCurve;
    SlotTable<MoveTarget> SlotMoveTarget;
    SlotTable<ControlRef> SlotControl;
    SlotTable<AnimationHandle> SlotAnimation;
    SlotTable<int> SlotAlphaTarget;

    SlotTable<int> FilterDirection;
    SlotTable<bool> FilterToggleVisible;
    SlotTable<ControlRef> FilterControl;
    SlotTable<AnimationHandle> FilterAnimation;

    SlotTable<ControlRef> AlphaExControl;
    SlotTable<int> AlphaExTarget;
    SlotTable<AnimationHandle> AlphaExAnimation;

    // One window effect at a time, for both windows.
    WindowRef EffectWindow;
    NativeWindowHandle EffectWindowHandle = 0;
    AnimationHandle WindowAnimation = 0;
};

}  // namespace tessarin
