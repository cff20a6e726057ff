/*
 * Implements the controls that paint themselves from a described look (panel, picture, label,
 * button and check box), together with the factory for all ten kinds. ApplyLook fills a control's
 * fields from the window description, and named properties change single fields later; names a
 * kind does not handle go on to ControlWidget. PaintContent then draws from those fields and the
 * current mouse and disabled state. The closing functions reach controls by reference, or by an
 * integer handle stored on the widget itself.
 */
#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"
#include "widgets/Control.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessarin {

namespace {

// Keeps an absent entry apart from a given 0, so each caller can add its own default: a missing
// pictureMode becomes 1, while a written 0 stays 0.
std::optional<int> ReadNumber(const JsonObject& look, const char* path) {
    if (!look.Has(path))
        return std::nullopt;
    return static_cast<int>(look.GetNumber(path));
}

}  // namespace

// The bytes are kept even when decoding fails, so reading the Picture property gives back what was
// set.
bool PictureFit::Load(const Bytes& data) {
    bytes = data;
    // Wraps the caller's bytes without copying them; this holds because the buffer and reader do
    // not outlive the call.
    QByteArray raw = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&raw);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Pictures come from outside: one that would decode to more is refused before decoding.
    reader.setAllocationLimit(kMaxDecodedPictureMegabytes);
    // A failed read yields a null image, so the previous picture is dropped and does not linger.
    image = reader.read();
    return !image.isNull();
}

// The cache belongs to the caller and is matched by size alone. Whoever changes the picture, mode
// or corner rounding must empty it, or the old rendering is drawn again at the same size.
void PictureFit::Paint(QPainter& painter, const QRectF& box, QPixmap& cache) const {
    if (image.isNull() || box.isEmpty())
        return;
    const QSize boxSize = box.size().toSize();
    if (cache.size() != boxSize) {
        // Fitting a large picture is slow; do it once per size.
        QPixmap fitted(boxSize);
        // A new pixmap starts with undefined pixels. Clearing it lets whatever was painted beneath
        // show through at the rounded corners and beside a picture that does not fill the box.
        fitted.fill(Qt::transparent);
        QPainter p(&fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Fitting is done in the pixmap's own coordinates, from 0,0; the box's position comes in
        // only at the final draw.
        const QRectF target(QPointF(0, 0), QSizeF(boxSize));
        if (cornerRound > 0) {
            QPainterPath clip;
            const qreal radius = CornerRadius(target, cornerRound);
            clip.addRoundedRect(target, radius, radius);
            p.setClipPath(clip);
        }
        const QSizeF size = image.size();
        QRectF placed;
        // Take a 200 x 100 picture in a 100 x 100 box. Mode 0 shows its left half, mode 2 gives
        // 100 x 50 placed at y = 25, and mode 3 squeezes it to 100 x 100. Covering keeps 200 x 100
        // at x = -50, cutting 50 pixels from each side; numbers outside 0 to 3 are treated this
        // way too.
        switch (mode) {
            case 0:
                placed = QRectF(QPointF(0, 0), size);
                break;
            case 2:
                placed = QRectF(QPointF(0, 0), size.scaled(target.size(), Qt::KeepAspectRatio));
                placed.moveCenter(target.center());
                break;
            case 3:
                placed = target;
                break;
            default:
                placed = QRectF(QPointF(0, 0),
                                size.scaled(target.size(), Qt::KeepAspectRatioByExpanding));
                placed.moveCenter(target.center());
                break;
        }
        p.drawImage(placed, image);
        // The painter has to release the pixmap before it is handed to the cache.
        p.end();
        cache = fitted;
    }
    painter.drawPixmap(box.topLeft(), cache);
}

// An empty path or a file that cannot be opened gives no bytes, which PictureFit::Load then turns
// into no picture.
Bytes ReadPictureFile(const Text& path) {
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.constData(), static_cast<std::size_t>(data.size()));
}

// PanelEX

PanelEx::PanelEx(Text name, QWidget* parent) : ControlWidget("PanelEX", std::move(name), parent) {}

std::optional<int> PanelEx::GetNumberProperty(std::string_view name) const {
    if (name == "StateFlag")
        return stateFlag_;
    return ControlWidget::GetNumberProperty(name);
}

bool PanelEx::SetNumberProperty(std::string_view name, int value) {
    // The flag is only stored and given back. The panel's painting does not read it, so no repaint
    // is asked for.
    if (name == "StateFlag") {
        stateFlag_ = value;
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

void PanelEx::ApplyLook(const JsonObject& look) {
    looks_ = ReadStateLooks(look);
    UpdateHitRegion();
    update();
}

// Judged by the normal look alone: a fill given only for another state does not count. A border
// counts only with both a valid colour and a width above 0.
bool PanelEx::PaintsOwnLook() const {
    const BoxLook& n = looks_.normal;
    return n.fill.isValid() || (n.border.isValid() && n.borderWidth > 0);
}

void PanelEx::PaintContent(QPainter& painter) {
    PaintBox(painter, rect(),
             looks_.Pick(IsDisabledControl(), IsPressed(), IsHovered(), false, false));
}

// PictureEX

PictureEx::PictureEx(Text name, QWidget* parent)
    : ControlWidget("PictureEX", std::move(name), parent) {}

std::optional<Text> PictureEx::GetTextProperty(std::string_view name) const {
    if (name == "Picture")
        return picture_.bytes;
    return ControlWidget::GetTextProperty(name);
}

bool PictureEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Picture")
        return ControlWidget::SetTextProperty(name, value);
    // Bytes that are no picture clear it: the control then shows its frame only.
    picture_.Load(value);
    cache_ = QPixmap();
    update();
    return true;
}

void PictureEx::ApplyLook(const JsonObject& look) {
    frame_ = ReadBoxLook(look, "frame", BoxLook{});
    picture_.mode = ReadNumber(look, "pictureMode").value_or(1);
    picture_.cornerRound = ReadNumber(look, "cornerRound").value_or(0);
    // Mode and rounding fall back to their defaults when absent, but the picture is replaced only
    // if the description names one, so a picture set earlier through the property survives.
    if (look.Has("picture"))
        picture_.Load(ReadPictureFile(look.GetText("picture")));
    cache_ = QPixmap();
    update();
}

// Paints in three layers: the fill without its border, the picture, then the border without its
// fill, so that the picture cannot cover the border. With a 2 pixel border, a 100 x 60 control
// leaves 96 x 56 for the picture.
void PictureEx::PaintContent(QPainter& painter) {
    BoxLook fill = frame_;
    fill.borderWidth = 0;
    PaintBox(painter, rect(), fill);
    const int inset = frame_.border.isValid() ? frame_.borderWidth : 0;
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    picture_.Paint(painter, inner, cache_);
    BoxLook border = frame_;
    // An invalid colour means no fill; otherwise this last pass would paint over the picture.
    border.fill = QColor();
    PaintBox(painter, rect(), border);
}

// TabEX

TabEx::TabEx(Text name, QWidget* parent) : ControlWidget("TabEX", std::move(name), parent) {}

// The colour travels as a signed int with its bits unchanged, so opaque colours read as negative
// numbers: opaque white, 0xFFFFFFFF, is -1.
std::optional<int> TabEx::GetNumberProperty(std::string_view name) const {
    if (name == "TextColour")
        return static_cast<int>(ColourToArgb(text_.colour));
    return ControlWidget::GetNumberProperty(name);
}

bool TabEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "TextColour") {
        text_.colour = ColourFromArgb(static_cast<std::uint32_t>(value));
        update();
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

std::optional<Text> TabEx::GetTextProperty(std::string_view name) const {
    if (name == "Caption")
        return text_.text;
    return ControlWidget::GetTextProperty(name);
}

bool TabEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Caption")
        return ControlWidget::SetTextProperty(name, value);
    text_.text = value;
    update();
    return true;
}

void TabEx::ApplyLook(const JsonObject& look) {
    // Replaces the whole text look, including a caption or colour set earlier through the
    // properties.
    text_ = ReadTextLook(look);
    update();
}

void TabEx::PaintContent(QPainter& painter) {
    PaintText(painter, rect(), text_.text, text_);
}

// ButtonEX

ButtonEx::ButtonEx(Text name, QWidget* parent)
    : ControlWidget("ButtonEX", std::move(name), parent) {
    text_.alignment = 4;
    SetKeyboardClickable();
}

std::optional<int> ButtonEx::GetNumberProperty(std::string_view name) const {
    if (name == "TextColour")
        return static_cast<int>(ColourToArgb(text_.colour));
    return ControlWidget::GetNumberProperty(name);
}

bool ButtonEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "TextColour") {
        text_.colour = ColourFromArgb(static_cast<std::uint32_t>(value));
        update();
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

std::optional<Text> ButtonEx::GetTextProperty(std::string_view name) const {
    if (name == "Caption")
        return text_.text;
    return ControlWidget::GetTextProperty(name);
}

bool ButtonEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Caption")
        return ControlWidget::SetTextProperty(name, value);
    text_.text = value;
    update();
    return true;
}

void ButtonEx::ApplyLook(const JsonObject& look) {
    looks_ = ReadStateLooks(look);
    text_ = ReadTextLook(look);
    // The line above overwrote the alignment set in the constructor, so the button's own default
    // is put back unless the description gives one.
    if (!look.Has("alignment"))
        text_.alignment = 4;
    update();
}

void ButtonEx::PaintContent(QPainter& painter) {
    PaintBox(painter, rect(),
             looks_.Pick(IsDisabledControl(), IsPressed(), IsHovered(), false, false));
    PaintText(painter, rect(), text_.text, text_);
}

// ChooseEX

ChooseEx::ChooseEx(Text name, QWidget* parent)
    : ControlWidget("ChooseEX", std::move(name), parent) {
    text_.alignment = 3;
    SetKeyboardClickable();
}

std::optional<int> ChooseEx::GetNumberProperty(std::string_view name) const {
    if (name == "Checked")
        return checked_ ? 1 : 0;
    if (name == "TextColour")
        return static_cast<int>(ColourToArgb(text_.colour));
    return ControlWidget::GetNumberProperty(name);
}

bool ChooseEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "Checked") {
        // Any value other than 0 checks the box, so writing 5 reads back as 1.
        checked_ = value != 0;
    } else if (name == "TextColour") {
        text_.colour = ColourFromArgb(static_cast<std::uint32_t>(value));
    } else {
        return ControlWidget::SetNumberProperty(name, value);
    }
    update();
    return true;
}

std::optional<Text> ChooseEx::GetTextProperty(std::string_view name) const {
    if (name == "Caption")
        return text_.text;
    return ControlWidget::GetTextProperty(name);
}

bool ChooseEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Caption")
        return ControlWidget::SetTextProperty(name, value);
    text_.text = value;
    update();
    return true;
}

// The checked state is left as it was. Without a "mark" entry the tick keeps its present colour,
// whereas a missing "boxSize" goes back to 15.
void ChooseEx::ApplyLook(const JsonObject& look) {
    box_ = ReadStateLooks(look.GetMemberObject("box"));
    text_ = ReadTextLook(look);
    if (!look.Has("alignment"))
        text_.alignment = 3;
    if (look.Has("mark"))
        mark_ = ParseColour(look.GetText("mark"));
    boxSize_ = ReadNumber(look, "boxSize").value_or(15);
    update();
}

void ChooseEx::OnClicked() {
    // PaintContent uses this state twice: to pick the look of the box and to decide whether to
    // draw the tick.
    checked_ = !checked_;
    update();
}

void ChooseEx::PaintContent(QPainter& painter) {
    // The box is never taller than the control and is centred vertically. Size 15 in a height of
    // 30 puts it at y = 7.5; in a height of 10 it shrinks to 10 at y = 0.
    const int size = std::min(boxSize_, height());
    const QRectF box(0, (height() - size) / 2.0, size, size);
    PaintBox(painter, box,
             box_.Pick(IsDisabledControl(), IsPressed(), IsHovered(), false, checked_));
    if (checked_) {
        // Saved and restored so that the tick's pen and smoothing do not carry over to the caption
        // painted afterwards.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(mark_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick's points are fractions of the side, so it grows with the box. At size 20 they
        // lie at (5, 10.4), (8.6, 14) and (15.2, 6.4) from the box's corner.
        const qreal s = size;
        const QPointF o = box.topLeft();
        const QPointF tick[] = {o + QPointF(s * 0.25, s * 0.52), o + QPointF(s * 0.43, s * 0.7),
                                o + QPointF(s * 0.76, s * 0.32)};
        painter.drawPolyline(tick, 3);
        painter.restore();
    }
    // The caption starts 4 pixels after the box: with a box of 15 in a width of 100, it begins at
    // 19 and has 81 left.
    PaintText(painter, QRectF(size + 4, 0, width() - size - 4, height()), text_.text, text_);
}

// The factory and the operations by reference.

ControlWidget* CreateControl(const Text& kind, const Text& name, QWidget* parent) {
    // Kind names are compared exactly, case included, so "panelex" gives nullptr and the caller
    // has to check for that.
    if (kind == "WindowEX")
        return new WindowEx(name, parent);
    if (kind == "PanelEX")
        return new PanelEx(name, parent);
    if (kind == "PictureEX")
        return new PictureEx(name, parent);
    if (kind == "TabEX")
        return new TabEx(name, parent);
    if (kind == "ButtonEX")
        return new ButtonEx(name, parent);
    if (kind == "ChooseEX")
        return new ChooseEx(name, parent);
    if (kind == "EditEX")
        return new EditEx(name, parent);
    if (kind == "ListEX")
        return new ListEx(name, parent);
    if (kind == "BrowserEX")
        return new BrowserEx(name, parent);
    if (kind == "FilterEX")
        return new FilterEx(name, parent);
    return nullptr;
}

int ListAddItem(const ControlRef& list, int position, const Text& title) {
    // The cast gives nullptr both for a dead reference and for a control of another kind, so one
    // test covers the two.
    auto* control = qobject_cast<ListEx*>(list.Resolve());
    return control == nullptr ? -1 : control->AddItem(position, title);
}

Text ListItemTitle(const ControlRef& list, int index) {
    const auto* control = qobject_cast<ListEx*>(list.Resolve());
    return control == nullptr ? Text() : control->ItemTitle(index);
}

void BrowserReload(const ControlRef& browser) {
    if (auto* control = qobject_cast<BrowserEx*>(browser.Resolve()))
        control->Reload();
}

void BrowserRunScript(const ControlRef& browser, const Text& script) {
    if (auto* control = qobject_cast<BrowserEx*>(browser.Resolve()))
        control->RunScript(script);
}

namespace {

// Names the Qt dynamic property that holds a control's number. It exists only on controls for
// which GetControlHandle was called.
const char* const kHandleProperty = "tessarinControlHandle";

ControlWidget* ControlOfHandle(int handle) {
    // A control without a number reads as 0 below, so searching for 0 would return the first such
    // control.
    if (handle == 0)
        return nullptr;
    // Walks every widget of the application at each call, so a destroyed control is simply not
    // found and no table needs upkeep.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* control = qobject_cast<ControlWidget*>(widget);
        if (control != nullptr && control->property(kHandleProperty).toInt() == handle)
            return control;
    }
    return nullptr;
}

}  // namespace

int GetControlHandle(const ControlRef& control) {
    ControlWidget* widget = control.Resolve();
    if (widget == nullptr)
        return 0;
    // Counts up from 1 across all controls and does not take back the numbers of destroyed ones. A
    // control keeps its number for its lifetime; one created later under the same name gets a new
    // number.
    static int lastHandle = 0;
    QVariant handle = widget->property(kHandleProperty);
    if (!handle.isValid()) {
        handle = ++lastHandle;
        widget->setProperty(kHandleProperty, handle);
    }
    return handle.toInt();
}

void RelateControls(int above, int below) {
    ControlWidget* top = ControlOfHandle(above);
    ControlWidget* bottom = ControlOfHandle(below);
    // Stacking order exists only among siblings, hence the test for a shared parent. A handle that
    // finds no control, or the same control given twice, changes nothing.
    if (top == nullptr || bottom == nullptr || top == bottom ||
        top->parentWidget() != bottom->parentWidget())
        return;
    // The upper control takes the lower one's place, and the lower one sits right beneath.
    top->stackUnder(bottom);
    // Listed from back to front, siblings Lower, Other, Upper become Upper, Lower, Other after the
    // first call and Lower, Upper, Other after this one. Other, once beneath Upper, now lies over
    // it.
    bottom->stackUnder(top);
}

}  // namespace tessarin
