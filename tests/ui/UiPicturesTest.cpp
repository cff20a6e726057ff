#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// The pictures are compiled into tessarin_ui; a program that links it must find them without
// any set-up of its own.
TEST(UiPictures, ReachEveryProgramThatLinksTheUiLibrary) {
    ASSERT_TRUE(QFile::exists(":/pictures/icon.png"));
    const QImage icon(":/pictures/icon.png");
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

}  // namespace
}  // namespace tessarin
