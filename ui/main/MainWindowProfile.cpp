// The main window's profile page, avatar and background picture.

#include <QEventLoop>

#include "platform/Log.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ProfileServices.h"
#include "widgets/ControlKinds.h"

namespace tessarin {

void MainWindow::CallProfilePageLoad() {
    const UserRecord& user = context_.account.CurrentUser;
    // The script's result is not looked at: a page without Load, or one still loading, gets the
    // user's data at its next completed load.
    BrowserRunScript(Control("BrowserEX_Profile"),
                     BuildLoadCall(user.nam, user.usr, user.qq, user.eml));
}

void MainWindow::BrowserEX_Profile_PageLoaded() {
    CallProfilePageLoad();
}

namespace {

// The picture, or empty bytes with the failure logged: the window goes on without it.
Bytes PictureOrNothing(Result<Bytes> picture) {
    if (!picture) {
        LogFailure("no picture", picture.Reason());
        return {};
    }
    return std::move(*picture);
}

}  // namespace

Bytes MainWindow::FetchQQAvatar(const Text& qq) {
    // The picture comes back as a queued call on this thread, which only the wait below runs;
    // should the wait end early (the program leaving), the call is dropped with the loop.
    auto picture = std::make_shared<Bytes>();
    QEventLoop loop;
    auto handOff = std::make_shared<WorkerHandOff>(&loop);
    // The thread gets its own copies: this call may be left before the thread ends.
    const Deployment deployment = context_.deployment;
    const bool started = StartThread([picture, handOff, deployment, qq, waiting = &loop] {
        handOff->Post([picture, waiting,
                       fetched = PictureOrNothing(RequestQQAvatar(deployment, qq))]() mutable {
            *picture = std::move(fetched);
            waiting->quit();
        });
    });
    if (!started)
        return PictureOrNothing(RequestQQAvatar(deployment, qq));
    // Events go on meanwhile, so the windows keep painting; the requests' time limits bound the
    // wait.
    loop.exec();
    handOff->Close();
    return std::move(*picture);
}

void MainWindow::ButtonEX_2_Click() {
    // Every click starts one more download; the one that finishes last sets the picture.
    const std::shared_ptr<WorkerHandOff> handOff = backgroundHandOff_;
    const Deployment deployment = context_.deployment;
    const int load = windowLoads_;
    handOff->WorkerStarted();
    const bool started = StartThread(
        [this, handOff, deployment, load] {
            Bytes picture = PictureOrNothing(RequestBackgroundPicture(deployment));
            // Set on the user-interface thread, while this object lives, and only in the
            // window that was clicked: not in one loaded since under the same name.
            handOff->Post([this, load, picture = std::move(picture)] {
                if (load == windowLoads_)
                    Control("PictureEX_Background").SetText("Picture", picture);
            });
            handOff->WorkerEnded();
        },
        &backgroundThread_);
    if (!started)
        handOff->WorkerEnded();
}

int MainWindow::BackgroundLoadsRunning() const {
    return backgroundHandOff_->WorkersRunning();
}

}  // namespace tessarin
