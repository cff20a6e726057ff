/*
 * Draws a window's title area in place of a native one and turns mouse input on it into moving,
 * closing, maximising and minimising the top-level window. ApplyLook fills the fields from a JSON
 * look, and PaintContent later draws from those fields. Painting and hit testing both take their
 * button geometry from ButtonRect, so what is drawn and what is clickable stay in step. The mouse
 * handlers record the hovered and pressed buttons, which PaintButton reads to choose a picture,
 * and a click acts on release, not on press.
 */
#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace tessarin {

namespace {

constexpr int kButtonSize = 30;

// Data that does not decode still adds a null image, so later pictures keep their positions.
// PaintButton relies on this because it finds pictures by index.
std::vector<QImage> ReadPictures(const JsonObject& look, const char* path) {
    std::vector<QImage> pictures;
    const int count = look.GetCount(path);
    for (int i = 0; i < count; ++i) {
        const Bytes bytes = ReadPictureFile(look.GetItem(i, path));
        pictures.push_back(QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                            static_cast<int>(bytes.size())));
    }
    return pictures;
}

}  // namespace

WindowEx::WindowEx(Text name, QWidget* parent)
    : ControlWidget("WindowEX", std::move(name), parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // be noticed.
    setMouseTracking(true);
    title_.fontSize = 14;
    title_.colour = QColor(0xf1, 0xf3, 0xf5);
    title_.alignment = 3;
}

bool WindowEx::HasEvent(std::string_view) const {
    return false;
}

std::optional<Text> WindowEx::GetTextProperty(std::string_view name) const {
    if (name == "Caption")
        return title_.text;
    return ControlWidget::GetTextProperty(name);
}

bool WindowEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Caption")
        return ControlWidget::SetTextProperty(name, value);
    title_.text = value;
    update();
    return true;
}

// Fields guarded by Has or by the count check keep their earlier value when the key is absent. The
// caption, the bold flag and the three picture lists are overwritten on each call.
void WindowEx::ApplyLook(const JsonObject& look) {
    if (look.Has("background"))
        background_ = ParseColour(look.GetText("background"));
    const TextLook read = ReadTextLook(look);
    title_.text = read.text;
    if (look.Has("fontSize"))
        title_.fontSize = read.fontSize;
    title_.bold = read.bold;
    if (look.Has("textColour"))
        title_.colour = read.colour;
    if (look.Has("icon")) {
        const Bytes bytes = ReadPictureFile(look.GetText("icon"));
        icon_ = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
        if (!icon_.isNull() && parentWidget() != nullptr)
            parentWidget()->window()->setWindowIcon(QPixmap::fromImage(icon_));
    }
    // The box is x, y, width and height, and is taken only when exactly four numbers are given.
    if (look.GetCount("iconBox") == 4) {
        iconBox_ = QRect(static_cast<int>(look.GetNumber("iconBox[0]")),
                         static_cast<int>(look.GetNumber("iconBox[1]")),
                         static_cast<int>(look.GetNumber("iconBox[2]")),
                         static_cast<int>(look.GetNumber("iconBox[3]")));
    }
    close_ = ReadPictures(look, "closeButton");
    maximise_ = ReadPictures(look, "maximiseButton");
    minimise_ = ReadPictures(look, "minimiseButton");
    if (look.Has("titleBarHeight"))
        titleBarHeight_ = static_cast<int>(look.GetNumber("titleBarHeight"));
    update();
}

// Slots count leftwards from the right edge: at width 800, Close starts at x 770, Maximise at 740
// and Minimise at 710. None gives an empty rectangle, which contains no point.
QRect WindowEx::ButtonRect(Button button) const {
    int slot = 0;
    switch (button) {
        case Button::Close:
            slot = 1;
            break;
        case Button::Maximise:
            slot = 2;
            break;
        case Button::Minimise:
            slot = 3;
            break;
        case Button::None:
            return {};
    }
    return QRect(width() - slot * kButtonSize, 0, kButtonSize, kButtonSize);
}

WindowEx::Button WindowEx::ButtonAt(const QPoint& point) const {
    for (Button b : {Button::Close, Button::Maximise, Button::Minimise}) {
        if (ButtonRect(b).contains(point))
            return b;
    }
    return Button::None;
}

// The picture index is offset plus state, where 0 is normal, 1 hovered and 2 pressed. With offset
// 3, a hovered button uses picture 4. A pressed button shows as normal while the pointer is off
// it.
void WindowEx::PaintButton(QPainter& painter, Button button, const std::vector<QImage>& pictures,
                           int offset) const {
    int state = 0;
    if (pressedButton_ == button && hovered_ == button)
        state = 2;
    else if (hovered_ == button)
        state = 1;
    const std::size_t index = static_cast<std::size_t>(offset + state);
    const QRect box = ButtonRect(button);
    if (index < pictures.size() && !pictures[index].isNull()) {
        painter.drawImage(box, pictures[index]);
        return;
    }
    // Without pictures a plain glyph keeps the button usable.
    painter.save();
    if (state > 0)
        painter.fillRect(box, QColor(255, 255, 255, state == 1 ? 30 : 60));
    painter.setPen(QPen(title_.colour, 1.5));
    // Converting to QRectF first gives the exact middle, 15 for a span of 0 to 30, where the
    // integer QRect centre would be 14.
    const QPointF c = QRectF(box).center();
    if (button == Button::Close) {
        painter.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        painter.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    } else if (button == Button::Maximise) {
        painter.drawRect(QRectF(c - QPointF(5, 5), QSizeF(10, 10)));
    } else {
        painter.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
    }
    painter.restore();
}

void WindowEx::PaintContent(QPainter& painter) {
    painter.fillRect(rect(), background_);
    if (!icon_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(iconBox_, icon_);
    }
    // QRect::right() is left + width - 1, so an icon box at x 8 and 16 wide ends at 23 and the
    // title starts at 31. The title's width then leaves room for the three buttons.
    const int titleLeft = iconBox_.right() + 8;
    PaintText(painter, QRectF(titleLeft, 0, width() - titleLeft - 3 * kButtonSize, titleBarHeight_),
              title_.text, title_);
    const bool maximised = window()->isMaximized();
    PaintButton(painter, Button::Close, close_, 0);
    // A maximised window takes its pictures from index 3 on. A list with only three entries falls
    // back to the drawn glyph in that state.
    PaintButton(painter, Button::Maximise, maximise_, maximised ? 3 : 0);
    PaintButton(painter, Button::Minimise, minimise_, 0);
}

void WindowEx::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Buttons are tested before dragging because they lie over the title bar. A press elsewhere
    // stores None, so its release triggers no button.
    pressedButton_ = ButtonAt(at);
    if (pressedButton_ != Button::None) {
        update();
        return;
    }
    if (at.y() < titleBarHeight_ && !window()->isMaximized()) {
        // The window manager moves the window where it can; otherwise the title bar does.
        QWindow* handle = window()->windowHandle();
        if (handle == nullptr || !handle->startSystemMove()) {
            dragging_ = true;
            // The start is kept in global coordinates because local ones shift as the window
            // moves. With the window at (100, 100), a drag from (150, 110) to (170, 115) puts it
            // at (120, 105).
            dragStart_ = event->globalPosition().toPoint();
            lastDragPoint_ = at;
            dragOffset_ = window()->pos();
        }
    }
}

void WindowEx::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const Button over = ButtonAt(event->position().toPoint());
    if (over != hovered_) {
        hovered_ = over;
        update();
    }
    // Moving the window makes a move of its own at the same window point, which must not
    // move it again.
    const QPoint at = event->position().toPoint();
    if (dragging_ && (event->buttons() & Qt::LeftButton) && at != lastDragPoint_) {
        lastDragPoint_ = at;
        window()->move(dragOffset_ + event->globalPosition().toPoint() - dragStart_);
    }
}

void WindowEx::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    dragging_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    const Button released = ButtonAt(event->position().toPoint());
    // The pressed button is copied before the field is cleared, so the repaint no longer shows it
    // as pressed while the comparison below still has it. Releasing on a different button, or off
    // the buttons, cancels the click.
    const Button pressed = pressedButton_;
    pressedButton_ = Button::None;
    update();
    if (released != pressed)
        return;
    QWidget* top = window();
    switch (released) {
        case Button::Close:
            top->close();
            break;
        case Button::Maximise:
            if (top->isMaximized())
                top->showNormal();
            else
                top->showMaximized();
            break;
        case Button::Minimise:
            top->showMinimized();
            break;
        case Button::None:
            break;
    }
}

void WindowEx::leaveEvent(QEvent* event) {
    hovered_ = Button::None;
    ControlWidget::leaveEvent(event);
}

}  // namespace tessarin
