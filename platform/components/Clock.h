#pragma once
// Clock: a periodic timer whose Tick arrives on the thread that owns it (the user-interface
// thread), through the Qt event loop.

#include <QObject>
#include <QTimer>

namespace tessarin {

class Clock : public QObject {
    Q_OBJECT

  public:
    explicit Clock(QObject* parent = nullptr);

    // Sets the interval in milliseconds; a running clock restarts its period. An interval of 0
    // or less stops the clock.
    void SetInterval(int intervalMs);
    int Interval() const { return intervalMs_; }
    // Starts ticking every interval from now; does nothing while the interval is 0 or less.
    void Start();
    void Stop();
    bool IsRunning() const { return timer_.isActive(); }

  signals:
    void Tick();

  private:
    QTimer timer_;
    int intervalMs_ = 0;
};

}  // namespace tessarin
