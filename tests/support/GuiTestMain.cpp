#include "widgets/UiPlatform.h"

#include <QApplication>

#include <gtest/gtest.h>

// The main of every test program that drives real widgets and the real event loop: they need
// one application object, set up as the program sets up its own.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tessarin::PrepareUiApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
