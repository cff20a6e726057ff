/*
 * Shows a scrollable column of equally high text rows, with one current row and one row under the
 * mouse. Both are zero-based indexes into items_, with -1 for none, and scroll_ is the number of
 * content pixels hidden above the top edge. RowRect turns a row into a place on the widget and
 * RowAt turns a point back into a row; both apply scroll_, so painting and mouse handling agree.
 * Double clicks on a row and focus changes go out through Raise.
 */
#include "platform/ui/ControlKinds.h"

#include "json/JsonObject.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace tessarin {

ListEx::ListEx(Text name, QWidget* parent) : ControlWidget("ListEX", std::move(name), parent) {
    // Without tracking, move events arrive only while a button is held, and the hover row would
    // not follow the pointer.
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
        // An index outside the list clears the selection instead of being refused: with 3 items, 3
        // is stored as -1 and the call returns true.
        current_ = value >= 0 && value < ItemCount() ? value : -1;
        update();
        return true;
    }
    return ControlWidget::SetNumberProperty(name, value);
}

void ListEx::ApplyLook(const JsonObject& look) {
    // Text settings are taken over only where their key is present, so the others keep their
    // values. The three box looks below are read anew from an empty BoxLook each time.
    const TextLook read = ReadTextLook(look);
    if (look.Has("fontSize"))
        text_.fontSize = read.fontSize;
    if (look.Has("bold"))
        text_.bold = read.bold;
    if (look.Has("textColour"))
        text_.colour = read.colour;
    if (look.Has("alignment"))
        text_.alignment = read.alignment;
    // At least 1, because RowAt and PaintContent divide by the row height.
    if (look.Has("rowHeight"))
        rowHeight_ = std::max(1, static_cast<int>(look.GetNumber("rowHeight")));
    hoverRowLook_ = ReadBoxLook(look, "hoverRow", BoxLook{});
    selectedRowLook_ = ReadBoxLook(look, "selectedRow", BoxLook{});
    frame_ = ReadBoxLook(look, "normal", BoxLook{});
    if (look.Has("scrollBar"))
        scrollBar_ = ParseColour(look.GetText("scrollBar"));
    // Checked against the items present at this moment, so an index for rows added later ends as
    // -1.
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
    // Keeps the same title selected: inserting at 1 while row 1 is current moves current_ to 2.
    // With no selection, -1 is below every position and stays.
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

QRect ListEx::RowRect(int index) const {
    return QRect(0, index * rowHeight_ - scroll_, width(), rowHeight_);
}

int ListEx::RowAt(const QPoint& point) const {
    if (!rect().contains(point))
        return -1;
    // The check above ensures y is not negative. With rows 30 high and scroll_ 45, y 20 gives 65 /
    // 30, row 2, whose top is drawn at 15. A point below the last row gives -1.
    const int row = (point.y() + scroll_) / rowHeight_;
    return row >= 0 && row < ItemCount() ? row : -1;
}

int ListEx::ContentHeight() const {
    return ItemCount() * rowHeight_;
}

void ListEx::ScrollTo(int offset) {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
    // list shorter than the widget therefore stays at offset 0.
    scroll_ = std::clamp(offset, 0, std::max(0, ContentHeight() - height()));
    update();
}

void ListEx::PaintContent(QPainter& painter) {
    PaintBox(painter, rect(), frame_);
    painter.save();
    painter.setClipRect(rect());
    // Starts at the first row that is at least partly visible: scroll_ 45 with rows 30 high gives
    // row 1, drawn from -15. The loop ends at the first row below the widget, so long lists cost
    // no more to paint.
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
    if (ContentHeight() > height()) {
        // A thin bar shows where the visible rows stand in the whole list.
        const qreal share = static_cast<qreal>(height()) / ContentHeight();
        // For a height of 200 and content of 800 the bar is 50 high and can travel 150, which it
        // reaches at the largest scroll_, 600. The minimum of 16 keeps it visible in very long
        // lists.
        const qreal barHeight = std::max<qreal>(16.0, height() * share);
        const qreal travel = height() - barHeight;
        const qreal top = travel * scroll_ / std::max(1, ContentHeight() - height());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scrollBar_);
        painter.drawRoundedRect(QRectF(width() - 6, top, 4, barHeight), 2, 2);
    }
    painter.restore();
}

void ListEx::mouseMoveEvent(QMouseEvent* event) {
    const int row = RowAt(event->position().toPoint());
    if (row != hoverRow_) {
        hoverRow_ = row;
        update();
    }
    event->accept();
}

void ListEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press below the last row clears the selection. It is set before the base class handles
        // the press, so code reached from there sees the new row.
        current_ = RowAt(event->position().toPoint());
        update();
    }
    ControlWidget::mousePressEvent(event);
}

void ListEx::mouseDoubleClickEvent(QMouseEvent* event) {
    ControlWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int row = RowAt(event->position().toPoint());
    if (row >= 0)
        Raise("ItemDoubleClick", row);
}

void ListEx::leaveEvent(QEvent* event) {
    hoverRow_ = -1;
    ControlWidget::leaveEvent(event);
}

void ListEx::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units and moves one row. Turning it away from the user is positive and
    // lowers the offset; ScrollTo keeps the result in range.
    ScrollTo(scroll_ - event->angleDelta().y() / 120 * rowHeight_);
    event->accept();
}

// Event23 is the list's focus flag: 1 when it takes the focus, 0 when it loses it.
void ListEx::focusInEvent(QFocusEvent* event) {
    ControlWidget::focusInEvent(event);
    Raise("Event23", 1);
}

void ListEx::focusOutEvent(QFocusEvent* event) {
    ControlWidget::focusOutEvent(event);
    Raise("Event23", 0);
}

}  // namespace tessarin
