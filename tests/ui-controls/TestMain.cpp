#include "platform/ui/UiPlatform.h"

#include <QApplication>

#include <gtest/gtest.h>

// The tests drive real widgets, the real web engine and the real event loop.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::PrepareUiApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
