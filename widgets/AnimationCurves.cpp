/*
 * Turns the numeric timing and curve arguments into usable values, with a fallback for numbers
 * outside the expected ones.
 */
#include "widgets/AnimationCurves.h"

namespace tessarin {

int FrameMilliseconds(int timing) {
    return timing > 0 ? timing : kDefaultFrameMs;
}

QEasingCurve CurveForNumber(int curveNumber) {
    for (const CurveShape& shape : kCurveShapes) {
        if (shape.number == curveNumber)
            return QEasingCurve(shape.type);
    }
    return QEasingCurve(QEasingCurve::Linear);
}

}  // namespace tessarin
