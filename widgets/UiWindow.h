#pragma once
// A loaded window: a frameless top-level widget that holds its controls by name and runs its
// Created and QueryClose handlers.

#include "platform/Types.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace tessarin {

class ControlWidget;

// Answers whether the window may close.
using QueryCloseHandler = std::function<bool()>;
using CreatedHandler = std::function<void()>;

class UiWindow : public QWidget {
    Q_OBJECT

  public:
    explicit UiWindow(Text name);
    ~UiWindow() override;

    const Text& Name() const { return name_; }

    ControlWidget* FindControl(std::string_view name) const;
    // Registers a control under its name; false when the name is taken.
    bool AddControl(ControlWidget* control);
    // Every control, in the order they were added.
    const std::vector<ControlWidget*>& Controls() const { return order_; }

    std::optional<int> GetNumberProperty(std::string_view name) const;
    bool SetNumberProperty(std::string_view name, int value);

    void SetCreatedHandler(CreatedHandler handler) { created_ = std::move(handler); }
    void SetQueryCloseHandler(QueryCloseHandler handler) { queryClose_ = std::move(handler); }
    void RunCreated();

    // Unloading: the window forgets its controls and handlers, and every reference to it goes
    // dead, though the widget itself may live on until the event loop frees it.
    void Detach();
    bool IsDetached() const { return detached_; }

    // The last opacity given to SetWindowOpacity, 0-255.
    int Opacity() const { return opacity_; }
    void SetOpacity(int alpha);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    Text name_;
    std::map<Text, ControlWidget*, std::less<>> controls_;
    std::vector<ControlWidget*> order_;
    CreatedHandler created_;
    QueryCloseHandler queryClose_;
    int opacity_ = 255;
    bool detached_ = false;
};

}  // namespace tessarin
