#pragma once
// Windows loaded from their stored descriptions, the message loop and the handler table the
// descriptions name their event handlers from.
//
// A description is one JSON document per window, by default the resource
// ":/windows/<name>.json":
//   {"window": {"name", "title", "left", "top", "width", "height", "visible" (0/1),
//               "created": handler, "queryClose": handler},
//    "controls": [ in stacking order from the top, each child listed after its parent:
//      {"name", "kind", "parent" ("window" or an earlier control), "left", "top", "width",
//       "height", "visible", "alpha", "disabled", "passThrough", "handCursor", "focusOrder",
//       "state": {property: number, ...}, "look": {kind-specific}, "events": {event: handler}}]}
// A browser's "look.startPage" is an address, or the name of one given to SetAddress.

#include "platform/Types.h"
#include "widgets/Control.h"
#include "widgets/ControlWidget.h"
#include "widgets/UiWindow.h"

#include <map>
#include <memory>

namespace tessarin {

class HandlerRegistry {
  public:
    void AddControlHandler(const Text& name, EventHandler handler);
    void AddCreatedHandler(const Text& name, CreatedHandler handler);
    void AddQueryCloseHandler(const Text& name, QueryCloseHandler handler);

    // nullptr when nothing is registered under the name.
    const EventHandler* FindControlHandler(const Text& name) const;
    const CreatedHandler* FindCreatedHandler(const Text& name) const;
    const QueryCloseHandler* FindQueryCloseHandler(const Text& name) const;

  private:
    std::map<Text, EventHandler> control_;
    std::map<Text, CreatedHandler> created_;
    std::map<Text, QueryCloseHandler> queryClose_;
};

struct WindowBuild {
    std::unique_ptr<UiWindow> window;  // empty when the description was refused
    Text error;                        // why it was refused
};

class UiPlatform {
  public:
    // The handlers stay the caller's and must outlive every window loaded here.
    explicit UiPlatform(const HandlerRegistry& handlers);
    ~UiPlatform();

    UiPlatform(const UiPlatform&) = delete;
    UiPlatform& operator=(const UiPlatform&) = delete;

    // Where LoadWindow finds "<name>.json"; ":/windows/" unless set.
    void SetDescriptionFolder(const Text& folder) { folder_ = folder; }
    // A named address that browser start pages may refer to.
    void SetAddress(const Text& name, const Text& address) { addresses_[name] = address; }
    // A PEM file that the browsers of windows loaded from now on trust besides the system store.
    void SetExtraCaFile(const Text& file) { extraCaFile_ = file; }

    // Builds the window from its description, runs its Created handler to its end and then
    // shows it when stored visible. A loaded window stays as it is (true). false, with
    // LastError, when the description is missing or refused.
    bool LoadWindow(const Text& name);
    bool IsWindowLoaded(const Text& name) const;
    // Hides and frees the window; references to it and its controls go dead at once.
    void UnloadWindow(const Text& name);
    WindowRef Window(const Text& name) const;
    ControlRef Control(const Text& window, const Text& control) const;
    const Text& LastError() const { return lastError_; }

    // Checks and builds a window from description text, without running or showing it.
    WindowBuild BuildWindow(const Text& description) const;

    // Runs every event on this thread until the application quits.
    int RunMessageLoop();

  private:
    const HandlerRegistry& handlers_;
    Text folder_ = ":/windows/";
    std::map<Text, Text> addresses_;
    Text extraCaFile_;
    std::map<Text, std::unique_ptr<UiWindow>> windows_;
    Text lastError_;
};

// What must be settled before the QApplication exists: shared GL contexts for the web view,
// and its sandbox off when running as root (it refuses to start otherwise).
void PrepareUiApplication();

// A modal message box owned by the window (application-modal without one), with an OK
// button; flags 0x40 adds the information icon. Returns when the user has closed it. While
// it is open, QApplication::activeModalWidget() is the box (a QMessageBox named
// "TessarinMessageBox"), which is how tests read and close it.
void ShowMessageBox(const Text& text, int flags, const Text& title, const WindowRef& owner);

}  // namespace tessarin
