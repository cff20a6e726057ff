#pragma once
// The base of every control kind: a QWidget with a name, an alpha for its own look, pass-through,
// the stored disabled state, numbered properties by name and events bound to handlers.

#include "platform/Types.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string_view>

class QPainter;

namespace tessarin {

class JsonObject;
class UiWindow;

// Every event handler gets four integers and reads at most the first.
using EventHandler = std::function<void(int, int, int, int)>;

class ControlWidget : public QWidget {
    Q_OBJECT

  public:
    ControlWidget(Text kind, Text name, QWidget* parent);
    ~ControlWidget() override;

    const Text& Kind() const { return kind_; }
    const Text& Name() const { return name_; }

    // Numbers and texts by property name; nullopt / false for a name this kind lacks.
    virtual std::optional<int> GetNumberProperty(std::string_view name) const;
    virtual bool SetNumberProperty(std::string_view name, int value);
    virtual std::optional<Text> GetTextProperty(std::string_view name) const;
    virtual bool SetTextProperty(std::string_view name, const Text& value);

    // The stored look of the description (kind-specific members).
    virtual void ApplyLook(const JsonObject& look);

    // The events this kind raises, by name.
    virtual bool HasEvent(std::string_view event) const;
    void BindEvent(const Text& event, EventHandler handler);
    // Forgets every bound handler: the control raises nothing any more.
    void UnbindEvents() { handlers_.clear(); }
    // Runs the handler bound to event, if any; true when one ran.
    bool Raise(std::string_view event, int first, int second = 0, int third = 0, int fourth = 0);

    int Alpha() const { return alpha_; }
    void SetAlpha(int alpha);
    // The opacity of this control's own look, 0 to 1. A control's alpha fades what it draws
    // itself, not its child controls: a menu item stored at alpha 0 shows its fill only under the
    // mouse, while its label always shows.
    qreal EffectiveOpacity() const;

    bool PassThrough() const { return passThrough_; }
    void SetPassThrough(bool passThrough);
    bool IsDisabledControl() const { return disabled_; }
    void SetDisabledControl(bool disabled);
    void SetHandCursor(bool hand);
    int FocusOrder() const { return focusOrder_; }
    void SetFocusOrder(int order) { focusOrder_ = order; }

    // Recomputes where a pass-through control still takes the mouse: over its visible
    // children, and what no child there takes goes on to what lies beneath. Runs itself on
    // moves, resizes, shows and hides.
    void UpdateHitRegion();

  protected:
    // Draws the control's own content; the painter already carries PaintOpacity.
    virtual void PaintContent(QPainter& painter);
    // The opacity the control paints at: by default its own alpha's.
    virtual qreal PaintOpacity() const { return EffectiveOpacity(); }
    // True when the control draws something of its own (a pass-through control that draws
    // takes the mouse over its whole box when it holds controls that take it).
    virtual bool PaintsOwnLook() const { return false; }
    // Called when this control's alpha changed.
    virtual void OnOpacityChanged() {}
    // Called on a left click (press and release inside) before the Click event is raised.
    virtual void OnClicked() {}

    // Buttons and check boxes: the focus comes by Tab, and Space or Enter clicks.
    void SetKeyboardClickable();

    bool IsHovered() const { return hovered_; }
    bool IsPressed() const { return pressed_; }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Hands a mouse event that reached a pass-through control on to the control beneath it.
    void PassBeneath(QMouseEvent* event);
    void NotifyHitChanged();

    Text kind_;
    Text name_;
    int alpha_ = 255;
    bool passThrough_ = false;
    bool disabled_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    bool keyboardClickable_ = false;
    int focusOrder_ = 0;
    std::map<Text, EventHandler, std::less<>> handlers_;
};

}  // namespace tessarin
