#include "app/ProgramMain.h"

#include <unistd.h>

#include <QApplication>

#include "app/StartUp.h"

namespace tessarin {

void StartApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    // The web view's sandbox cannot run as root; for other users it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static char name[] = "tessarin";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    static QApplication application(count, arguments);
}

void RunProgram(const Deployment& deployment, ProgramSteps steps) {
    StartApplication();
    ProgramEntry(deployment, std::move(steps), [] { return QApplication::exec(); });
}

}  // namespace tessarin
