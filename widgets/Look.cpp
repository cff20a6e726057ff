/*
 * Turns the JSON description of a look into colour, box and text records and paints them with
 * QPainter. ReadStateLooks builds the box of a state by laying its section over a base, Pick
 * chooses among the boxes from the control's flags, and PaintBox draws the chosen one;
 * ReadTextLook and PaintText are the matching pair for text. An invalid QColor has a meaning here:
 * a box leaves that part undrawn, and a text effect falls back to black.
 */
#include "widgets/Look.h"

#include "json/JsonObject.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessarin {

// QColor judges the first seven characters, the digits after the slash become the alpha.
// "#102030/128" gives that colour at alpha 128, while "#102030/", "#102030/256" and "#10203080"
// come back invalid.
QColor ParseColour(const Text& text) {
    if (text.size() < 7 || text[0] != '#')
        return {};
    QColor colour(QString::fromLatin1(text.substr(0, 7).c_str()));
    if (!colour.isValid())
        return {};
    if (text.size() > 7) {
        if (text[7] != '/')
            return {};
        const Text alphaText = text.substr(8);
        if (alphaText.empty() || alphaText.size() > 3 ||
            !std::all_of(alphaText.begin(), alphaText.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        const int alpha = std::stoi(alphaText);
        if (alpha > 255)
            return {};
        colour.setAlpha(alpha);
    }
    return colour;
}

std::uint32_t ColourToArgb(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.rgba());
}

QColor ColourFromArgb(std::uint32_t argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

QFont UiFont(int pixelSize, bool bold) {
    // The designed face first, then the CJK faces a Linux desktop is likely to have.
    static const QStringList families = [] {
        // Worked out on the first call and then kept, so a font installed later goes unnoticed.
        // QFontDatabase needs the application object, so that must exist first.
        const QStringList wanted = {
            QStringLiteral("微软雅黑"),           QStringLiteral("Microsoft YaHei"),
            QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Noto Sans SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Droid Sans Fallback")};
        QStringList present;
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : wanted) {
            if (installed.contains(family, Qt::CaseInsensitive))
                present << family;
        }
        return present.isEmpty() ? wanted : present;
    }();
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(bold);
    return font;
}

namespace {

// A missing member takes the base, but text that ParseColour refuses gives an invalid colour, so a
// state can switch off a fill it would inherit. Numbers are ARGB: 255 is 0x000000FF, a fully
// transparent blue.
QColor ReadColour(const JsonObject& look, const Text& path, const QColor& base) {
    if (!look.Has(path))
        return base;
    if (look.GetType(path) == JsonObject::kTypeNumber)
        return ColourFromArgb(static_cast<std::uint32_t>(look.GetNumber(path)));
    return ParseColour(look.GetText(path));
}

int ReadInt(const JsonObject& look, const Text& path, int base) {
    if (!look.Has(path))
        return base;
    return static_cast<int>(look.GetNumber(path));
}

Text Join(const Text& path, const char* member) {
    return path.empty() ? Text(member) : path + "." + member;
}

}  // namespace

BoxLook ReadBoxLook(const JsonObject& look, const Text& path, const BoxLook& base) {
    BoxLook result = base;
    result.fill = ReadColour(look, Join(path, "fill"), base.fill);
    result.border = ReadColour(look, Join(path, "border"), base.border);
    result.borderWidth = ReadInt(look, Join(path, "borderWidth"), base.borderWidth);
    result.rounding = ReadInt(look, Join(path, "rounding"), base.rounding);
    return result;
}

// Halves the diameter and holds it to half the shorter side: 30 on a 40 by 16 box gives 15, cut to
// 8. The sides must not be negative, as std::clamp needs its bounds in order.
qreal CornerRadius(const QRectF& rect, int rounding) {
    return std::clamp<qreal>(rounding / 2.0, 0.0, std::min(rect.width(), rect.height()) / 2.0);
}

void PaintBox(QPainter& painter, const QRectF& rect, const BoxLook& look) {
    const bool hasBorder = look.borderWidth > 0 && look.border.isValid() && look.border.alpha();
    if (!look.fill.isValid() && !hasBorder)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, look.rounding > 0);
    const qreal radius = CornerRadius(rect, look.rounding);
    if (look.fill.isValid() && look.fill.alpha()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (hasBorder) {
        // The pen strokes centred on its path, so the path moves in by half the width to keep the
        // border inside rect. Width 2 with radius 5 gives an inset of 1 and radius 4, which puts
        // the stroke's outer edge on the fill's outline.
        const qreal half = look.borderWidth / 2.0;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        const qreal innerRadius = std::max<qreal>(0.0, radius - half);
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, innerRadius, innerRadius);
    }
    painter.restore();
}

// Disabled outranks the rest and, without a look of its own, shows normal even when checked. A
// missing checked look lets the later tests go on. The reference points into this object and lasts
// no longer than it.
const BoxLook& StateLooks::Pick(bool isDisabled, bool isPressed, bool isHovered, bool isFocused,
                                bool isChecked) const {
    if (isDisabled)
        return disabled ? *disabled : normal;
    if (isChecked && checked)
        return *checked;
    if (isPressed)
        return pressed;
    if (isHovered)
        return hover;
    if (isFocused)
        return focus;
    return normal;
}

StateLooks ReadStateLooks(const JsonObject& look) {
    StateLooks states;
    states.normal = ReadBoxLook(look, "normal", BoxLook{});
    // Hover must be complete before pressed copies from it: a fill given only under normal reaches
    // pressed this way.
    states.hover = ReadBoxLook(look, "hover", states.normal);
    states.pressed = ReadBoxLook(look, "pressed", states.hover);
    states.focus = ReadBoxLook(look, "focus", states.normal);
    if (look.Has("disabled"))
        states.disabled = ReadBoxLook(look, "disabled", BoxLook{});
    if (look.Has("checked"))
        states.checked = ReadBoxLook(look, "checked", states.normal);
    return states;
}

TextLook ReadTextLook(const JsonObject& look) {
    TextLook text;
    text.text = look.GetText("text");
    text.fontSize = ReadInt(look, "fontSize", text.fontSize);
    text.bold = ReadInt(look, "bold", 0) != 0;
    text.colour = ReadColour(look, "textColour", text.colour);
    text.alignment = std::clamp(ReadInt(look, "alignment", 0), 0, 8);
    text.effect = ReadInt(look, "textEffect", 0);
    text.effectColour = ReadColour(look, "textEffectColour", QColor());
    return text;
}

int QtAlignment(int alignment) {
    static const int rows[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    static const int columns[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // Splits the number into row and column: 5 gives row 1 and column 2, middle right. The clamp
    // keeps both indexes inside the tables.
    const int a = std::clamp(alignment, 0, 8);
    return rows[a / 3] | columns[a % 3];
}

void PaintText(QPainter& painter, const QRectF& rect, const Text& text, const TextLook& look) {
    if (text.empty())
        return;
    painter.save();
    painter.setFont(UiFont(look.fontSize, look.bold));
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const int flags = QtAlignment(look.alignment) | Qt::TextSingleLine;
    const QColor effect = look.effectColour.isValid() ? look.effectColour : QColor(0, 0, 0);
    if (look.effect == 1) {
        painter.setPen(QColor(0, 0, 0, 140));
        painter.drawText(rect.translated(1, 1), flags, shown);
    } else if (look.effect == 2 || look.effect == 3) {
        // An outline is a hard ring of the effect colour; a glow a faint wider one.
        QColor ring = effect;
        // The copies overlap and add up near the letters: an opaque colour drops to alpha 51 for
        // each of 24 copies, where an outline draws 8 at the colour's own alpha.
        if (look.effect == 3)
            ring.setAlpha(ring.alpha() / 5);
        painter.setPen(ring);
        const int reach = look.effect == 3 ? 2 : 1;
        for (int dx = -reach; dx <= reach; ++dx) {
            for (int dy = -reach; dy <= reach; ++dy) {
                if (dx != 0 || dy != 0)
                    painter.drawText(rect.translated(dx, dy), flags, shown);
            }
        }
    }
    painter.setPen(look.colour);
    painter.drawText(rect, flags, shown);
    painter.restore();
}

}  // namespace tessarin
