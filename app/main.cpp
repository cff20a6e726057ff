// The tessarin executable. It takes no argument: Qt is given the program name alone.

#include <unistd.h>

#include <QApplication>

#include "app/DefaultDeployment.h"
#include "app/DefaultProgramSteps.h"
#include "app/StartUp.h"

int main(int, char**) {
    // The web view's sandbox cannot run as root; for other users it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static char name[] = "tessarin";
    static char* arguments[] = {name, nullptr};
    static int count = 1;
    static QApplication application(count, arguments);
    tessarin::ProgramEntry(tessarin::DefaultDeployment(), tessarin::DefaultProgramSteps(),
                           [] { return QApplication::exec(); });
}
