/*
 * Installs two built example plugins into a temporary program folder and drives them through
 * loading, running by name and unloading. SetUp copies each library into its own folder below
 * plugins, so a test only has to call LoadPlugins with the host. That call fills the PluginsState
 * that RunPlugin and UnloadPlugins work on afterwards. TearDown unloads again after every test,
 * including the one that has already unloaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "kit/PluginKit.h"
#include "platform/Files.h"
#include "plugins/Plugins.h"
#include "repository/Repository.h"
#include "repository/RepositoryState.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempFolder.h"

namespace tessarin {
namespace {

// The example plugins as the program finds them: copied into a program folder of their own.
class ExamplePluginsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApplication<QApplication>();
        deployment_ = testing::MakeOfflineDeployment(program_.Path());
        InitRepositoryPaths(repository_, deployment_);
        // The file name is what follows the last slash, and the folder name ends at its first dot:
        // HelloDialog.tqr.dll goes to plugins/HelloDialog/HelloDialog.tqr.dll.
        for (const Text& built : {Text(EXAMPLE_HELLO), Text(EXAMPLE_ECHO)}) {
            const Text file = built.substr(built.rfind('/') + 1);
            const Text folder = file.substr(0, file.find('.'));
            ASSERT_TRUE(CreateFolder(program_ / ("plugins/" + folder)));
            ASSERT_TRUE(WriteFileBytes(program_ / ("plugins/" + folder + "/" + file),
                                       ReadFileBytes(built)));
        }
    }
    void TearDown() override { UnloadPlugins(state_); }

    testing::TempFolder program_;
    Deployment deployment_;
    RepositoryState repository_;
    PluginKit kit_;
    PluginsState state_;
    PluginHost host_{repository_, deployment_, kit_, {}};
};

TEST_F(ExamplePluginsTest, LoadAtStartUpWithTheirDescriptions) {
    LoadPlugins(state_, host_);
    ASSERT_EQ(state_.Plugins.size(), 2u);
    EXPECT_EQ(state_.Plugins[0].Info(),
              (PluginInfo{"HelloDialog", "Shows a greeting", "g++", "1.0.0", "example-hello"}));
    EXPECT_EQ(state_.Plugins[1].PluginName, "HostEcho");
    EXPECT_EQ(state_.Plugins[1].PID, "example-host-echo");
    // Each library has its own kit data, apart from the host's.
    EXPECT_EQ(PluginKit::KitInfo, PluginInfo{});
}

TEST_F(ExamplePluginsTest, HelloDialogRunsByNameAndReturnsOne) {
    LoadPlugins(state_, host_);
    int dialogsShown = 0;
    QTimer closer;
    // RunPlugin does not return while the modal dialog is open, so the timer has to close it from
    // inside the dialog's event loop. Ticks without an active modal dialog do nothing.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++dialogsShown;
            dialog->accept();
        }
    });
    closer.start(10);
    EXPECT_TRUE(RunPlugin(state_, Text("HelloDialog")));
    EXPECT_EQ(dialogsShown, 1);
}

TEST_F(ExamplePluginsTest, UnloadingFreesLibrariesThatLinkTheKitAndQt) {
    // An update can only load the new file when the old image is really gone.
    LoadPlugins(state_, host_);
    ASSERT_EQ(state_.Plugins.size(), 2u);
    const Text path = program_ / "plugins/HelloDialog/HelloDialog.tqr.dll";
    UnloadPlugins(state_);
    // RTLD_NOLOAD yields a handle only for a library that is still loaded. Such a handle adds a
    // reference, hence the dlclose below.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr)
        ::dlclose(handle);
}

}  // namespace
}  // namespace tessarin
