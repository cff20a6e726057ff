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
    QWidget* top = window();
    // A layer already being snapshotted higher up gives no second picture of itself.
    if (IsBeingSnapshotted(this) || SnapshotDepth() > 4)
        return {};
    const qreal ratio = devicePixelRatioF();
    QImage picture(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    PushSnapshotExcluded(this);
    const QRect area(mapTo(top, QPoint(0, 0)), size());
    top->render(&picture, QPoint(), QRegion(area),
                QWidget::DrawChildren | QWidget::DrawWindowBackground);
    PopSnapshotExcluded();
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
        const QSize small((std::max)(1, static_cast<int>(beneath.width() / factor)),
                          (std::max)(1, static_cast<int>(beneath.height() / factor)));
        const QImage blurred =
            beneath.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(beneath.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(rect(), blurred);
    }
    QColor dim = dim_;
    dim.setAlphaF(dim_.alphaF() * 0.6 * amount);
    painter.fillRect(rect(), dim);
}

}  // namespace tessarin
