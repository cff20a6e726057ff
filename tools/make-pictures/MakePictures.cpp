// Draws the program's pictures: window icon, title-bar buttons, avatar, logo, the two
// background pictures and the small glyphs of the edit boxes and the list. Everything is
// drawn from shapes with a fixed seed, so a run gives the same pictures again.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// Where Save writes. main sets it before the first picture and changes it before the demo
// pictures.
QString folder;

// Writes image into folder, with the format following from the ending of name. A negative quality
// keeps the writer's default; a failure is reported on stderr and returned, so callers only
// combine the results.
bool Save(const QImage& image, const QString& name, int quality = -1) {
    QImageWriter writer(folder + "/" + name);
    if (quality >= 0)
        writer.setQuality(quality);
    // The comma joins both calls into the one statement governed by the if.
    if (name.endsWith(".jpg"))
        writer.setOptimizedWrite(false), writer.setProgressiveScanWrite(false);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(name),
                     qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// The fill is needed because a new QImage has undefined pixels, which would show wherever a shape
// leaves the picture uncovered.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A tessera mosaic: small rounded squares in a diamond, the program's mark.
void PaintMark(QPainter& p, const QRectF& box, const QColor& a, const QColor& b) {
    // Odd, so that there is a centre tile. Steps from the centre are counted along rows and
    // columns, and tiles more than 2 away are skipped, which leaves rows of 1, 3, 5, 3 and 1
    // tiles.
    const int n = 5;
    const qreal cell = box.width() / n;
    p.setPen(Qt::NoPen);
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            const int d = std::abs(row - n / 2) + std::abs(col - n / 2);
            if (d > n / 2)
                continue;
            // Runs from 0 at the centre through 0.5 to 1 at the rim, so the centre has colour a,
            // the rim colour b and the ring between them an even mix.
            const qreal t = static_cast<qreal>(d) / (n / 2);
            QColor c;
            c.setRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                      a.blueF() * (1 - t) + b.blueF() * t, 1.0);
            p.setBrush(c);
            // A margin of 8% on each side leaves 84% of the cell for the tile. In the 30-pixel box
            // of the icon a cell is 6 pixels and a tile about 5.
            const QRectF tile(box.left() + col * cell + cell * 0.08,
                              box.top() + row * cell + cell * 0.08, cell * 0.84, cell * 0.84);
            p.drawRoundedRect(tile, cell * 0.18, cell * 0.18);
        }
    }
}

bool Icon() {
    QImage image = Blank(32, 32);
    {
        // The inner block ends the painter before the image is converted and saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintMark(p, QRectF(1, 1, 30, 30), QColor(0x4d, 0xab, 0xf7), QColor(0x1c, 0x3d, 0x6e));
    }
    // A palette picture, as the window icon is stored.
    return Save(image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "icon.png");
}

bool Logo() {
    QImage image = Blank(100, 100);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Alpha 200 of 255 lets a little of what lies behind the logo show through the disc.
    p.setBrush(QColor(0x21, 0x25, 0x29, 200));
    p.drawEllipse(QRectF(2, 2, 96, 96));
    PaintMark(p, QRectF(18, 18, 64, 64), QColor(0x51, 0xcf, 0x66), QColor(0x22, 0x8b, 0xe6));
    // The painter must be finished before Save reads the image.
    p.end();
    return Save(image, "logo.png");
}

// A 128 x 128 face: a round disc lit from above, with the figure that draw paints on it.
bool Face(const QString& name, const QColor& light, const QColor& dark,
          const std::function<void(QPainter&)>& draw) {
    QImage image = Blank(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre lies 24 pixels above the middle of the disc, which gives the light from above.
    // The bottom edge is 88 pixels away from it, so it gets 88% of the way to dark.
    QRadialGradient back(QPointF(64, 40), 100);
    back.setColorAt(0, light);
    back.setColorAt(1, dark);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 128, 128));
    // The clip stays set while draw runs, so a figure may reach past the disc and is cut at its
    // edge.
    p.setClipPath(circle);
    p.fillRect(QRectF(0, 0, 128, 128), back);
    draw(p);
    p.end();
    return Save(image, name);
}

bool Avatar() {
    return Face("avatar.png", QColor(0x74, 0xc0, 0xfc), QColor(0x1c, 0x3d, 0x6e), [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf1, 0xf3, 0xf5, 230));
        p.drawEllipse(QRectF(42, 26, 44, 44));
        // Reaches down to y 162 in a picture 128 high; the clip in Face cuts it off, and what
        // remains looks like shoulders under the head.
        p.drawEllipse(QRectF(18, 78, 92, 84));
    });
}

enum class Glyph { Close, Maximise, Restore, Minimise };

// Draws one button picture; state is 0 for normal, 1 for hover and 2 for pressed, in the order of
// the names in TitleButtons. The glyph is the same in each state and only the plate behind it
// changes.
QImage TitleButton(Glyph glyph, int state) {
    QImage image = Blank(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The normal state gets no plate, so the title bar shows through around the glyph.
    if (state > 0) {
        const bool danger = glyph == Glyph::Close;
        QColor back = danger ? QColor(0xe0, 0x31, 0x31) : QColor(0xff, 0xff, 0xff);
        // Close gets a strong red plate, alpha 200 on hover and 255 when pressed; the others get a
        // faint white one, 36 and then 70.
        back.setAlpha(danger ? (state == 1 ? 200 : 255) : (state == 1 ? 36 : 70));
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(2, 2, 26, 26), 5, 5);
    }
    p.setPen(QPen(QColor(0xf1, 0xf3, 0xf5), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::Close:
            p.drawLine(QPointF(10, 10), QPointF(20, 20));
            p.drawLine(QPointF(10, 20), QPointF(20, 10));
            break;
        case Glyph::Maximise:
            p.drawRoundedRect(QRectF(10, 10, 10, 10), 1.5, 1.5);
            break;
        case Glyph::Restore:
            p.drawRoundedRect(QRectF(9, 12, 9, 9), 1.5, 1.5);
            // Only the edges of the rear window that the front one does not cover, so an open line
            // is drawn instead of a second rectangle.
            p.drawPolyline(QPolygonF({QPointF(12, 12), QPointF(12, 9), QPointF(21, 9),
                                      QPointF(21, 18), QPointF(18, 18)}));
            break;
        case Glyph::Minimise:
            p.drawLine(QPointF(10, 15.5), QPointF(20, 15.5));
            break;
    }
    return image;
}

bool TitleButtons() {
    const char* states[] = {"normal", "hover", "pressed"};
    bool ok = true;
    for (int s = 0; s < 3; ++s) {
        // With &= the call on the right is made even after a failure, so one run reports every
        // button picture that could not be written.
        ok &= Save(TitleButton(Glyph::Close, s), QString("close-%1.png").arg(states[s]));
        ok &= Save(TitleButton(Glyph::Minimise, s), QString("minimise-%1.png").arg(states[s]));
        ok &= Save(TitleButton(Glyph::Maximise, s), QString("maximise-%1.png").arg(states[s]));
        ok &= Save(TitleButton(Glyph::Restore, s), QString("restore-%1.png").arg(states[s]));
    }
    return ok;
}

// Draws an arrow pointing up, turned clockwise by direction quarter turns: 0 up, 1 right, 2 down,
// 3 left, as in the names in Glyphs.
QImage Arrow(int direction, bool hover) {
    QImage image = Blank(12, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle first, so that the turn is about the centre of the picture.
    // With direction 1 the tip at (0, -3.5) lands at (3.5, 0), to the right.
    p.translate(6, 6);
    p.rotate(90.0 * direction);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? QColor(0xf8, 0xf9, 0xfa) : QColor(0xad, 0xb5, 0xbd, 200));
    p.drawPolygon(QPolygonF({QPointF(0, -3.5), QPointF(4, 2.5), QPointF(-4, 2.5)}));
    return image;
}

bool Glyphs() {
    const char* directions[] = {"up", "right", "down", "left"};
    bool ok = true;
    for (int d = 0; d < 4; ++d) {
        ok &= Save(Arrow(d, false), QString("edit-%1.png").arg(directions[d]));
        ok &= Save(Arrow(d, true), QString("edit-%1-hover.png").arg(directions[d]));
    }
    // The list has only up and down arrows, which are indices 0 and 2 of directions.
    for (int d : {0, 2}) {
        ok &= Save(Arrow(d, false), QString("list-%1.png").arg(directions[d]));
        ok &= Save(Arrow(d, true), QString("list-%1-hover.png").arg(directions[d]));
    }
    return ok;
}

// Dark layered hills under a dusk sky, with scattered tesserae of light.
QImage Landscape(int w, int h, unsigned seed, const QColor& sky, const QColor& glow) {
    // No alpha is needed and no clearing either, since the sky gradient covers every pixel.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, h);
    back.setColorAt(0, sky.darker(260));
    back.setColorAt(0.55, sky);
    back.setColorAt(1, glow);
    p.fillRect(image.rect(), back);
    // Squares and hills draw from this one sequence, four numbers for each square and then two for
    // each hill. Adding, removing or reordering a draw changes everything painted after it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 220; ++i) {
        const double x = unit(random) * w;
        // Keeps the squares' top edges in the upper 60% of the picture; hills painted later cover
        // some of the lower ones.
        const double y = unit(random) * h * 0.6;
        const double s = 2 + unit(random) * 7;
        p.setBrush(QColor(255, 255, 255, static_cast<int>(40 + unit(random) * 150)));
        p.drawRoundedRect(QRectF(x, y, s, s), s * 0.2, s * 0.2);
    }
    QRadialGradient sun(QPointF(w * 0.7, h * 0.52), h * 0.35);
    sun.setColorAt(0, QColor(255, 214, 165, 190));
    // The same colour at alpha 0, so the glow fades out without a rim. Beyond the radius the last
    // colour continues, so filling the whole picture changes nothing there.
    sun.setColorAt(1, QColor(255, 214, 165, 0));
    p.fillRect(image.rect(), sun);
    for (int layer = 0; layer < 5; ++layer) {
        QPainterPath hill;
        // The base line sinks from 55% of the height for the first hill to 91% for the fifth, so
        // each nearer hill covers the foot of the one behind it.
        const double base = h * (0.55 + 0.09 * layer);
        hill.moveTo(0, h);
        const double phase = unit(random) * 6.28;
        const double amp = h * (0.05 + 0.03 * unit(random));
        for (int x = 0; x <= w; x += 8) {
            const double t = static_cast<double>(x) / w;
            // A broad wave plus a ripple of 40% of its height. The broad wave goes from 1.2
            // periods across the picture in the first layer to 2.8 in the last; the ripple has
            // about five. Subtracting moves the line up, as y grows downwards.
            hill.lineTo(x, base - amp * std::sin(t * 6.28 * (1.2 + layer * 0.4) + phase) -
                               amp * 0.4 * std::sin(t * 31.4 + phase * 2));
        }
        // Down to the bottom corner, so that closing the path runs along the lower edge and the
        // area under the line is filled.
        hill.lineTo(w, h);
        hill.closeSubpath();
        // A larger factor is darker: from 180 for the farthest hill to 420 for the nearest.
        QColor c = sky.darker(180 + layer * 60);
        p.setBrush(c);
        p.drawPath(hill);
    }
    return image;
}

// The local demo's picture service: five backgrounds, each under another sky.
bool DemoBackgrounds() {
    const struct {
        unsigned seed;
        QColor sky;
        QColor glow;
    } skies[] = {
        {21, QColor(0x5f, 0x3d, 0xc4), QColor(0xff, 0xa9, 0x4d)},
        {22, QColor(0x0b, 0x72, 0x85), QColor(0xff, 0xd4, 0x3b)},
        {23, QColor(0x86, 0x2e, 0x9c), QColor(0x63, 0xe6, 0xbe)},
        {24, QColor(0x1c, 0x7e, 0xd6), QColor(0xff, 0x87, 0x87)},
        {25, QColor(0x2b, 0x8a, 0x3e), QColor(0xfc, 0xc4, 0x19)},
    };
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
        // Each sky has its own seed, so the squares and hills differ as well as the colours. The
        // files are numbered from 1.
        ok &= Save(Landscape(960, 578, skies[i].seed, skies[i].sky, skies[i].glow),
                   QString("background-%1.jpg").arg(i + 1), 82);
    }
    return ok;
}

// The local demo's avatar service: a face of its own, told apart from the stored one.
bool DemoAvatar() {
    return Face("face.png", QColor(0xff, 0xc0, 0x78), QColor(0xc9, 0x2a, 0x6d), [](QPainter& p) {
        PaintMark(p, QRectF(24, 24, 80, 80), QColor(0xff, 0xf4, 0xe6), QColor(0x86, 0x2e, 0x9c));
    });
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a picture could not be written and 0
// otherwise.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make-pictures <folder> [<demo services folder>]\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // Here && stops at the first group that fails, and the later steps are then skipped through
    // ok.
    bool ok = Icon() && Logo() && Avatar() && TitleButtons() && Glyphs();
    ok = ok && Save(Landscape(1280, 905, 7, QColor(0x3b, 0x4a, 0x8c), QColor(0xe8, 0x8f, 0x6a)),
                    "login-background.jpg", 88);
    ok = ok && Save(Landscape(1750, 1080, 11, QColor(0x27, 0x5a, 0x73), QColor(0xd9, 0x7b, 0x9c)),
                    "main-background.jpg", 86);
    if (argc == 3) {
        // Switched only now, after the program's own pictures have been written to the first
        // folder.
        folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        ok = ok && DemoBackgrounds() && DemoAvatar();
    }
    return ok ? 0 : 1;
}
