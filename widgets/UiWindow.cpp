#include "widgets/UiWindow.h"

#include "widgets/ControlWidget.h"

#include <QCloseEvent>

#include <algorithm>

namespace tessarin {

UiWindow::UiWindow(Text name)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), name_(std::move(name)) {
    setObjectName(QString::fromStdString(name_));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Controls that pass the mouse through still want to see it move beneath them.
    setMouseTracking(true);
}

UiWindow::~UiWindow() = default;

ControlWidget* UiWindow::FindControl(std::string_view name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

bool UiWindow::AddControl(ControlWidget* control) {
    if (control == nullptr || controls_.count(control->Name()) != 0)
        return false;
    controls_.emplace(control->Name(), control);
    order_.push_back(control);
    return true;
}

std::optional<int> UiWindow::GetNumberProperty(std::string_view name) const {
    if (name == "Left")
        return x();
    if (name == "Top")
        return y();
    if (name == "Width")
        return width();
    if (name == "Height")
        return height();
    if (name == "Visible")
        return isHidden() ? 0 : 1;
    return std::nullopt;
}

bool UiWindow::SetNumberProperty(std::string_view name, int value) {
    if (name == "Left") {
        move(value, y());
    } else if (name == "Top") {
        move(x(), value);
    } else if (name == "Width") {
        setFixedSize(std::max(1, value), height());
    } else if (name == "Height") {
        setFixedSize(width(), std::max(1, value));
    } else if (name == "Visible") {
        setVisible(value != 0);
    } else {
        return false;
    }
    return true;
}

void UiWindow::RunCreated() {
    if (created_) {
        const CreatedHandler handler = created_;
        handler();
    }
}

void UiWindow::Detach() {
    detached_ = true;
    // The handlers may belong to objects that go with the window's loading; the widgets may
    // still see events (a hide, a focus change) before they are freed.
    for (ControlWidget* control : order_)
        control->UnbindEvents();
    controls_.clear();
    order_.clear();
    created_ = nullptr;
    queryClose_ = nullptr;
}

void UiWindow::SetOpacity(int alpha) {
    opacity_ = std::clamp(alpha, 0, 255);
    setWindowOpacity(opacity_ / 255.0);
}

void UiWindow::closeEvent(QCloseEvent* event) {
    if (queryClose_) {
        const QueryCloseHandler handler = queryClose_;
        if (!handler()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

void UiWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The platform window may be new; it takes the opacity set while hidden.
    setWindowOpacity(opacity_ / 255.0);
}

}  // namespace tessarin
