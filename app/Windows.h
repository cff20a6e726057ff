#pragma once
// The program's windows and what drives them: the window loader with its handler table, the
// animation engine with its slot tables and helpers, the context through which the windows reach
// the program, and the main window. One lives from the first window step until the process ends.

#include <memory>

#include "app/GlobalState.h"
#include "ui/WindowContext.h"
#include "ui/effects/AnimationHelpers.h"
#include "ui/main/MainWindow.h"
#include "widgets/AnimationEngine.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

class Windows {
  public:
    // Needs the application object; state must outlive this object. The windows' way out is
    // LeaveAndExit(state).
    explicit Windows(GlobalState& state);
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    HandlerRegistry& Handlers() { return handlers_; }
    UiPlatform& Platform() { return platform_; }
    WindowContext& Context() { return context_; }
    MainWindow& Main() { return main_; }

    // Leaving, step 3.
    void StopAllAnimations() { helpers_.StopAllAnimations(); }

  private:
    HandlerRegistry handlers_;
    UiPlatform platform_{handlers_};
    AnimationEngine engine_;
    AnimationState animationState_;
    AnimationHelpers helpers_{engine_, animationState_};
    WindowContext context_;
    MainWindow main_{context_};
};

// The one Windows of a run, made on first use and kept until the process ends.
class WindowsHolder {
  public:
    Windows& For(GlobalState& state);
    // Null until For first ran.
    Windows* Existing() const { return windows_.get(); }

  private:
    std::unique_ptr<Windows> windows_;
};

// Adds the windows' steps to leaving: the leave message on the main window's account connection
// and the animations stopped; both do nothing while no window was made.
void AddWindowSteps(ProgramSteps& steps, const std::shared_ptr<WindowsHolder>& windows);

}  // namespace tessarin
