/*
 * Maps property names onto Qt geometry and state, paints a control at its own opacity, and turns
 * mouse, hover and key input into named events. Input handlers update pressed_ or hovered_ and ask
 * for a repaint first, then end in Raise, which looks the event up in handlers_. Moves, resizes,
 * shows and hides climb to the pass-through ancestors, which recompute where they take the mouse.
 * Subclasses handle their own property names and hand the others to the versions here.
 */
#include "widgets/ControlWidget.h"

#include "json/JsonObject.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

namespace tessarin {

namespace {

bool IsNamed(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ControlWidget::ControlWidget(Text kind, Text name, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), name_(std::move(name)) {
    setObjectName(QString::fromStdString(name_));
    // A control's mouse events stay with it; they never bubble to the control beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    setMouseTracking(false);
}

ControlWidget::~ControlWidget() = default;

std::optional<int> ControlWidget::GetNumberProperty(std::string_view name) const {
    if (name == "Left")
        return x();
    if (name == "Top")
        return y();
    if (name == "Width")
        return width();
    if (name == "Height")
        return height();
    // isHidden gives the control's own state, so a shown control in a hidden window still reads 1,
    // where isVisible would be false.
    if (name == "Visible")
        return isHidden() ? 0 : 1;
    if (name == "Disabled")
        return disabled_ ? 1 : 0;
    if (name == "Alpha")
        return alpha_;
    return std::nullopt;
}

bool ControlWidget::SetNumberProperty(std::string_view name, int value) {
    if (name == "Left") {
        move(value, y());
    } else if (name == "Top") {
        move(x(), value);
    } else if (name == "Width") {
        resize(std::max(0, value), height());
    } else if (name == "Height") {
        resize(width(), std::max(0, value));
    } else if (name == "Visible") {
        setVisible(value != 0);
        // No show or hide event comes while the window itself is hidden.
        NotifyHitChanged();
    } else if (name == "Disabled") {
        SetDisabledControl(value != 0);
    } else if (name == "Alpha") {
        SetAlpha(value);
    } else {
        return false;
    }
    return true;
}

std::optional<Text> ControlWidget::GetTextProperty(std::string_view) const {
    return std::nullopt;
}

bool ControlWidget::SetTextProperty(std::string_view, const Text&) {
    return false;
}

void ControlWidget::ApplyLook(const JsonObject&) {}

bool ControlWidget::HasEvent(std::string_view event) const {
    return IsNamed(event, {"Click", "Hover"});
}

// Binding an event again replaces its handler. The name isn't checked against HasEvent, and an
// empty handler makes Raise return false.
void ControlWidget::BindEvent(const Text& event, EventHandler handler) {
    handlers_[event] = std::move(handler);
}

bool ControlWidget::Raise(std::string_view event, int first, int second, int third, int fourth) {
    const auto found = handlers_.find(event);
    if (found == handlers_.end() || !found->second)
        return false;
    // A copy: the handler may rebind or destroy this control's window.
    const EventHandler handler = found->second;
    handler(first, second, third, fourth);
    return true;
}

void ControlWidget::SetAlpha(int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == alpha_)
        return;
    // Stored before the hook runs, because an override such as EditEx's reads EffectiveOpacity. By
    // here 300 has become 255.
    alpha_ = alpha;
    OnOpacityChanged();
    update();
}

qreal ControlWidget::EffectiveOpacity() const {
    return alpha_ / 255.0;
}

void ControlWidget::SetPassThrough(bool passThrough) {
    passThrough_ = passThrough;
    UpdateHitRegion();
}

// Drops a press in progress, so a release that comes after the control is enabled again raises no
// Click. disabled_ is this control's own setting; Qt's isEnabled is also false under a disabled
// ancestor.
void ControlWidget::SetDisabledControl(bool disabled) {
    disabled_ = disabled;
    setEnabled(!disabled);
    if (disabled)
        pressed_ = false;
    update();
}

void ControlWidget::SetHandCursor(bool hand) {
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void ControlWidget::UpdateHitRegion() {
    if (!passThrough_) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        clearMask();
        return;
    }
    // Where its visible children lie: the mask clips what they draw as well, so it takes in the
    // pass-through ones too (a label that shows text); clicks there that no child takes are
    // passed on beneath (PassBeneath).
    QRegion region;
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || child->isHidden())
            continue;
        region += child->geometry();
    }
    // Child boxes are already in this control's coordinates and only need cutting to its size: in
    // a control 200 wide, a child at x 180 and 50 wide counts for its left 20 pixels.
    region &= rect();
    // With nothing to hit, the mouse goes through the whole control. The other branches set the
    // attribute back to false, or an earlier empty state would stay in force.
    if (region.isEmpty()) {
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    } else if (PaintsOwnLook()) {
        // A mask would clip what the control draws; it takes the mouse over its whole box.
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        setMask(region);
    }
}

// The attribute is on only during childAt, so the lookup skips this control. The point goes by way
// of the window: childAt wants window coordinates, the receiver its own. Where no child lies, the
// window itself gets the event. Copying the accepted flag back lets Qt see the receiver's answer.
void ControlWidget::PassBeneath(QMouseEvent* event) {
    QWidget* top = window();
    const QPoint inTop = top->mapFromGlobal(event->globalPosition().toPoint());
    // What lies beneath this control and everything in it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* beneath = top->childAt(inTop);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (beneath == nullptr)
        beneath = top;
    QMouseEvent passed(event->type(), QPointF(beneath->mapFrom(top, inTop)), event->scenePosition(),
                       event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(beneath, &passed);
    event->setAccepted(passed.isAccepted());
}

// Climbs on past ancestors that aren't pass-through, since one further up may be, and stops before
// the window.
void ControlWidget::NotifyHitChanged() {
    for (QWidget* w = parentWidget(); w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        auto* control = qobject_cast<ControlWidget*>(w);
        if (control != nullptr && control->passThrough_)
            control->UpdateHitRegion();
    }
}

void ControlWidget::PaintContent(QPainter&) {}

void ControlWidget::paintEvent(QPaintEvent*) {
    // At opacity 0 PaintContent isn't called at all, so an override can't count on running at
    // every paint event.
    const qreal opacity = PaintOpacity();
    if (opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    PaintContent(painter);
}

void ControlWidget::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
    if (!disabled_)
        Raise("Hover", 1);
}

void ControlWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    pressed_ = false;
    update();
    if (!disabled_)
        Raise("Hover", 0);
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
    if (passThrough_) {
        PassBeneath(event);
        return;
    }
    event->accept();
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
}

// pressed_ is cleared before the position test, so a press dragged outside and let go there ends
// without a click and leaves nothing behind. Raise comes last because its handler may destroy the
// control.
void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (passThrough_) {
        PassBeneath(event);
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    update();
    if (!rect().contains(event->position().toPoint()))
        return;
    const QPoint at = event->position().toPoint();
    OnClicked();
    Raise("Click", 1, at.x(), at.y());
}

// Qt sends press, release, double click, release, so a double click inside gives two Clicks. The
// mousePressEvent call is virtual and reaches a subclass's override, such as ListEx's.
void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (passThrough_) {
        PassBeneath(event);
        return;
    }
    // The second press of a double click counts as a press of its own.
    mousePressEvent(event);
}

void ControlWidget::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    NotifyHitChanged();
}

void ControlWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The region is cut to rect(), so it depends on this control's own size too.
    if (passThrough_)
        UpdateHitRegion();
    NotifyHitChanged();
}

void ControlWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    NotifyHitChanged();
}

void ControlWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    NotifyHitChanged();
}

void ControlWidget::SetKeyboardClickable() {
    keyboardClickable_ = true;
    setFocusPolicy(Qt::TabFocus);
}

// Takes the same path as a mouse click but has no position to give: the handler gets 1, 0, 0, 0.
// Other keys go on to QWidget.
void ControlWidget::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (keyboardClickable_ && !disabled_ &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        OnClicked();
        Raise("Click", 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ControlWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Also arrives when an ancestor is enabled or disabled, with disabled_ unchanged.
    if (event->type() == QEvent::EnabledChange)
        update();
}

}  // namespace tessarin
