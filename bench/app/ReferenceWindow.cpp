// The start-up benchmark's reference: a bare Qt Widgets program that shows, as the Login window
// does, a 680 x 420 frameless window at 50,50 on the frame colour with the same background
// picture laid over it faintly, and nothing else.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {

class ReferenceWindow : public QWidget {
  public:
    ReferenceWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setWindowTitle("Reference");
        setFixedSize(680, 420);
        move(50, 50);
        picture_.load(":/reference/login-background.jpg");
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x21, 0x21, 0x21));
        // Scaled to cover its box and centred, at the Login window's alpha of 25.
        const QRectF box(2, 2, 676, 416);
        QRectF placed(QPointF(0, 0),
                      QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding));
        placed.moveCenter(box.center());
        painter.setClipRect(box);
        painter.setOpacity(25 / 255.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placed, picture_);
    }

  private:
    QImage picture_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ReferenceWindow window;
    window.show();
    return QApplication::exec();
}
