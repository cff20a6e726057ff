#pragma once
// References to the controls of loaded windows, and their properties by name.
//
// A reference holds its window by a guarded pointer and its control by name, so it can be kept
// by value (in animation slot tables, for instance) and goes quietly dead when the window is
// unloaded: reads then give 0 or the empty text and writes do nothing.
//
// Numeric properties: Left, Top, Width, Height (pixels, parent-relative), Visible (0/1),
// Disabled (1: no clicks), Alpha (0-255, of the control's own look; its children keep theirs),
// StateFlag, Checked (0/1), CurrentIndex (-1: none), EffectAmount (0-100), InputMode (0 plain, 2
// masked), TextColour (ARGB). Text properties: Caption, Content, Picture (PNG or JPEG bytes). A
// window has Left, Top, Width, Height and Visible.

#include "platform/Types.h"

#include <QPointer>

#include <cstdint>
#include <string_view>

namespace tessarin {

class ControlWidget;
class UiWindow;

class ControlRef {
  public:
    ControlRef() = default;
    ControlRef(UiWindow* window, Text control);

    UiWindow* Window() const;
    const Text& Name() const { return name_; }

    // The control itself; nullptr when the window is gone or has no control of that name.
    ControlWidget* Resolve() const;
    bool IsValid() const { return Resolve() != nullptr; }

    // 0 for an unknown property or a dead reference.
    int GetNumber(std::string_view property) const;
    // false when the property is unknown for the control's kind or the reference is dead.
    bool SetNumber(std::string_view property, int value) const;
    Text GetText(std::string_view property) const;
    bool SetText(std::string_view property, const Text& value) const;

    bool operator==(const ControlRef& other) const;

  private:
    QPointer<UiWindow> window_;
    Text name_;
};

class WindowRef {
  public:
    WindowRef() = default;
    explicit WindowRef(UiWindow* window);

    UiWindow* Window() const;
    bool IsValid() const { return Window() != nullptr; }

    // Left, Top, Width, Height (frame geometry on the screen), Visible. 0 when dead.
    int GetNumber(std::string_view property) const;
    bool SetNumber(std::string_view property, int value) const;

    ControlRef Control(const Text& name) const { return ControlRef(Window(), name); }

    bool operator==(const WindowRef& other) const;

  private:
    QPointer<UiWindow> window_;
};

// The system handle of a window; 0 for a dead reference.
using NativeWindowHandle = std::uintptr_t;
NativeWindowHandle GetNativeWindowHandle(const WindowRef& window);

// Opacity of a whole window, at once: 0 transparent to 255 opaque (clamped). The window stays
// shown or hidden as it was, and keeps the opacity when shown later. Unknown handles: nothing.
void SetWindowOpacity(NativeWindowHandle handle, int alpha);
// The last opacity set on the window (255 when never set, or for an unknown handle).
int GetWindowOpacity(NativeWindowHandle handle);

}  // namespace tessarin
