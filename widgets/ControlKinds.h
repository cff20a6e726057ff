#pragma once
// The ten control kinds. Each reads its look from the window description and adds its own
// properties and events to those of ControlWidget.

#include "widgets/ControlWidget.h"
#include "widgets/Look.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;
class QWebEngineCertificateError;
class QWebEngineView;

namespace tessarin {

class UiPlatform;

// A picture and how it fits a box: 0 natural size at the top left, 1 scaled to cover the box
// (centred, cropped), 2 scaled to fit inside it (centred), 3 stretched. CornerRound rounds the
// picture's corners (diameter of the corner circle).
struct PictureFit {
    // The most a picture may take decoded (a 4096 x 4096 picture of 32-bit pixels); one that
    // would take more, whatever its file's size, gives no picture.
    static constexpr int kMaxDecodedPictureMegabytes = 64;

    Bytes bytes;
    QImage image;
    int mode = 1;
    int cornerRound = 0;

    // Keeps the bytes and decodes them; false (no image) for bytes that are no picture or one
    // past the limit.
    bool Load(const Bytes& data);
    void Paint(QPainter& painter, const QRectF& box, QPixmap& cache) const;
};

// Loads a picture named in a description: a resource path (":/...") or a file path.
Bytes ReadPictureFile(const Text& path);

class PanelEx : public ControlWidget {
    Q_OBJECT
  public:
    PanelEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    void ApplyLook(const JsonObject& look) override;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override;

  private:
    StateLooks looks_;
    int stateFlag_ = 0;
};

class PictureEx : public ControlWidget {
    Q_OBJECT
  public:
    PictureEx(Text name, QWidget* parent);
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;
    // True while its bytes decode to a picture; otherwise it shows its frame only.
    bool ShowsPicture() const { return !picture_.image.isNull(); }

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }

  private:
    BoxLook frame_;
    PictureFit picture_;
    QPixmap cache_;
};

// A label.
class TabEx : public ControlWidget {
    Q_OBJECT
  public:
    TabEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return !text_.text.empty(); }

  private:
    TextLook text_;
};

class ButtonEx : public ControlWidget {
    Q_OBJECT
  public:
    ButtonEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }

  private:
    StateLooks looks_;
    TextLook text_;
};

// A check box: the box at the left, the caption beside it.
class ChooseEx : public ControlWidget {
    Q_OBJECT
  public:
    ChooseEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }
    void OnClicked() override;

  private:
    StateLooks box_;
    TextLook text_;
    QColor mark_ = QColor(0x25, 0xae, 0xfe);
    int boxSize_ = 15;
    bool checked_ = false;
};

// A one-line edit box around a real line edit; InputMode 2 masks what it shows.
class EditEx : public ControlWidget {
    Q_OBJECT
  public:
    EditEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;
    bool HasEvent(std::string_view event) const override;

    QLineEdit* LineEdit() const { return edit_; }

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }
    void OnOpacityChanged() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void UpdateLineEditLook();

    QLineEdit* edit_ = nullptr;
    StateLooks looks_;
    TextLook text_;
    int inputMode_ = 0;
    Text maskCharacter_ = "*";
};

// A list of rows with one title each; rows count from 0.
class ListEx : public ControlWidget {
    Q_OBJECT
  public:
    ListEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    void ApplyLook(const JsonObject& look) override;
    bool HasEvent(std::string_view event) const override;

    // Inserts a row before position (-1 or past the end: appends); gives its index.
    int AddItem(int position, const Text& title);
    // The row's title; empty outside the rows.
    Text ItemTitle(int index) const;
    int ItemCount() const { return static_cast<int>(items_.size()); }
    // The row under a point of the control, -1 for none.
    int RowAt(const QPoint& point) const;
    QRect RowRect(int index) const;
    int ScrollOffset() const { return scroll_; }
    // The scroll bar's arrows; empty while every row fits.
    QRect UpArrowRect() const;
    QRect DownArrowRect() const;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    int ContentHeight() const;
    bool HasScrollBar() const { return ContentHeight() > height(); }
    void ScrollTo(int offset);

    std::vector<Text> items_;
    int current_ = -1;
    int hoverRow_ = -1;
    int rowHeight_ = 40;
    int scroll_ = 0;
    TextLook text_;
    BoxLook hoverRowLook_;
    BoxLook selectedRowLook_;
    BoxLook frame_;
    QColor scrollBar_ = QColor(255, 255, 255, 60);
    std::vector<QImage> glyphs_;  // up, up under the mouse, down, down under the mouse
    QPoint mouse_ = QPoint(-1, -1);
};

// An embedded web page. Below alpha 255 it shows a still picture of the page at that alpha;
// at 255 the live page.
//
// The web engine trusts only its own store. A certificate it finds issued by an unknown
// authority is checked again against the system store and the extra CA file, for the page's
// host, and accepted only when that check passes; every other certificate error stands.
class BrowserEx : public ControlWidget {
    Q_OBJECT
  public:
    BrowserEx(Text name, QWidget* parent);
    ~BrowserEx() override;
    bool HasEvent(std::string_view event) const override;
    void ApplyLook(const JsonObject& look) override;

    // A PEM file trusted besides the system store; takes effect from the next certificate check.
    void SetExtraCaFile(const Text& file) { extraCaFile_ = file; }
    void Load(const Text& address);
    void Reload();
    void RunScript(const Text& script);
    // The live view, created when first needed.
    QWebEngineView* View();
    bool IsShowingLive() const;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }
    void OnOpacityChanged() override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateLive();
    void CheckCertificate(const QWebEngineCertificateError& error) const;

    QWebEngineView* view_ = nullptr;
    QPixmap snapshot_;
    Text address_;
    Text extraCaFile_;
};

// An effect layer: what lies beneath it, dimmed and blurred by EffectAmount (0 clear, 100
// full). Its own controls lie above the effect, untouched.
class FilterEx : public ControlWidget {
    Q_OBJECT
  public:
    FilterEx(Text name, QWidget* parent);
    std::optional<int> GetNumberProperty(std::string_view name) const override;
    bool SetNumberProperty(std::string_view name, int value) override;
    void ApplyLook(const JsonObject& look) override;

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return effectAmount_ > 0; }
    void paintEvent(QPaintEvent* event) override;

  private:
    // What lies beneath part (in this layer's coordinates), drawn without this layer.
    QImage Beneath(const QRect& part) const;
    int effectAmount_ = 0;
    QRect dirty_;
    QColor dim_ = QColor(0, 0, 0);
};

// The skinned frame of a window: background, icon, title, the close, maximise and minimise
// buttons and a title bar that drags the window.
class WindowEx : public ControlWidget {
    Q_OBJECT
  public:
    WindowEx(Text name, QWidget* parent);
    std::optional<Text> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, const Text& value) override;
    void ApplyLook(const JsonObject& look) override;
    bool HasEvent(std::string_view event) const override;

    enum class Button { None, Close, Maximise, Minimise };
    QRect ButtonRect(Button button) const;
    int TitleBarHeight() const { return titleBarHeight_; }

  protected:
    void PaintContent(QPainter& painter) override;
    bool PaintsOwnLook() const override { return true; }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Button ButtonAt(const QPoint& point) const;
    void PaintButton(QPainter& painter, Button button, const std::vector<QImage>& pictures,
                     int offset) const;

    QColor background_ = QColor(0x21, 0x21, 0x21);
    TextLook title_;
    QImage icon_;
    QRect iconBox_ = QRect(4, 4, 24, 24);
    std::vector<QImage> close_;     // normal, hover, pressed
    std::vector<QImage> maximise_;  // the same three, then three for restoring
    std::vector<QImage> minimise_;
    int titleBarHeight_ = 32;
    Button hovered_ = Button::None;
    Button pressedButton_ = Button::None;
    bool dragging_ = false;
    QPoint dragStart_;   // global point of the press
    QPoint dragOffset_;  // the window's place at the press
    QPoint lastDragPoint_;
};

// A control of the kind named; nullptr for an unknown kind.
ControlWidget* CreateControl(const Text& kind, const Text& name, QWidget* parent);

// The list and browser operations, by reference; nothing happens for other kinds.
class ControlRef;
int ListAddItem(const ControlRef& list, int position, const Text& title);
Text ListItemTitle(const ControlRef& list, int index);
void BrowserReload(const ControlRef& browser);
void BrowserRunScript(const ControlRef& browser, const Text& script);
// An integer naming the control (0 for a dead reference), and placing the first control
// directly above the second when they share a parent.
int GetControlHandle(const ControlRef& control);
void RelateControls(int above, int below);

}  // namespace tessarin
