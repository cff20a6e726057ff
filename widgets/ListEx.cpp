/*
 * Shows a column of text rows of equal height with a selected row, a row under the mouse and, when
 * HasScrollBar says so, a bar with two arrows. The shared state is scroll_, the pixel offset of
 * the rows: RowRect turns an index into a box with it and RowAt turns a point back into an index,
 * so the two must change together. Input handlers alter current_, hoverRow_ or scroll_ and ask for
 * a repaint; PaintContent does the drawing.
 */
#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace tessarin {

ListEx::ListEx(Text name, QWidget* parent) : ControlWidget("ListEX", std::move(name), parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    text_.fontSize = 15;
    text_.bold = true;
    text_.colour = QColor(0xf8, 0xf9, 0xfa);
    text_.alignment = 3;
}

std::optional<int> ListEx::GetNumberProperty(std::string_view name) const {
    if (name == "CurrentIndex")
        return current_;
    return ControlWidget::GetNumberProperty(name);
}

bool ListEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "CurrentIndex") {
        // An index outside the list means no selection: with 3 items, 3 is stored as -1. ApplyLook
        // comes through here too, so its index counts only for items already added.
        current_ = value >= 0 && value < ItemCount() ? value : -1;
        update();
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

void ListEx::ApplyLook(const JsonObject& look) {
    const TextLook read = ReadTextLook(look);
    if (look.Has("fontSize"))
        text_.fontSize = read.fontSize;
    if (look.Has("bold"))
        text_.bold = read.bold;
    if (look.Has("textColour"))
        text_.colour = read.colour;
    if (look.Has("alignment"))
        text_.alignment = read.alignment;
    // At least 1, because RowAt and PaintContent divide by it.
    if (look.Has("rowHeight"))
        rowHeight_ = std::max(1, static_cast<int>(look.GetNumber("rowHeight")));
    hoverRowLook_ = ReadBoxLook(look, "hoverRow", BoxLook{});
    selectedRowLook_ = ReadBoxLook(look, "selectedRow", BoxLook{});
    frame_ = ReadBoxLook(look, "normal", BoxLook{});
    if (look.Has("scrollBar"))
        scrollBar_ = ParseColour(look.GetText("scrollBar"));
    glyphs_.clear();
    for (int i = 0; i < look.GetCount("scrollGlyphs"); ++i) {
        const Bytes bytes = ReadPictureFile(look.GetItem(i, "scrollGlyphs"));
        // A picture that can't be decoded keeps its place as a null image, since the arrows pick
        // their glyphs by position.
        glyphs_.push_back(QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                           static_cast<int>(bytes.size())));
    }
    if (look.Has("currentIndex"))
        SetNumberProperty("CurrentIndex", static_cast<int>(look.GetNumber("currentIndex")));
    update();
}

bool ListEx::HasEvent(std::string_view event) const {
    return event == "ItemDoubleClick" || event == "Event23" || ControlWidget::HasEvent(event);
}

int ListEx::AddItem(int position, const Text& title) {
    if (position < 0 || position > ItemCount())
        position = ItemCount();
    items_.insert(items_.begin() + position, title);
    // Keeps the same item selected: with row 2 current, an insert at 1 makes it 3. No selection
    // stays -1, as position is at least 0 here.
    if (current_ >= position)
        ++current_;
    update();
    return position;
}

Text ListEx::ItemTitle(int index) const {
    if (index < 0 || index >= ItemCount())
        return {};
    return items_[static_cast<std::size_t>(index)];
}

namespace {
constexpr int kBarWidth = 12;
}

QRect ListEx::RowRect(int index) const {
    const int rowWidth = HasScrollBar() ? width() - kBarWidth - 2 : width();
    // With rows 30 high and scroll_ at 45, row 3 starts at y 45. Beside a bar, a row ends 2 pixels
    // before it.
    return QRect(0, index * rowHeight_ - scroll_, rowWidth, rowHeight_);
}

// Without a bar both arrow rectangles are empty and contain no point, so mousePressEvent can test
// them without asking first.
QRect ListEx::UpArrowRect() const {
    return HasScrollBar() ? QRect(width() - kBarWidth, 0, kBarWidth, kBarWidth) : QRect();
}

QRect ListEx::DownArrowRect() const {
    return HasScrollBar() ? QRect(width() - kBarWidth, height() - kBarWidth, kBarWidth, kBarWidth)
                          : QRect();
}

int ListEx::RowAt(const QPoint& point) const {
    if (!rect().contains(point) || (HasScrollBar() && point.x() >= width() - kBarWidth))
        return -1;
    // Undoes the shift of RowRect: y 20 with scroll_ at 45 and rows 30 high gives 65 / 30, row 2.
    const int row = (point.y() + scroll_) / rowHeight_;
    return row >= 0 && row < ItemCount() ? row : -1;
}

int ListEx::ContentHeight() const {
    return ItemCount() * rowHeight_;
}

void ListEx::ScrollTo(int offset) {
    // Ten rows of 30 in a list 200 high allow offsets 0 to 100; rows that all fit allow only 0.
    scroll_ = std::clamp(offset, 0, std::max(0, ContentHeight() - height()));
    update();
}

void ListEx::PaintContent(QPainter& painter) {
    PaintBox(painter, rect(), frame_);
    painter.save();
    painter.setClipRect(rect());
    // Starts at the row cut by the upper edge: offset 45 with rows 30 high gives row 1, drawn from
    // y -15.
    const int first = std::max(0, scroll_ / rowHeight_);
    for (int row = first; row < ItemCount(); ++row) {
        const QRect box = RowRect(row);
        if (box.top() >= height())
            break;
        if (row == current_)
            PaintBox(painter, box, selectedRowLook_);
        else if (row == hoverRow_)
            PaintBox(painter, box, hoverRowLook_);
        PaintText(painter, QRectF(box).adjusted(14, 0, -14, 0), items_[row], text_);
    }
    if (HasScrollBar()) {
        // Arrows at both ends, and between them a thumb that shows where the rows stand.
        const QRect up = UpArrowRect();
        const QRect down = DownArrowRect();
        // Glyphs 0 and 1 are the upper arrow without and with the mouse on it, 2 and 3 the lower
        // one. A missing glyph leaves its arrow undrawn.
        auto glyph = [&](const QRect& box, std::size_t index) {
            const std::size_t pick = index + (box.contains(mouse_) ? 1 : 0);
            if (pick < glyphs_.size() && !glyphs_[pick].isNull())
                painter.drawImage(box, glyphs_[pick]);
        };
        glyph(up, 0);
        glyph(down, 2);
        const qreal track = height() - 2.0 * kBarWidth;
        const qreal share = static_cast<qreal>(height()) / ContentHeight();
        // For 300 pixels of rows in a height of 200, the track is 176 and the thumb 117.3, which
        // leaves 58.7 to travel; at offset 50 of 100 the thumb starts at 41.3. The minimum of 16
        // keeps it visible in long lists.
        const qreal barHeight = std::max<qreal>(16.0, track * share);
        const qreal travel = track - barHeight;
        const qreal top = kBarWidth + travel * scroll_ / std::max(1, ContentHeight() - height());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scrollBar_);
        painter.drawRoundedRect(QRectF(width() - kBarWidth / 2.0 - 2, top, 4, barHeight), 2, 2);
    }
    painter.restore();
}

void ListEx::mouseMoveEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    // The arrow glyphs depend on mouse_, so the bar's strip is repainted on each move, the rows
    // only when the hover row changes.
    if (HasScrollBar())
        update(QRect(width() - kBarWidth, 0, kBarWidth, height()));
    const int row = RowAt(event->position().toPoint());
    if (row != hoverRow_) {
        hoverRow_ = row;
        update();
    }
    event->accept();
}

void ListEx::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (UpArrowRect().contains(at)) {
            ScrollTo(scroll_ - rowHeight_);
        } else if (DownArrowRect().contains(at)) {
            ScrollTo(scroll_ + rowHeight_);
        } else if (!HasScrollBar() || at.x() < width() - kBarWidth) {
            // A press below the last row clears the selection; one on the track between the arrows
            // leaves it alone. It is set before the release raises Click, so a Click handler reads
            // the new CurrentIndex.
            current_ = RowAt(at);
        }
        update();
    }
    ControlWidget::mousePressEvent(event);
}

void ListEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base passes this on to mousePressEvent above, so the row is already selected when
    // ItemDoubleClick is raised. On an arrow it scrolls one more step, and RowAt then gives -1.
    ControlWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        Raise("ItemDoubleClick", row);
}

void ListEx::leaveEvent(QEvent* event) {
    // Reset before the base call, which raises Hover. The point (-1, -1) lies outside both arrows,
    // so they go back to their plain glyphs.
    hoverRow_ = -1;
    mouse_ = QPoint(-1, -1);
    ControlWidget::leaveEvent(event);
}

void ListEx::wheelEvent(QWheelEvent* event) {
    // Integer division comes first, so the list moves by whole rows: a delta of -240 with rows 30
    // high scrolls 60 further down.
    ScrollTo(scroll_ - event->angleDelta().y() / 120 * rowHeight_);
    event->accept();
}

// Event23 is the list's focus flag: 1 when it takes the focus, 0 when it loses it.
void ListEx::focusInEvent(QFocusEvent* event) {
    ControlWidget::focusInEvent(event);
    Raise("Event23", 1);
}

// Losing the focus changes neither the selected row nor how the rows are drawn.
void ListEx::focusOutEvent(QFocusEvent* event) {
    ControlWidget::focusOutEvent(event);
    Raise("Event23", 0);
}

}  // namespace tessarin
