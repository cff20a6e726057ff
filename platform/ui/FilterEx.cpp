/*
 * Draws a layer that blurs and dims what the window shows beneath it, as strongly as the
 * EffectAmount property says. PaintContent has Beneath render the lower widgets into an image,
 * shrinks and stretches that image for the blur, and then lays the dim colour over it. Property
 * and look changes only store values and ask for a repaint, so the costly work waits for the next
 * paint.
 */
#include "platform/ui/ControlKinds.h"

#include "json/JsonObject.h"

#include <QPainter>

#include <algorithm>

namespace tessarin {

FilterEx::FilterEx(Text name, QWidget* parent)
    : ControlWidget("FilterEX", std::move(name), parent) {}

std::optional<int> FilterEx::GetNumberProperty(std::string_view name) const {
    if (name == "EffectAmount")
        return effectAmount_;
    return ControlWidget::GetNumberProperty(name);
}

bool FilterEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "EffectAmount") {
        // A value out of range is clamped, not refused: 150 is stored as 100 and the call still
        // returns true.
        const int amount = std::clamp(value, 0, 100);
        if (amount != effectAmount_) {
            effectAmount_ = amount;
            update();
        }
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

void FilterEx::ApplyLook(const JsonObject& look) {
    if (look.Has("dim"))
        dim_ = ParseColour(look.GetText("dim"));
    update();
}

QImage FilterEx::Beneath() const {
    // What lies beneath: each ancestor's own drawing, and under each ancestor the siblings
    // stacked below the branch that leads here. Nothing of this layer or above it is drawn.
    std::vector<QWidget*> chain;
    // Inserting at the front puts the window first and this widget last.
    for (QWidget* w = const_cast<FilterEx*>(this); w != nullptr; w = w->parentWidget()) {
        chain.insert(chain.begin(), w);
        if (w->isWindow())
            break;
    }
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels, so a layer 200 wide at ratio 1.5 gets 300. Setting the
    // ratio on it lets the drawing below use logical coordinates.
    QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QWidget* top = chain.front();
    const QPoint origin = mapTo(top, QPoint(0, 0));
    auto renderPart = [&](QWidget* widget, QWidget::RenderFlags flags) {
        // Here is this layer's corner in the widget's own coordinates. For a layer of 100x100 at
        // (50,20) and a sibling of 40x40 at (80,20), here is (-30,0), the shared area is the whole
        // sibling, and it lands at (30,0) in the picture.
        const QPoint here = widget == top ? origin : widget->mapFrom(top, origin);
        const QRect area = QRect(here, size()) & widget->rect();
        if (area.isEmpty())
            return;
        widget->render(&picture, area.topLeft() - here, QRegion(area), flags);
    };
    // Stops before the last entry, this widget itself, because rendering it would enter
    // PaintContent again.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* ancestor = chain[i];
        // Only the window itself fills a background; a control draws just its own look.
        renderPart(ancestor, ancestor->isWindow()
                                 ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                 : QWidget::RenderFlags());
        for (QObject* object : ancestor->children()) {
            if (object == chain[i + 1])
                break;
            auto* sibling = qobject_cast<QWidget*>(object);
            if (sibling != nullptr && !sibling->isWindow() && !sibling->isHidden())
                renderPart(sibling, QWidget::DrawChildren);
        }
    }
    return picture;
}

void FilterEx::PaintContent(QPainter& painter) {
    if (effectAmount_ <= 0)
        return;
    const QImage beneath = Beneath();
    const qreal amount = effectAmount_ / 100.0;
    if (!beneath.isNull()) {
        // A blur on the cheap: shrink by up to 1/9 and stretch back, smoothly.
        const qreal factor = 1.0 + 8.0 * amount;
        // At amount 100 the factor is 9, so 900 pixels shrink to 100; at 50 it is 5, giving 180.
        // The lower bound of 1 keeps a tiny layer from scaling to an empty image.
        const QSize small((std::max)(1, static_cast<int>(beneath.width() / factor)),
                          (std::max)(1, static_cast<int>(beneath.height() / factor)));
        const QImage blurred =
            beneath.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(beneath.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(rect(), blurred);
    }
    // Works on a copy so that dim_ keeps its own alpha. An opaque dim_ is painted at alpha 0.6 for
    // amount 100 and 0.3 for 50.
    QColor dim = dim_;
    dim.setAlphaF(dim_.alphaF() * 0.6 * amount);
    painter.fillRect(rect(), dim);
}

}  // namespace tessarin
