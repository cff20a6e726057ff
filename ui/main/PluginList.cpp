#include "ui/main/PluginList.h"

#include "widgets/ControlKinds.h"
#include "widgets/UiPlatform.h"

namespace tessarin {

void FillPluginList(const ControlRef& list, const PluginsState& plugins) {
    for (const PluginRecord& record : plugins.Plugins)
        ListAddItem(list, -1, record.PluginName);
}

void RunPluginOfRow(const ControlRef& list, PluginsState& plugins, int row) {
    // By the title, as the row shows it: of two plugins with one name the first runs.
    RunPlugin(plugins, ListItemTitle(list, row));
}

void ClearPluginSelection(const ControlRef& list, int argument) {
    if (argument == 0)
        list.SetNumber("CurrentIndex", -1);
}

void ShowPluginVersions(const PluginsState& plugins, const WindowRef& owner) {
    ShowMessageBox(PluginVersionTable(plugins), 0, kVersionTableTitle, owner);
}

}  // namespace tessarin
