#include "platform/components/Clock.h"

namespace tessarin {

Clock::Clock(QObject* parent) : QObject(parent), timer_(this) {
    // The heartbeat's peer expects it at its interval, not whenever the system batches timers.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Clock::Tick);
}

void Clock::SetInterval(int intervalMs) {
    intervalMs_ = intervalMs;
    if (intervalMs_ <= 0) {
        timer_.stop();
        return;
    }
    timer_.setInterval(intervalMs_);
}

void Clock::Start() {
    if (intervalMs_ <= 0)
        return;
    timer_.start(intervalMs_);
}

void Clock::Stop() {
    timer_.stop();
}

}  // namespace tessarin
