#pragma once
// Loads the test window, whose description uses every control kind, with every handler it
// names recording the first argument of each call.

#include "widgets/ControlKinds.h"
#include "widgets/UiPlatform.h"

#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace tessarin {

class TestWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    ControlRef Ref(const Text& control) const { return platform_->Control("Test", control); }
    template <typename T>
    T* Widget(const Text& control) const {
        return qobject_cast<T*>(Ref(control).Resolve());
    }
    UiWindow* Window() const { return platform_->Window("Test").Window(); }
    // A point of a control in window coordinates, from the control's own top left.
    QPoint At(const Text& control, QPoint offset) const;
    QPoint Centre(const Text& control) const;
    void Click(QPoint windowPoint);
    void MoveTo(QPoint windowPoint);
    // First arguments the handler has been called with, in order.
    const std::vector<int>& Calls(const Text& handler) { return calls_[handler]; }
    void ClearCalls() { calls_.clear(); }
    QImage Grab() const;

    HandlerRegistry handlers_;
    std::unique_ptr<UiPlatform> platform_;
    std::map<Text, std::vector<int>> calls_;
    int createdRuns_ = 0;
};

// Channels of a pixel are within tolerance of the colour.
::testing::AssertionResult PixelNear(const QImage& image, QPoint at, QColor expected,
                                     int tolerance = 3);
// The colour of over painted at alpha over under (both opaque results).
QColor Blend(QColor over, QColor under);

}  // namespace tessarin
