/*
 * Draws a text box around a frameless QLineEdit child, which handles typing, caret and selection
 * itself. The box paints fill and border, while the text's font, colours and mask character reach
 * the child through UpdateLineEditLook. That method reads text_, maskCharacter_ and the alpha, so
 * a change to one of them shows only after it has run again. The focus sits on the child, and an
 * event filter reports its changes to the box.
 */
#include "widgets/ControlKinds.h"

#include "json/JsonObject.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>

namespace tessarin {

namespace {

// The alpha's fraction is dropped: 255 at opacity 0.5 gives 127.
QString Rgba(const QColor& colour, qreal opacity) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(static_cast<int>(colour.alpha() * opacity));
}

}  // namespace

EditEx::EditEx(Text name, QWidget* parent) : ControlWidget("EditEX", std::move(name), parent) {
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    // A click on the box's margin also puts the caret in it.
    setFocusPolicy(Qt::StrongFocus);
    text_.colour = QColor(0xce, 0xd4, 0xda);
    text_.fontSize = 16;
    UpdateLineEditLook();
    setCursor(Qt::IBeamCursor);
}

std::optional<int> EditEx::GetNumberProperty(std::string_view name) const {
    if (name == "InputMode")
        return inputMode_;
    // A 32-bit value with its top bit set comes out as a negative int: 0xFFCED4DA reads as
    // -3222310.
    if (name == "TextColour")
        return static_cast<int>(ColourToArgb(text_.colour));
    return ControlWidget::GetNumberProperty(name);
}

bool EditEx::SetNumberProperty(std::string_view name, int value) {
    if (name == "InputMode") {
        // The value is stored as given, whatever it is, but only 2 hides the text. Content returns
        // the real text even then.
        inputMode_ = value;
        edit_->setEchoMode(value == 2 ? QLineEdit::Password : QLineEdit::Normal);
    } else if (name == "TextColour") {
        text_.colour = ColourFromArgb(static_cast<std::uint32_t>(value));
        UpdateLineEditLook();
    } else {
        return ControlWidget::SetNumberProperty(name, value);
    }
    return true;
}

std::optional<Text> EditEx::GetTextProperty(std::string_view name) const {
    if (name == "Content")
        return edit_->text().toStdString();
    return ControlWidget::GetTextProperty(name);
}

bool EditEx::SetTextProperty(std::string_view name, const Text& value) {
    if (name != "Content")
        return ControlWidget::SetTextProperty(name, value);
    edit_->setText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    return true;
}

// Font size, text colour, mask character and content keep their present values when the look lacks
// them; the state looks and bold are overwritten each time.
void EditEx::ApplyLook(const JsonObject& look) {
    looks_ = ReadStateLooks(look);
    const TextLook read = ReadTextLook(look);
    text_.fontSize = look.Has("fontSize") ? read.fontSize : text_.fontSize;
    text_.bold = read.bold;
    if (look.Has("textColour"))
        text_.colour = read.colour;
    if (look.Has("maskCharacter") && !look.GetText("maskCharacter").empty())
        maskCharacter_ = look.GetText("maskCharacter");
    if (look.Has("text"))
        SetTextProperty("Content", read.text);
    UpdateLineEditLook();
    update();
}

bool EditEx::HasEvent(std::string_view event) const {
    return event == "FocusChange" || ControlWidget::HasEvent(event);
}

void EditEx::UpdateLineEditLook() {
    edit_->setFont(UiFont(text_.fontSize, text_.bold));
    const QString mask = QString::fromUtf8(maskCharacter_.data());
    // The style sheet takes the mask as a character number, here the first UTF-16 unit, so '*'
    // goes in as 42.
    const uint maskCode = mask.isEmpty() ? '*' : mask.at(0).unicode();
    // The box draws its own fill; the line edit only its text, at the box's alpha.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                        "padding: 0; color: %1; selection-background-color: "
                                        "%2; lineedit-password-character: %3; }")
                             .arg(Rgba(text_.colour, EffectiveOpacity()),
                                  Rgba(QColor(0x22, 0x8b, 0xe6), EffectiveOpacity()))
                             .arg(maskCode));
}

// SetAlpha repaints the box, but the text's alpha is written into the child's style sheet, which
// has to be rebuilt.
void EditEx::OnOpacityChanged() {
    UpdateLineEditLook();
}

void EditEx::resizeEvent(QResizeEvent* event) {
    ControlWidget::resizeEvent(event);
    const int pad = 8;
    // At width 200 the line edit is 184 wide and starts at 8; in a box narrower than 16 it gets
    // width 0, not a negative one.
    edit_->setGeometry(pad, 0, std::max(0, width() - 2 * pad), height());
}

// Only watches: the base result is returned, so the line edit still gets its focus event. The
// repaint is needed because PaintContent draws the outline by the child's focus.
bool EditEx::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn) {
            update();
            Raise("FocusChange", 1);
        } else if (event->type() == QEvent::FocusOut) {
            update();
            Raise("FocusChange", 0);
        }
    }
    return ControlWidget::eventFilter(watched, event);
}

void EditEx::PaintContent(QPainter& painter) {
    // With the focus the box keeps the fill of its mouse state and takes the focus outline.
    BoxLook look = looks_.Pick(IsDisabledControl(), IsPressed(), IsHovered(), false, false);
    // A disabled box keeps the border that Pick chose.
    if (edit_->hasFocus() && !IsDisabledControl()) {
        look.border = looks_.focus.border;
        look.borderWidth = looks_.focus.borderWidth;
        look.rounding = looks_.focus.rounding;
    }
    PaintBox(painter, rect(), look);
}

}  // namespace tessarin
