// The plugin list: its rows, a double-click running a plugin, Event23 and the version table.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

#include <optional>

#include "kit/PluginKit.h"
#include "platform/Files.h"
#include "repository/RepositoryState.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/main/MainWindowFixture.h"

namespace tessarin::testing {
namespace {

// Plugins are real shared libraries copied into a temporary program folder and loaded from there.
// A test loads them before Load, because the window fills its rows from the plugins present at
// that moment, and unloads them itself at its end.
class PluginListTest : public MainWindowFixture {
  protected:
    // Loads the test plugins of the given folders through the program's own plugin loading.
    void LoadTestPlugins(const std::vector<const char*>& folders) {
        // Each library goes into a folder of its own name, for example
        // plugins/TwinA/TwinA.tqr.dll.
        for (const char* folder : folders) {
            const Text file = Text(folder) + ".tqr.dll";
            const Text into = program / "plugins" + "/" + folder;
            ASSERT_TRUE(CreateFolder(into));
            ASSERT_TRUE(WriteFileBytes(
                into + "/" + file,
                ReadFileBytes(Text(TESSARIN_MAIN_PLUGINS "/") + folder + "/" + file)));
        }
        repository.ProgramFolder = program.Path();
        // The repository address is a port on this machine, so plugin loading does not depend on
        // an outside host.
        repository.RepositoryBaseUrl = "https://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
        LoadPlugins(plugins, PluginHost{repository, deployment, kit, {}});
    }

    // The count of "main" calls of the plugin at index (0-based).
    int Calls(std::size_t index) const {
        // The counter is looked up through the plugin's own library handle, so plugins built from
        // the same source are counted apart. A missing symbol gives -1, which cannot be taken for
        // a plugin that was not called.
        auto* calls = static_cast<int*>(dlsym(plugins.Plugins.at(index).Module, "calls"));
        return calls == nullptr ? -1 : *calls;
    }

    std::vector<Text> Rows() const {
        std::vector<Text> rows;
        auto* list = Widget<ListEx>("ListEX_Plugins");
        for (int i = 0; list != nullptr && i < list->ItemCount(); ++i)
            rows.push_back(list->ItemTitle(i));
        return rows;
    }

    // Shows the plugin page in the shown window.
    void ShowPluginPage() {
        Show();
        // no
        main->SwitchPage(3);
        ASSERT_TRUE(WaitSettled());
    }

    // Mouse events are sent to the window's handle and not to the list, so the row's centre has to
    // be given in window coordinates.
    QPoint RowCentre(int row) const {
        auto* list = Widget<ListEx>("ListEX_Plugins");
        return list->mapTo(Window(), list->RowRect(row).center());
    }

    TempFolder program;
    RepositoryState repository;
    PluginKit kit;
};

TEST_F(PluginListTest, OneRowPerPluginInLoadOrder) {
    ASSERT_TRUE(Load());
    EXPECT_TRUE(Rows().empty()) << "no plugins, no rows";
    // The window is unloaded so that the next Load builds the list anew, this time with plugins.
    windows.UnloadWindow(kMainWindowName);

    LoadTestPlugins({"Recorder", "TwinA", "TwinB", "Unnamed"});
    ASSERT_EQ(plugins.Plugins.size(), 4u);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Rows(), (std::vector<Text>{"Recorder", "Twin", "Twin", ""}));
    EXPECT_EQ(Get("ListEX_Plugins", "CurrentIndex"), -1);
    UnloadPlugins(plugins);
}

TEST_F(PluginListTest, ADoubleClickRunsTheFirstPluginOfTheRowsTitle) {
    LoadTestPlugins({"Recorder", "TwinA", "TwinB", "Unnamed"});
    ASSERT_TRUE(Load());
    ShowPluginPage();
    // The counts add up over the cases, as the plugins stay loaded. A row is matched to a plugin
    // by its title: double-clicking row 2 raises the count of plugin 1, the first "Twin", from 0
    // to 1, and row 1 raises the same count to 2. Plugin 2 stays at 0 throughout.
    const struct {
        int row;
        std::vector<int> calls;  // of each plugin afterwards
    } cases[] = {
        {0, {1, 0, 0, 0}},
        {2, {1, 1, 0, 0}},  // the second "Twin" row runs the first Twin
        {1, {1, 2, 0, 0}},
        {3, {1, 2, 0, 1}},  // the row without a title runs the plugin without a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           RowCentre(c.row));
        // The wait leaves out plugin 2, which should not run, and the loop below checks it with
        // the others. For the last case the awaited sum is 1 + 2 + 1 = 4.
        ASSERT_TRUE(WaitUntil([&] {
            return Calls(0) + Calls(1) + Calls(3) == c.calls[0] + c.calls[1] + c.calls[3];
        }));
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(Calls(i), c.calls[i]) << "plugin " << i;
    }
    UnloadPlugins(plugins);
}

TEST_F(PluginListTest, Event23OfZeroClearsTheSelection) {
    LoadTestPlugins({"Recorder", "TwinA"});
    ASSERT_TRUE(Load());
    auto* list = Widget<ListEx>("ListEX_Plugins");
    // The selection is set to row 1 before each event, so argument 1 must leave it there and
    // argument 0 must turn it into -1, which stands for no selection.
    for (int argument : {1, 0}) {
        SCOPED_TRACE(argument);
        Control("ListEX_Plugins").SetNumber("CurrentIndex", 1);
        list->Raise("Event23", argument);
        EXPECT_EQ(Get("ListEX_Plugins", "CurrentIndex"), argument == 0 ? -1 : 1);
    }
    // As the list raises it: a click selects a row, and the focus leaving clears it.
    ShowPluginPage();
    QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, RowCentre(1));
    ASSERT_TRUE(WaitUntil([&] { return Get("ListEX_Plugins", "CurrentIndex") == 1; }));
    // The list can lose the focus only after it has it, so this wait must come before the button
    // takes the focus.
    ASSERT_TRUE(WaitUntil([&] { return list->hasFocus(); }));
    Widget<ButtonEx>("ButtonEX_3")->setFocus();
    EXPECT_TRUE(WaitUntil([&] { return Get("ListEX_Plugins", "CurrentIndex") == -1; }));
    UnloadPlugins(plugins);
}

TEST_F(PluginListTest, ShowVersionsShowsTheTableWithItsLineEnds) {
    struct Seen {
        Text title;
        Text text;
        bool icon = true;
        bool ownedByTheWindow = false;
    };
    // Each plugin gives one line of name, colon, blank and version, ended by a carriage return and
    // line feed, the last line included. A plugin without a name leaves the part before the colon
    // empty, and no plugins give an empty text.
    const struct {
        std::vector<const char*> folders;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{"Recorder", "TwinA", "TwinB", "Unnamed"},
         "Recorder: 1.2.0\r\nTwin: 1.0.0\r\nTwin: 2.0.0\r\n: 0.1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.folders.empty())
            LoadTestPlugins(c.folders);
        ASSERT_TRUE(Load());
        ShowPluginPage();
        std::optional<Seen> seen;
        QTimer watcher;
        // The click's handler may not return until the message box is closed. The timer fires in
        // whichever event loop is turning, so it can read the box and close it from within that
        // wait.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || seen)
                return;
            // The box is read before OK is pressed, since closing it may end its life. Once
            // something is recorded, later timer turns do nothing.
            seen = Seen{box->windowTitle().toStdString(), box->text().toStdString(),
                        box->icon() != QMessageBox::NoIcon, box->parentWidget() == Window()};
            box->button(QMessageBox::Ok)->click();
        });
        watcher.start(5);
        auto* button = Widget<ButtonEx>("ButtonEX_3");
        QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          button->mapTo(Window(), button->rect().center()));
        ASSERT_TRUE(WaitUntil([&] { return seen.has_value(); }));
        EXPECT_EQ(seen->title, "Table of Plugins Version");
        EXPECT_EQ(seen->text, c.text);
        EXPECT_FALSE(seen->icon);
        EXPECT_TRUE(seen->ownedByTheWindow);
        windows.UnloadWindow(kMainWindowName);
        // The old window is deleted here so that the next case finds only its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    UnloadPlugins(plugins);
}

}  // namespace
}  // namespace tessarin::testing
