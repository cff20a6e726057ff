#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"

#include <QPaintEvent>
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

QImage FilterEx::Beneath(const QRect& part) const {
    // What lies beneath: each ancestor's own drawing, and under each ancestor the siblings
    // stacked below the branch that leads here. Nothing of this layer or above it is drawn.
    std::vector<QWidget*> chain;
    for (QWidget* w = const_cast<FilterEx*>(this); w != nullptr; w = w->parentWidget()) {
        chain.insert(chain.begin(), w);
        if (w->isWindow())
            break;
    }
    const qreal ratio = devicePixelRatioF();
    QImage picture(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QWidget* top = chain.front();
    const QPoint origin = mapTo(top, part.topLeft());
    auto renderPart = [&](QWidget* widget, QWidget::RenderFlags flags) {
        const QPoint here = widget == top ? origin : widget->mapFrom(top, origin);
        const QRect area = QRect(here, part.size()) & widget->rect();
        if (area.isEmpty())
            return;
        widget->render(&picture, area.topLeft() - here, QRegion(area), flags);
    };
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

void FilterEx::paintEvent(QPaintEvent* event) {
    dirty_ = event->rect();
    ControlWidget::paintEvent(event);
}

void FilterEx::PaintContent(QPainter& painter) {
    if (effectAmount_ <= 0)
        return;
    const qreal amount = effectAmount_ / 100.0;
    // A blur on the cheap: shrink by up to 1/9 and stretch back, smoothly. Only the part to
    // repaint is redrawn, widened on a grid of the shrink factor so that parts painted at
    // different times meet without seams.
    const int factor = 1 + static_cast<int>(8.0 * amount + 0.5);
    const int grid = factor * 4;
    const QRect wanted = dirty_.isEmpty() ? rect() : dirty_;
    const int left = (std::max(0, wanted.left() - 2 * factor) / grid) * grid;
    const int top = (std::max(0, wanted.top() - 2 * factor) / grid) * grid;
    const int right = ((wanted.right() + 2 * factor) / grid + 1) * grid;
    const int bottom = ((wanted.bottom() + 2 * factor) / grid + 1) * grid;
    const QRect part = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & rect();
    const QImage beneath = Beneath(part);
    if (!beneath.isNull() && factor > 1) {
        const QSize small((std::max)(1, beneath.width() / factor),
                          (std::max)(1, beneath.height() / factor));
        const QImage blurred =
            beneath.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(beneath.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(part, blurred);
    } else if (!beneath.isNull()) {
        painter.drawImage(part, beneath);
    }
    QColor dim = dim_;
    dim.setAlphaF(dim_.alphaF() * 0.6 * amount);
    painter.fillRect(part, dim);
}

}  // namespace tessarin
