#pragma once
// The program's windows and what drives them: the window loader with its handler table, the
// animation engine with its slot tables and helpers, the context through which the windows reach
// the program, the main window and the Login window. One lives from the first window step until
// the process ends.

#include <memory>

#include "app/GlobalState.h"
#include "ui/WindowContext.h"
#include "ui/effects/AnimationHelpers.h"
#include "ui/login/LoginWindow.h"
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
    LoginWindow& Login() { return login_; }

    // Leaving, step 3.
    void StopAllAnimations() { helpers_.StopAllAnimations(); }

  private:
    HandlerRegistry handlers_;
    UiPlatform platform_{handlers_};
    AnimationEngine engine_;
    AnimationState animationState_;
    AnimationHelpers helpers_{engine_, animationState_};
    WindowContext context_;
    // The main window keeps the Login window as its account outcomes, so it goes first.
    LoginWindow login_{context_};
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

// Adds the windows' steps: start-up step 7 makes the windows and loads the Login window (a window
// already loaded stays as it is, so the outer run of a restart shows the same one); leaving
// sends the leave message on the main window's account connection and stops the animations,
// both nothing while no window was made.
void AddWindowSteps(ProgramSteps& steps, const std::shared_ptr<WindowsHolder>& windows);

}  // namespace tessarin
