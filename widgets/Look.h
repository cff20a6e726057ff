#pragma once
// How a control draws itself: fills, borders and roundings per state, font, text colour,
// alignment and text effect. Looks come from a window description as JSON.

#include "platform/Types.h"

#include <QColor>
#include <QFont>
#include <QRectF>

#include <cstdint>
#include <optional>

class QPainter;

namespace tessarin {

class JsonObject;

// "#rrggbb" or "#rrggbb/a" (a: decimal alpha 0-255); an invalid colour for anything else.
QColor ParseColour(const Text& text);
std::uint32_t ColourToArgb(const QColor& colour);
QColor ColourFromArgb(std::uint32_t argb);

// The font every text uses, at a pixel size, through the installed CJK fonts.
QFont UiFont(int pixelSize, bool bold);

// One state of a box: fill (none when invalid), border (none when width 0 or colour invalid)
// and corner rounding, given as the diameter of the corner's circle.
struct BoxLook {
    QColor fill;
    QColor border;
    int borderWidth = 0;
    int rounding = 0;
};

// Reads {"fill": colour, "border": colour, "borderWidth": n, "rounding": n} at path; members
// missing there keep the values of base.
BoxLook ReadBoxLook(const JsonObject& look, const Text& path, const BoxLook& base);
// Fills and borders rect with the look; the border lies inside rect.
void PaintBox(QPainter& painter, const QRectF& rect, const BoxLook& look);
// The rounded outline PaintBox uses, for clipping pictures to it.
qreal CornerRadius(const QRectF& rect, int rounding);

// The states a box can be in, in the order the looks fall back: pressed to hover to normal;
// focus to normal; disabled and checked to normal.
struct StateLooks {
    BoxLook normal;
    BoxLook hover;
    BoxLook pressed;
    BoxLook focus;
    std::optional<BoxLook> disabled;
    std::optional<BoxLook> checked;

    const BoxLook& Pick(bool disabled, bool pressed, bool hovered, bool focused,
                        bool checked) const;
};
StateLooks ReadStateLooks(const JsonObject& look);

struct TextLook {
    Text text;
    int fontSize = 12;
    bool bold = false;
    QColor colour = QColor(0, 0, 0);
    int alignment = 0;  // 0-8: rows top, middle, bottom; columns left, centre, right
    int effect = 0;     // 0 none, 1 shadow, 2 outline, 3 glow
    QColor effectColour;
};
TextLook ReadTextLook(const JsonObject& look);
int QtAlignment(int alignment);
// Draws text in rect with the look's font, colour, alignment and effect.
void PaintText(QPainter& painter, const QRectF& rect, const Text& text, const TextLook& look);

}  // namespace tessarin
