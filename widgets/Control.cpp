/*
 * Resolves stored references to windows and controls afresh on each access, so that callers can
 * keep them longer than the window lives. Both reference classes pass through their Window(), and
 * a null result there becomes 0, empty text or false in the accessors. The functions at the end
 * work with native handles instead, turning a window into its handle and a handle back into a
 * window.
 */
#include "widgets/Control.h"

#include "widgets/ControlWidget.h"
#include "widgets/UiWindow.h"

namespace tessarin {

ControlRef::ControlRef(UiWindow* window, Text control)
    : window_(window), name_(std::move(control)) {}

// The guarded pointer becomes null when the window is destroyed; the IsDetached test also rules
// out a window object that still exists but has been detached.
UiWindow* ControlRef::Window() const {
    UiWindow* window = window_.data();
    return window == nullptr || window->IsDetached() ? nullptr : window;
}

// The name is looked up on every call and no control pointer is kept, so a control replaced under
// the same name is found.
ControlWidget* ControlRef::Resolve() const {
    UiWindow* window = Window();
    return window == nullptr ? nullptr : window->FindControl(name_);
}

int ControlRef::GetNumber(std::string_view property) const {
    const ControlWidget* control = Resolve();
    if (control == nullptr)
        return 0;
    // An unknown property and a real value of 0 look the same to the caller; IsValid only rules
    // out a dead reference.
    return control->GetNumberProperty(property).value_or(0);
}

bool ControlRef::SetNumber(std::string_view property, int value) const {
    ControlWidget* control = Resolve();
    return control != nullptr && control->SetNumberProperty(property, value);
}

Text ControlRef::GetText(std::string_view property) const {
    const ControlWidget* control = Resolve();
    if (control == nullptr)
        return {};
    return control->GetTextProperty(property).value_or(Text());
}

bool ControlRef::SetText(std::string_view property, const Text& value) const {
    ControlWidget* control = Resolve();
    return control != nullptr && control->SetTextProperty(property, value);
}

// Dead windows all compare as nullptr, so two dead references with the same control name are equal
// even if they came from different windows.
bool ControlRef::operator==(const ControlRef& other) const {
    return Window() == other.Window() && name_ == other.name_;
}

WindowRef::WindowRef(UiWindow* window) : window_(window) {}

bool WindowRef::operator==(const WindowRef& other) const {
    return Window() == other.Window();
}

UiWindow* WindowRef::Window() const {
    UiWindow* window = window_.data();
    return window == nullptr || window->IsDetached() ? nullptr : window;
}

int WindowRef::GetNumber(std::string_view property) const {
    const UiWindow* window = Window();
    return window == nullptr ? 0 : window->GetNumberProperty(property).value_or(0);
}

bool WindowRef::SetNumber(std::string_view property, int value) const {
    UiWindow* window = Window();
    return window != nullptr && window->SetNumberProperty(property, value);
}

NativeWindowHandle GetNativeWindowHandle(const WindowRef& window) {
    UiWindow* w = window.Window();
    // Asking for winId makes Qt create the native window if there is none yet.
    return w == nullptr ? 0 : static_cast<NativeWindowHandle>(w->winId());
}

namespace {

// QWidget::find knows only this process's widgets, and the cast turns any widget that is not a
// UiWindow into nullptr.
UiWindow* WindowOfHandle(NativeWindowHandle handle) {
    if (handle == 0)
        return nullptr;
    return qobject_cast<UiWindow*>(QWidget::find(static_cast<WId>(handle)));
}

}  // namespace

void SetWindowOpacity(NativeWindowHandle handle, int alpha) {
    if (UiWindow* window = WindowOfHandle(handle))
        window->SetOpacity(alpha);
}

int GetWindowOpacity(NativeWindowHandle handle) {
    const UiWindow* window = WindowOfHandle(handle);
    return window == nullptr ? 255 : window->Opacity();
}

}  // namespace tessarin
