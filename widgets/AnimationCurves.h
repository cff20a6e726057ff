#pragma once

#include <QEasingCurve>

namespace tessarin {

// Timing argument of CreateAnimation: milliseconds per frame. 0 (omitted) means 16 ms, one
// frame of a 60 Hz screen. An animation lasts frames x milliseconds per frame; the engine
// ticks about every 16 ms and computes each value from the time elapsed, so a short frame
// time or a busy machine skips frames instead of stretching the animation.
inline constexpr int kDefaultFrameMs = 16;

int FrameMilliseconds(int timing);

// The curve numbers the windows use and the easing each one stands for.
struct CurveShape {
    int number;
    QEasingCurve::Type type;
};

inline constexpr CurveShape kCurveShapes[] = {
    {5, QEasingCurve::Linear},     // filter layers: an even rise of the effect
    {8, QEasingCurve::OutQuad},    // fades: quick at first, settling gently
    {9, QEasingCurve::InOutQuad},  // the profile page fading in
    {11, QEasingCurve::OutCubic},  // slides of panels, the default move curve
    {16, QEasingCurve::InCubic},   // the zoom-out fade, speeding away
    {17, QEasingCurve::OutQuart},  // window show and hide: slide and fade
    {25, QEasingCurve::InBack},    // zoom-out geometry: a short pull before shrinking
    {26, QEasingCurve::OutBack},   // zoom-in geometry: a short overshoot
};

// An unknown curve number runs linear.
QEasingCurve CurveForNumber(int curveNumber);

}  // namespace tessarin
