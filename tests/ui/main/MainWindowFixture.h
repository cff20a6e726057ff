#pragma once
// The main window as the program loads it: its description and handlers, the animation helpers on
// an engine whose clock moves 16 ms each time it is read (so that animations end within a few
// milliseconds), the account and plugin state, and a way out that only counts its calls. The
// deployment points at nothing until a test sets its services, and the local channel takes a
// free port.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ui/WindowContext.h"
#include "ui/main/MainWindow.h"
#include "widgets/ControlKinds.h"
#include "widgets/UiPlatform.h"

namespace tessarin::testing {

class MainWindowFixture : public ::testing::Test {
  protected:
    MainWindowFixture();
    ~MainWindowFixture() override;

    // Makes the main window object with its handlers, once; the deployment is read here.
    MainWindow& MakeMain();
    // MakeMain, then loads the window.
    bool Load();
    // The profile page of tools/local-services, served by a test nginx with its own CA, which
    // the deployment then trusts; returns the page's address.
    Text ServeProfilePage(class HttpsTestServer& server);

    ControlRef Control(const char* name) const;
    int Get(const char* control, const char* property) const;
    template <typename T>
    T* Widget(const char* name) const {
        return qobject_cast<T*>(Control(name).Resolve());
    }
    UiWindow* Window() const;
    // Shows the window at once, without its opening effect, for tests that use real input.
    void Show();
    // True once no animation of the slot tables and no window effect is running.
    bool Settled() const;
    // Waits until Settled; false when animations still run after a few seconds.
    bool WaitSettled();

    Deployment deployment;
    AccountState account;
    PluginsState plugins;
    std::int64_t ticks = 0;
    AnimationEngine engine{AnimationEngine::Options{[this] { return ticks += 16; }, 1, true, {}}};
    AnimationState animationState;
    AnimationHelpers animation{engine, animationState};
    HandlerRegistry handlers;
    UiPlatform windows{handlers};
    int leaves = 0;
    WindowContext context{.deployment = deployment,
                          .account = account,
                          .plugins = plugins,
                          .animation = animation,
                          .windows = windows,
                          .leaveAndExit = [this] { ++leaves; }};
    std::unique_ptr<MainWindow> main;
};

}  // namespace tessarin::testing
