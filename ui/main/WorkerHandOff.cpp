#include "ui/main/WorkerHandOff.h"

namespace tessarin {

void WorkerHandOff::Post(std::function<void()> task) {
    // Held while posting, so that Close, and the receiver's end after it, wait for a post that
    // has begun.
    std::lock_guard lock(mutex_);
    if (receiver_ != nullptr)
        QMetaObject::invokeMethod(receiver_, std::move(task), Qt::QueuedConnection);
}

void WorkerHandOff::Close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

}  // namespace tessarin
